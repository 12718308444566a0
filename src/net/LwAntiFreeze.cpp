#include "net/LwAntiFreeze.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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

bool TLwAntiFreeze::TurnDue(std::chrono::steady_clock::time_point now) const
{
    return FLastPump != std::chrono::steady_clock::time_point{} &&
           now - FLastPump >= std::chrono::milliseconds(IdleTimeOut);
}

void TLwAntiFreeze::TurnTaken()
{
    if (!InUse()) return;
    TLwAntiFreeze* current = Current();
    current->FBusySince = {};
    current->FLastPump = std::chrono::steady_clock::now();
}

int TLwAntiFreeze::MillisecondsUntilTurn()
{
    const TLwAntiFreeze* current = Current();
    if (current == nullptr) return 1;
    const int slice = std::max(1, current->IdleTimeOut);
    if (current->FLastPump == std::chrono::steady_clock::time_point{}) return slice;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - current->FLastPump);
    return static_cast<int>(std::clamp<std::int64_t>(slice - since.count(), 1, slice));
}

void TLwAntiFreeze::DoProcess(bool idle, bool override)
{
    if (!InUse()) return;
    TLwAntiFreeze* current = Current();
    const auto now = std::chrono::steady_clock::now();
    // Data kept coming: a turn once a slice has gone by since the last one, so that a
    // wait ended by data never adds a slice of its own to the window's pause.
    const bool busyTurn = current->BusyForASlice(now) || current->TurnDue(now);
    if (!(idle || !current->OnlyWhenIdle || override) && !busyTurn) return;
    current->FBusySince = {};
    current->FLastCall = now;
    current->FLastPump = now;
    if (current->OnPump) current->OnPump(current->ApplicationHasPriority);
}

}  // namespace lw
