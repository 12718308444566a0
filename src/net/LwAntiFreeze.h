// The anti-freeze lets the window process its messages while a network call
// waits. The core knows no window system: the GUI (or a test) installs the pump
// in OnPump. The most recently created anti-freeze is the one every connection
// uses, and only on the thread that created it (the "main thread").
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lw {

// Processes waiting window messages: all of them when AAll, else at most one.
using TLwPumpEvent = std::function<void(bool AAll)>;

class TLwAntiFreeze {
public:
    TLwAntiFreeze();
    ~TLwAntiFreeze();
    TLwAntiFreeze(const TLwAntiFreeze&) = delete;
    TLwAntiFreeze& operator=(const TLwAntiFreeze&) = delete;

    bool Active = true;
    // Process all waiting messages each time rather than at most one.
    bool ApplicationHasPriority = true;
    // Length of one wait slice, in milliseconds.
    int IdleTimeOut = 250;
    // Process messages only after a slice in which no data came, or once data has kept
    // coming for IdleTimeOut ms without a pause (a slow server must not freeze the window).
    bool OnlyWhenIdle = true;
    TLwPumpEvent OnPump;

    // The anti-freeze in use, or nullptr.
    [[nodiscard]] static TLwAntiFreeze* Current() noexcept;
    // True when there is an anti-freeze, it is Active and the caller is on its thread.
    [[nodiscard]] static bool InUse() noexcept;
    // The hook the network code calls after each wait slice (Idle: no data came)
    // and after each send (Idle false).
    static void DoProcess(bool idle, bool override = false);
    // Says that the window has just had its turn (an operation begins from its event
    // loop): the next one is due a slice from now.
    static void TurnTaken();
    // How long a wait may last before the window's next turn is due (IdleTimeOut after
    // its last one; a whole slice before the first), at least 1 ms.
    [[nodiscard]] static int MillisecondsUntilTurn();

private:
    // True when the hook, called with Idle false at `now`, ends a stretch of at least
    // IdleTimeOut ms in which data kept coming and nothing was processed.
    [[nodiscard]] bool BusyForASlice(std::chrono::steady_clock::time_point now);
    // True when the window's last turn was IdleTimeOut ms ago or more.
    [[nodiscard]] bool TurnDue(std::chrono::steady_clock::time_point now) const;

    std::thread::id FMainThread;
    // Start of the current stretch of calls without a pump, and the latest call; a gap
    // longer than a slice between two calls (nothing on the wire) starts a new stretch.
    std::chrono::steady_clock::time_point FBusySince{};
    std::chrono::steady_clock::time_point FLastCall{};
    std::chrono::steady_clock::time_point FLastPump{};  // none yet: {}
};

}  // namespace lw
