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

void TLwAntiFreeze::DoProcess(bool idle, bool override)
{
    if (!InUse()) return;
    TLwAntiFreeze* current = Current();
    if (!(idle || !current->OnlyWhenIdle || override)) return;
    if (current->OnPump) current->OnPump(current->ApplicationHasPriority);
}

}  // namespace lw
