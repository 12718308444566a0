// Feeds arbitrary server bytes to the message reader (header block, then body,
// as a full fetch does) through the stream transport. Every failure must be one
// of the reported errors; attachment files are removed after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerStream.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace lw;
    RegisterStandardCoders();
    TLwIOHandlerStream handler;
    handler.SetInputStream(
        std::make_unique<TMemoryStream>(std::string_view(reinterpret_cast<const char*>(data), size)));
    TLwMessage message;
    {
        TLwMessageClient client;
        client.SetIOHandler(&handler);
        client.Connect();
        try {
            if (client.ReadHeaderBlock(message, "").empty()) client.ReadBody(message, ".");
        } catch (const ELwException&) {
        } catch (const EConvertError&) {
        }
        client.Disconnect();
    }
    for (int i = 0; i < message.Parts().Count(); ++i) {
        if (auto* a = dynamic_cast<TLwAttachment*>(&message.Parts()[i])) ::unlink(a->StoredPath().c_str());
    }
    return 0;
}
