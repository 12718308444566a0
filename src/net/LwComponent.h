// The common base of the connection classes and the transports: status
// notifications and progress ("work") notifications. Work counts are bytes;
// on the reading side they include the line terminators (CR LF).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace lw {

enum class TLwStatus {
    hsResolving,      // "Resolving hostname %s."  (the host name)
    hsConnecting,     // "Connecting to %s."       (the resolved address)
    hsConnected,      // "Connected."              (the host, not shown)
    hsDisconnecting,  // "Disconnecting."
    hsDisconnected,   // "Disconnected."
    hsStatusText,     // "%s"                      (free text)
    ftpTransfer,
    ftpReady,
    ftpAborted,
};

enum class TWorkMode { wmRead, wmWrite };

class TLwComponent;

using TLwStatusEvent = std::function<void(TLwComponent* ASender, TLwStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent = std::function<void(TLwComponent* Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TLwComponent* Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TLwComponent* Sender, TWorkMode AWorkMode)>;

// The status text of a status: its pattern formatted with the argument.
[[nodiscard]] std::string StatusText(TLwStatus status, const std::string& argument = {});

class TLwComponent {
public:
    TLwComponent() = default;
    virtual ~TLwComponent() = default;
    TLwComponent(const TLwComponent&) = delete;
    TLwComponent& operator=(const TLwComponent&) = delete;

    TLwStatusEvent OnStatus;
    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

    // Calls OnStatus with the status text; nothing is formatted without a handler.
    void DoStatus(TLwStatus status, const std::string& argument = {});

    // Work periods nest per mode: only the outermost BeginWork/EndWork fire their
    // events; DoWork adds to the running total and fires OnWork only inside a period.
    void BeginWork(TWorkMode mode, std::int64_t max = 0);
    void DoWork(TWorkMode mode, std::int64_t count)
    {
        TWorkRecord& work = FWork[Index(mode)];
        if (work.Level < 1) return;
        work.Total += count;
        if (OnWork) OnWork(this, mode, work.Total);
    }
    void EndWork(TWorkMode mode);

    struct TWorkRecord {
        int Level = 0;
        std::int64_t Max = 0;
        std::int64_t Total = 0;
    };
    [[nodiscard]] const TWorkRecord& WorkRecord(TWorkMode mode) const noexcept { return FWork[Index(mode)]; }

private:
    static constexpr int Index(TWorkMode mode) noexcept { return mode == TWorkMode::wmRead ? 0 : 1; }
    TWorkRecord FWork[2];
};

// Opens a work period for the lifetime of the object, so that an exception still ends it.
class TLwWorkPeriod {
public:
    TLwWorkPeriod(TLwComponent& component, TWorkMode mode, std::int64_t max = 0) : FComponent(component), FMode(mode)
    {
        FComponent.BeginWork(FMode, max);
    }
    // A handler's exception goes on, unless another exception is already unwinding.
    ~TLwWorkPeriod() noexcept(false)
    {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FComponent.EndWork(FMode);
            } catch (...) {
            }
            return;
        }
        FComponent.EndWork(FMode);
    }
    TLwWorkPeriod(const TLwWorkPeriod&) = delete;
    TLwWorkPeriod& operator=(const TLwWorkPeriod&) = delete;

private:
    TLwComponent& FComponent;
    TWorkMode FMode;
    int FUncaught = std::uncaught_exceptions();
};

}  // namespace lw
