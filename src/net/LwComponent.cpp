/*
 * Turns status values into display text, and counts nested work periods for reading and writing
 * separately so that handlers hear only of the outermost one.
 */
#include "net/LwComponent.h"

#include "rtl/LwSysUtils.h"

namespace lw {

std::string StatusText(TLwStatus status, const std::string& argument)
{
    switch (status) {
        case TLwStatus::hsResolving:
            return Format("Resolving hostname %s.", argument.c_str());
        case TLwStatus::hsConnecting:
            return Format("Connecting to %s.", argument.c_str());
        case TLwStatus::hsConnected:
            return "Connected.";
        case TLwStatus::hsDisconnecting:
            return "Disconnecting.";
        case TLwStatus::hsDisconnected:
            return "Disconnected.";
        case TLwStatus::hsStatusText:
        case TLwStatus::ftpTransfer:
        case TLwStatus::ftpReady:
        case TLwStatus::ftpAborted:
            // Returned as it is, not used as a pattern, so a % in it stays plain text.
            return argument;
    }
    return {};
}

void TLwComponent::DoStatus(TLwStatus status, const std::string& argument)
{
    if (OnStatus) OnStatus(this, status, StatusText(status, argument));
}

void TLwComponent::BeginWork(TWorkMode mode, std::int64_t max)
{
    TWorkRecord& work = FWork[Index(mode)];
    ++work.Level;
    if (work.Level == 1) {
        // Only the outermost call sets these: after BeginWork(wmRead, 500), an inner
        // BeginWork(wmRead, 100) leaves Max at 500 and Total running on.
        work.Max = max;
        work.Total = 0;
        if (OnWorkBegin) OnWorkBegin(this, mode, max);
    }
}

void TLwComponent::EndWork(TWorkMode mode)
{
    TWorkRecord& work = FWork[Index(mode)];
    if (work.Level == 1 && OnWorkEnd) {
        // The level drops even when the handler raises, so periods stay balanced.
        struct TDrop {
            int& Level;
            ~TDrop() { --Level; }
        } drop{work.Level};
        // The level is still 1 while the handler runs, so a BeginWork inside it nests and fires no
        // event.
        OnWorkEnd(this, mode);
        return;
    }
    if (work.Level > 0) --work.Level;
}

}  // namespace lw
