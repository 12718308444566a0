#include "net/LwAntiFreeze.h"

#include <atomic>

namespace lw {

namespace {
std::atomic<TLwAntiFreeze*> GCurrent{nullptr};
}

TLwAntiFreeze::TLwAntiFreeze() : FMainThread(std::this_thread::get_id())
{
    GCurrent.store(this);
}

TLwAntiFreeze::~TLwAntiFreeze()
{
    // Unregister only when still the one in use; a newer one stays registered.
    TLwAntiFreeze* expected = this;
    GCurrent.compare_exchange_strong(expected, nullptr);
}

TLwAntiFreeze* TLwAntiFreeze::Current() noexcept
{
    return GCurrent.load();
}

bool TLwAntiFreeze::InUse() noexcept
{
    const TLwAntiFreeze* current = Current();
    return current != nullptr && current->Active && current->FMainThread == std::this_thread::get_id();
}

bool TLwAntiFreeze::BusyForASlice(std::chrono::steady_clock::time_point now)
{
    const std::chrono::milliseconds slice(IdleTimeOut);
    const bool newStretch = FBusySince == std::chrono::steady_clock::time_point{} || now - FLastCall > slice;
    FLastCall = now;
    if (newStretch) FBusySince = now;
    return !newStretch && now - FBusySince >= slice;
}

void TLwAntiFreeze::DoProcess(bool idle, bool override)
{
    if (!InUse()) return;
    TLwAntiFreeze* current = Current();
    const auto now = std::chrono::steady_clock::now();
    if (!(idle || !current->OnlyWhenIdle || override) && !current->BusyForASlice(now)) return;
    current->FBusySince = {};
    current->FLastCall = now;
    if (current->OnPump) current->OnPump(current->ApplicationHasPriority);
}

}  // namespace lw
