// The connection class that reads an Internet message from the connection into
// a TLwMessage (header block, then body), and TLwTCPStream, the byte stream
// over a connection through which part decoders read their lines.
//
// Where the connection stands: after the +OK of TOP/RETR. ReadHeaderBlock and
// ReadBody each run in one read work period. When they return normally, the
// message's "." line has been consumed. When reading fails while the connection
// is still open (a decoder error, a too long line, a file that cannot be
// created), the rest of the message up to its "." line is read and dropped
// before the error goes on, so the next command reads its own reply.
//
// Line lengths: while a message is read, a line longer than the connection's
// line limit (16 KB) comes in pieces, so no line fails a message and memory
// stays bounded: body lines of attachments are decoded piece by piece, body
// lines kept as text are joined, and a header line is kept up to
// kMaxHeaderLineLength bytes (the rest of it is dropped).
//
// Line ends: CR LF, LF, and a CR that no LF follows (old Mac mailers, some
// gateways) all end the lines of a message (the connection's BareCRLineEnds).
// The message's "." line and dot-stuffing stay as the server sends them.
//
// Outlook's winmail.dat: after the body, the files inside each one follow it
// as attachments of their own (LwTnef.h).
//
// Attachments are decoded into new temporary files (0600, in TempFolder) that
// outlive the message: the viewer deletes them. Text parts stay in memory.
//
// The writing side of this class lives in its own source file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/LwTCPClient.h"
#include "rtl/LwStreams.h"

namespace lw {

// The longest header line (message or part header) that is kept whole.
inline constexpr std::size_t kMaxHeaderLineLength = 64 * 1024;

// Reads one line, joining the pieces of a line over the connection's limit
// (the connection must split long lines) up to maxLength bytes; the rest of the
// line is read and dropped.
[[nodiscard]] std::string ReadHeaderLine(TLwTCPConnection& connection, std::size_t maxLength = kMaxHeaderLineLength);

class TLwMessage;
class TLwMessageDecoder;
class TLwText;
class TLwAttachment;
class TStringList;
class TLwMessagePart;

// A byte stream over a borrowed connection. Reading n bytes waits until n bytes
// have come; writing sends through the connection's write path (so an open
// write buffer collects them); positioning is not supported and answers -1.
class TLwTCPStream : public TStream {
public:
    explicit TLwTCPStream(TLwTCPConnection& connection) : FConnection(connection) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    [[nodiscard]] std::int64_t Size() override { return -1; }

    // One line read with the connection's ReadLine and its defaults.
    [[nodiscard]] std::string ReadLine();
    // The same without a copy: the view is valid until the next read.
    [[nodiscard]] std::string_view ReadLineView();
    [[nodiscard]] TLwTCPConnection& Connection() const noexcept { return FConnection; }

private:
    TLwTCPConnection& FConnection;
};

class TLwMessageClient : public TLwTCPClient {
public:
    // Reads header lines into the message's RawHeaders up to the end of the
    // header (an empty line, or "." when alternativeTerminator is empty; else
    // exactly alternativeTerminator), then ApplyHeaders. Empty lines are
    // dropped. Returns the line that ended the header.
    std::string ReadHeaderBlock(TLwMessage& message, const std::string& alternativeTerminator = "");
    // Reads the body up to and including the terminator line: lines outside
    // parts go to the message's Body (dot-unstuffed), parts to its Parts.
    void ReadBody(TLwMessage& message, const std::string& terminator = ".");

    // Steps of ReadBody: read one part into a text part (in memory) or an
    // attachment (a new temporary file); return the decoder of the next part.
    std::unique_ptr<TLwMessageDecoder> AddTextPart(std::unique_ptr<TLwMessageDecoder> decoder, bool& messageEnded);
    std::unique_ptr<TLwMessageDecoder> AddAttachmentPart(std::unique_ptr<TLwMessageDecoder> decoder,
                                                         bool& messageEnded);

    // --- Writing (the message writer) ---
    // The message in transmission form through WriteLine and Write: the header
    // block (raw headers as received when NoEncode), an empty line, the body.
    void WriteMessage(TLwMessage& message, bool headersOnly);
    void WriteHeaderBlock(TLwMessage& message);
    // Body lines outside parts, text parts and attachments with the fixed
    // boundaries; fills empty part fields with their defaults in the model.
    void WriteBody(TLwMessage& message);
    // Body lines, dot-stuffed (Body itself is not changed).
    void WriteBodyLines(TLwMessage& message);
    // One text part: its header lines and its text, quoted-printable and base64
    // encoded as its Content-Transfer-Encoding says, other transfers as they are
    // (dot-stuffed like every line in transmission form).
    void WriteTextSection(TLwText& part);
    // The text of a part encoded with transfer (quoted-printable, base64, or the
    // lines as they are, dot-stuffed).
    void WriteTextContent(const TLwText& part, const std::string& transfer);

    // Creates a new, empty, uniquely named file "Lw…" (0600) in TempFolder and
    // returns its full path.
    [[nodiscard]] static std::string NewTempFilePath();

private:
    void WriteList(const TStringList& lines);
    void WriteTextParts(TLwMessage& message, const std::string& boundary, bool emptyLineAfterEach);
    void WriteAttachmentSection(TLwAttachment& attachment, bool isMime, const std::string& boundary);
    // Lets the decoder registry look at the line after the one just read.
    [[nodiscard]] std::function<std::string_view()> NextLinePeek();
    // Appends the remaining pieces of a line that came in pieces.
    void ReadRestOfLine(std::string& line);
    // The attachment's part header (MIME only), its encoded content and an empty line.
    void WriteAttachmentPart(TLwAttachment& attachment, bool isMime);
    // A message that is one part: the part's content alone (its header is the message's).
    void WriteSinglePartBody(const TLwMessagePart& part);
    // A message with nested multiparts: each multipart with the parts that were read in it.
    void WriteNestedBody(TLwMessage& message, const std::string& boundary);
    void WriteSectionsOf(TLwMessage& message, const std::vector<int>& parents, int parent, const std::string& boundary);
    // Reads and drops lines up to the terminator line, taking too long lines in
    // pieces so that nothing large is held.
    void SkipToTerminator(const std::string& terminator);
    // After a failed read: skip the rest of the message when the connection is
    // still usable and the failure was not the connection's own.
    void ResynchronizeAfter(const std::exception_ptr& error, const std::string& terminator);
    // Keeps the part's Content-Type, Content-Transfer-Encoding and
    // Content-Disposition in its PartHeaders, and its Content-ID in its
    // ExtraHeaders: an HTML part refers to its images by it ("cid:" URLs), and
    // RecountParts counts related parts by it.
    static void KeepPartHeaders(const TLwMessageDecoder& decoder, TLwMessagePart& part);
};

}  // namespace lw
