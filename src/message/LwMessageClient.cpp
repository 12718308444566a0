#include "message/LwMessageClient.h"

#include <unistd.h>
#include <utility>

#include "coders/LwMessageCoder.h"
#include "coders/LwMessageCoderMIME.h"
#include "coders/LwTnef.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace lw {

namespace {

// Piece size for lines read in pieces when the connection sets no line limit.
constexpr int kSkipPieceLength = 16384;
// How much of the next line the decoder registry may look at (a UU data line
// is at most 62 characters; anything much longer is not one).
constexpr std::size_t kPeekLength = 256;

// While it lives, the connection reads the lines of a message: too long lines
// come in pieces, and a CR that no LF follows ends a line (old mailers and some
// gateways end lines so). Restores the connection's settings at its end.
class TMessageLinesScope {
public:
    explicit TMessageLinesScope(TLwTCPConnection& connection)
        : FConnection(connection), FSavedAction(connection.MaxLineAction()), FSavedBareCR(connection.BareCRLineEnds())
    {
        FConnection.SetMaxLineAction(TLwMaxLineAction::maSplit);
        FConnection.SetBareCRLineEnds(true);
    }
    ~TMessageLinesScope()
    {
        FConnection.SetMaxLineAction(FSavedAction);
        FConnection.SetBareCRLineEnds(FSavedBareCR);
    }
    TMessageLinesScope(const TMessageLinesScope&) = delete;
    TMessageLinesScope& operator=(const TMessageLinesScope&) = delete;

private:
    TLwTCPConnection& FConnection;
    TLwMaxLineAction FSavedAction;
    bool FSavedBareCR;
};

// Failures after which skipping the rest of the message would not help: the
// connection itself broke, timed out or was closed on purpose.
bool IsConnectionFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ELwReadTimeout&) {
        return true;
    } catch (const ELwSilentException&) {
        return true;
    } catch (const ELwSocketError&) {
        return true;
    } catch (const ELwClosedSocket&) {
        return true;
    } catch (const ELwTCPConnectionError&) {
        return true;
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Removes a file unless disarmed: a partly written attachment that no part lists.
class TRemoveFileUnlessKept {
public:
    explicit TRemoveFileUnlessKept(std::string path) : FPath(std::move(path)) {}
    ~TRemoveFileUnlessKept()
    {
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TRemoveFileUnlessKept(const TRemoveFileUnlessKept&) = delete;
    TRemoveFileUnlessKept& operator=(const TRemoveFileUnlessKept&) = delete;
    void Keep() noexcept { FPath.clear(); }

private:
    std::string FPath;
};

// The line limit in force, or the piece size when there is none.
int PieceLength(const TLwTCPConnection& connection)
{
    return connection.MaxLineLength() > 0 ? connection.MaxLineLength() : kSkipPieceLength;
}

// While it lives, every byte the connection consumes also goes to the message's
// capture of itself as received (which keeps only what comes while it captures).
class TOriginalCaptureScope {
public:
    TOriginalCaptureScope(TLwTCPConnection& connection, TLwMessageOriginal& original)
        : FConnection(connection), FSaved(std::move(connection.OnInputConsumed))
    {
        connection.OnInputConsumed = [&original](std::string_view consumed) { original.Append(consumed); };
    }
    ~TOriginalCaptureScope() { FConnection.OnInputConsumed = std::move(FSaved); }
    TOriginalCaptureScope(const TOriginalCaptureScope&) = delete;
    TOriginalCaptureScope& operator=(const TOriginalCaptureScope&) = delete;

private:
    TLwTCPConnection& FConnection;
    std::function<void(std::string_view)> FSaved;
};

// The boundary of the multipart a part was read in (empty for other decoders).
std::string EnclosingBoundary(const TLwMessageDecoder& decoder)
{
    const auto* mime = dynamic_cast<const TLwMessageDecoderMIME*>(&decoder);
    return mime != nullptr ? mime->ActiveBoundary() : std::string();
}

// Starts capturing a message as received; a capture that cannot start (no room
// for its file) costs the read nothing, the message then has no original.
void BeginOriginal(TLwMessageOriginal& original)
{
    try {
        original.Begin();
    } catch (const EStreamError&) {
        original.Discard();
    }
}

// Keeps a capture that reached the message's end line, drops any other.
void SettleOriginal(TLwMessageOriginal& original)
{
    if (!original.Capturing()) return;
    if (original.Ended()) {
        original.Finish();
    } else {
        original.Discard();
    }
}

}  // namespace

std::string ReadHeaderLine(TLwTCPConnection& connection, std::size_t maxLength)
{
    std::string line = connection.ReadLine();
    if (line.size() > maxLength) line.resize(maxLength);
    while (connection.ReadLineSplit()) {
        const std::string_view piece = connection.ReadLineView("\n", TimeoutDefault, PieceLength(connection));
        if (line.size() < maxLength) line.append(piece.substr(0, maxLength - line.size()));
    }
    return line;
}

// --- TLwTCPStream ---

std::size_t TLwTCPStream::Read(void* buffer, std::size_t count)
{
    FConnection.ReadBytes(buffer, count);
    return count;
}

std::size_t TLwTCPStream::Write(const void* buffer, std::size_t count)
{
    FConnection.Write(std::string_view(static_cast<const char*>(buffer), count));
    return count;
}

std::int64_t TLwTCPStream::Seek(std::int64_t /*offset*/, TSeekOrigin /*origin*/)
{
    return -1;
}

void TLwTCPStream::SetSize(std::int64_t /*newSize*/)
{
    throw EStreamError("A connection stream has no size.");
}

std::string TLwTCPStream::ReadLine()
{
    return FConnection.ReadLine();
}

std::string_view TLwTCPStream::ReadLineView()
{
    return FConnection.ReadLineView("\n", TimeoutDefault, -1);
}

// --- TLwMessageClient ---

std::string TLwMessageClient::ReadHeaderBlock(TLwMessage& message, const std::string& alternativeTerminator)
{
    TLwWorkPeriod period(*this, TWorkMode::wmRead);
    TMessageLinesScope lines(*this);
    // A full read (not a header-only one) keeps the message as received.
    if (alternativeTerminator.empty()) BeginOriginal(message.Original());
    TOriginalCaptureScope capture(*this, message.Original());
    std::string line;
    bool messageEnded = false;
    try {
        for (;;) {
            line = ReadHeaderLine(*this);
            if ((alternativeTerminator.empty() && line == ".") || line == alternativeTerminator) break;
            if (!line.empty()) message.RawHeaders().Add(std::move(line));  // line is read afresh
        }
        messageEnded = line == ".";
        if (messageEnded) SettleOriginal(message.Original());
        message.ApplyHeaders();
    } catch (...) {
        // A failed header leaves the body (or the rest of the header) unread.
        if (!messageEnded) ResynchronizeAfter(std::current_exception(), ".");
        SettleOriginal(message.Original());
        throw;
    }
    return line;
}

void TLwMessageClient::ReadBody(TLwMessage& message, const std::string& terminator)
{
    if (message.NoDecode) {
        CaptureLines(&message.Body(), terminator, true);
        return;
    }
    TLwWorkPeriod period(*this, TWorkMode::wmRead);
    TMessageLinesScope lines(*this);
    TOriginalCaptureScope capture(*this, message.Original());
    bool messageEnded = false;
    try {
        while (!messageEnded) {
            std::string line = ReadLine();
            if (line == terminator && !ReadLineSplit()) {
                messageEnded = true;
                break;
            }
            std::unique_ptr<TLwMessageDecoder> decoder = FindDecoder(message, line, NextLinePeek());
            if (!decoder) {
                UnstuffDot(line);
                ReadRestOfLine(line);
                message.Body().Add(std::move(line));
                continue;
            }
            while (decoder) {
                decoder->SetSource(std::make_unique<TLwTCPStream>(*this));
                decoder->ReadPartHeader();
                switch (decoder->PartKind()) {
                    case TLwPartKind::pkUnknown:
                        // Only a part header cut by the message's "." line leaves the kind unknown.
                        messageEnded = true;
                        throw ELwException("Unknown Message Part Type.");
                    case TLwPartKind::pkText:
                        decoder = AddTextPart(std::move(decoder), messageEnded);
                        break;
                    case TLwPartKind::pkAttachment:
                        decoder = AddAttachmentPart(std::move(decoder), messageEnded);
                        break;
                }
            }
        }
    } catch (...) {
        // Skipping the rest also completes the capture, so a message that could not
        // be decoded can still be looked at and saved as it was received.
        if (!messageEnded) ResynchronizeAfter(std::current_exception(), terminator);
        SettleOriginal(message.Original());
        throw;
    }
    SettleOriginal(message.Original());
    ListTnefContents(message);
}

std::unique_ptr<TLwMessageDecoder> TLwMessageClient::AddTextPart(std::unique_ptr<TLwMessageDecoder> decoder,
                                                                 bool& messageEnded)
{
    TMemoryStream buffer;
    std::unique_ptr<TLwMessageDecoder> next = decoder->ReadPartBody(buffer, messageEnded);
    TLwText& part = decoder->Owner().Parts().AddText();
    part.Body().SetText(buffer.View());
    KeepPartHeaders(*decoder, part);
    part.Boundary = EnclosingBoundary(*decoder);
    return next;
}

std::unique_ptr<TLwMessageDecoder> TLwMessageClient::AddAttachmentPart(std::unique_ptr<TLwMessageDecoder> decoder,
                                                                       bool& messageEnded)
{
    const std::string path = NewTempFilePath();
    TRemoveFileUnlessKept cleanup(path);
    std::unique_ptr<TLwMessageDecoder> next;
    {
        TFileStream file(path, TFileMode::fmOpenWrite);
        TBufferedWriteStream buffered(file);
        next = decoder->ReadPartBody(buffered, messageEnded);
        buffered.Flush();
    }
    TLwAttachment& part = decoder->Owner().Parts().AddAttachment();
    cleanup.Keep();
    part.SetFilename(decoder->Filename());
    part.SetStoredPath(path);
    KeepPartHeaders(*decoder, part);
    part.Boundary = EnclosingBoundary(*decoder);
    return next;
}

void TLwMessageClient::KeepPartHeaders(const TLwMessageDecoder& decoder, TLwMessagePart& part)
{
    part.SetContentType(decoder.HeaderValue("Content-Type"));
    part.SetContentTransfer(decoder.HeaderValue("Content-Transfer-Encoding"));
    part.PartHeaders().SetField("Content-Disposition", decoder.HeaderValue("Content-Disposition"));
    const std::string id = decoder.HeaderValue("Content-ID");
    if (!id.empty()) part.ExtraHeaders().SetField("Content-ID", id);
}

std::string TLwMessageClient::NewTempFilePath()
{
    return CreateTempFile(TempFolder(), "Lw");
}

TLwNextLinePeek TLwMessageClient::NextLinePeek()
{
    // Only a whole line is followed by a next line.
    if (ReadLineSplit()) return [] { return std::string_view(); };
    return [this] { return PeekLineView(kPeekLength); };
}

void TLwMessageClient::ReadRestOfLine(std::string& line)
{
    while (ReadLineSplit()) line.append(ReadLineView("\n", TimeoutDefault, PieceLength(*this)));
}

void TLwMessageClient::SkipToTerminator(const std::string& terminator)
{
    const int piece = PieceLength(*this);
    TMessageLinesScope lines(*this);
    // A line that was too long comes in pieces; only a whole line can be the terminator.
    bool insideLine = false;
    for (;;) {
        const std::string line = ReadLine("\n", TimeoutDefault, piece);
        if (!insideLine && !ReadLineSplit() && line == terminator) return;
        insideLine = ReadLineSplit();
    }
}

void TLwMessageClient::ResynchronizeAfter(const std::exception_ptr& error, const std::string& terminator)
{
    if (IsConnectionFailure(error)) return;
    try {
        if (Connected()) SkipToTerminator(terminator);
    } catch (...) {
        // The first error is the one the caller must see.
    }
}

}  // namespace lw
