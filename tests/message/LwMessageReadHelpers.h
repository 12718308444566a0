// Shared by the message reader tests: reading prepared server bytes through the
// stream transport, and removing the temporary files that attachments leave.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "net/LwIOHandlerStream.h"
#include "rtl/LwStreams.h"

namespace lw::test {

// The bytes of an attachment's temporary file.
inline std::string StoredBytes(const TLwMessagePart& part)
{
    const auto& attachment = dynamic_cast<const TLwAttachment&>(part);
    TFileStream file(attachment.StoredPath(), TFileMode::fmOpenRead);
    return file.ReadRemaining();
}

// Deletes the temporary files of a message's attachments (the viewer's job in
// the program) when it goes out of scope.
class TAttachmentFileCleanup {
public:
    explicit TAttachmentFileCleanup(TLwMessage& message) : FMessage(message) {}
    ~TAttachmentFileCleanup() { RemoveFiles(); }
    TAttachmentFileCleanup(const TAttachmentFileCleanup&) = delete;
    TAttachmentFileCleanup& operator=(const TAttachmentFileCleanup&) = delete;
    void RemoveFiles()
    {
        for (int i = 0; i < FMessage.Parts().Count(); ++i) {
            if (auto* a = dynamic_cast<TLwAttachment*>(&FMessage.Parts()[i])) ::unlink(a->StoredPath().c_str());
        }
    }

private:
    TLwMessage& FMessage;
};

// A message client connected to prepared server bytes through the stream
// transport: what the reader sees after "+OK".
class TStreamReader {
public:
    explicit TStreamReader(const std::string& serverBytes)
    {
        RegisterStandardCoders();
        FHandler.SetInputStream(std::make_unique<TMemoryStream>(serverBytes));
        Client.SetIOHandler(&FHandler);
        Client.Connect();
    }
    ~TStreamReader() { Client.Disconnect(); }
    TStreamReader(const TStreamReader&) = delete;
    TStreamReader& operator=(const TStreamReader&) = delete;

    // A full fetch: the header block, then the body when the header ended at an empty line.
    void ReadMessage(TLwMessage& message)
    {
        if (Client.ReadHeaderBlock(message, "").empty()) Client.ReadBody(message, ".");
    }

private:
    TLwIOHandlerStream FHandler;  // declared first: it outlives the client

public:
    TLwMessageClient Client;
};

}  // namespace lw::test
