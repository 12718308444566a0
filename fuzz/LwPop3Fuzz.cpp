// Plays arbitrary bytes as a POP3 server's side of a whole session over the
// stream transport: greeting, log-in (USER/PASS or APOP by the first byte), the
// listing (STAT, LIST, then TOP n 0 and LIST n for each message), one RETR, one
// DELE and QUIT. Every failure must be one of the reported errors; attachment
// files are removed after each run.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerStream.h"
#include "net/LwPOP3.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace {

using namespace lw;

constexpr int kMaxListed = 8;  // enough to walk the loop; a huge STAT must not make the run slow

void RemoveAttachmentFiles(TLwMessage& msg)
{
    for (int i = 0; i < msg.Parts().Count(); ++i)
        if (auto* a = dynamic_cast<TLwAttachment*>(&msg.Parts()[i])) ::unlink(a->StoredPath().c_str());
}

void ListMessages(TLwPOP3& pop)
{
    const int count = std::min(pop.MessageCount(), kMaxListed);
    (void)pop.MailboxSize();
    TLwMessage msg;
    for (int n = 1; n <= count; ++n) {
        msg.ResetMessage();
        try {
            if (!pop.FetchHeader(n, msg)) continue;
        } catch (const ELwEmailParseError&) {
            // The listing shows such a message with its raw sender.
        }
        (void)msg.From().Text();
        (void)msg.Subject();
        (void)pop.MessageSize(n);
        RemoveAttachmentFiles(msg);
    }
}

void FetchAndDelete(TLwPOP3& pop)
{
    TLwMessage msg;
    try {
        (void)pop.FetchMessage(1, msg);
    } catch (...) {
        RemoveAttachmentFiles(msg);
        throw;
    }
    RemoveAttachmentFiles(msg);
    (void)pop.DeleteMessage(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RegisterStandardCoders();
    if (size == 0) return 0;
    TLwIOHandlerStream handler;
    handler.SetInputStream(
        std::make_unique<TMemoryStream>(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    TLwPOP3 pop;
    pop.SetIOHandler(&handler);
    pop.SetAPOP((data[0] & 1) != 0);
    pop.SetUsername("alice");
    pop.SetPassword("wonderland");
    try {
        pop.Connect();
        ListMessages(pop);
        FetchAndDelete(pop);
        pop.Quit();
    } catch (const ELwException&) {
    } catch (const EConvertError&) {
    }
    try {
        pop.DropConnection();
    } catch (const ELwException&) {
    }
    return 0;
}
