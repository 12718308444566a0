// The part decoder framework: the program-wide registries of part decoders
// and attachment encoders, and the base classes their entries create.
//
// While the reader reads a message body, every line outside a part is offered
// to the decoder entries in registration order (FindDecoder). An entry that
// recognises the start of a part returns a decoder; the decoder reads the
// part's header, says whether the part is text or an attachment, and decodes
// the part's body into a stream the reader supplies. A decoder lives for one
// part and owns its line source.
#pragma once

#include "rtl/LwSafeFileName.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/LwStringList.h"

namespace lw {

class TLwMessage;
class TLwTCPStream;
class TStream;

enum class TLwPartKind { pkUnknown = 0, pkText = 1, pkAttachment = 2 };

// A look at the line after the one offered to the registry, without consuming
// it (at most a few hundred bytes of it, without CR LF, dot-stuffing as sent).
using TLwNextLinePeek = std::function<std::string_view()>;

// Removes the first of two leading dots (the POP3 transparency rule for lines
// of multi-line data). Returns true when it removed one.
inline bool UnstuffDot(std::string& line)
{
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') {
        line.erase(0, 1);
        return true;
    }
    return false;
}
inline bool UnstuffDot(std::string_view& line)
{
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') {
        line.remove_prefix(1);
        return true;
    }
    return false;
}

class TLwMessageDecoder {
public:
    explicit TLwMessageDecoder(TLwMessage& owner);
    virtual ~TLwMessageDecoder();
    TLwMessageDecoder(const TLwMessageDecoder&) = delete;
    TLwMessageDecoder& operator=(const TLwMessageDecoder&) = delete;

    // Reads the part's header (when it has one) and sets PartKind, Filename and
    // HeaderValues. Does nothing by default.
    virtual void ReadPartHeader() {}
    // Reads and decodes the part's body into destination up to the end of the
    // part. Returns the decoder of the next part when one begins right away;
    // messageEnded is set when the message's final "." line was read.
    [[nodiscard]] virtual std::unique_ptr<TLwMessageDecoder> ReadPartBody(TStream& destination, bool& messageEnded) = 0;

    [[nodiscard]] TLwMessage& Owner() const noexcept { return FOwner; }
    [[nodiscard]] const std::string& Filename() const noexcept { return FFilename; }
    // Control and bidi characters are dropped (WithoutHiddenControls).
    void SetFilename(std::string name) { FFilename = WithoutHiddenControls(name); }
    [[nodiscard]] TLwPartKind PartKind() const noexcept { return FPartKind; }
    void SetPartKind(TLwPartKind kind) noexcept { FPartKind = kind; }
    // The part's header lines as "Name=value" entries.
    [[nodiscard]] TStringList& HeaderValues() noexcept { return FHeaderValues; }
    [[nodiscard]] const TStringList& HeaderValues() const noexcept { return FHeaderValues; }
    // The value of the first entry whose name (the text before its first "=")
    // equals name, ignoring case; empty when there is none.
    [[nodiscard]] std::string HeaderValue(std::string_view name) const;

    void SetSource(std::unique_ptr<TLwTCPStream> source);
    [[nodiscard]] TLwTCPStream* Source() const noexcept { return FSource.get(); }

protected:
    // One line from Source, read with the connection's ReadLine and its
    // defaults (LF terminator, CR removed, default timeout and maximum length).
    [[nodiscard]] std::string ReadSourceLine();
    // The same without a copy, for body lines: valid until the next read. While
    // a message is read, a line longer than the connection's line limit comes in
    // pieces: SourceLineContinues tells whether the last piece read (or the
    // registry's pending line) is followed by more of the same line.
    [[nodiscard]] std::string_view ReadSourceLineView();
    [[nodiscard]] bool SourceLineContinues() const;
    // One header line, an over-long one cut at kMaxHeaderLineLength (the rest
    // of it is read and dropped).
    [[nodiscard]] std::string ReadSourceHeaderLine();

private:
    TLwMessage& FOwner;
    std::string FFilename;
    TStringList FHeaderValues;
    TLwPartKind FPartKind = TLwPartKind::pkUnknown;
    std::unique_ptr<TLwTCPStream> FSource;
};

// A decoder registry entry.
class TLwMessageDecoderInfo {
public:
    virtual ~TLwMessageDecoderInfo() = default;
    // A new decoder (owner: message) when line starts a part it handles, else
    // null. nextLine, when set, shows the line after it.
    [[nodiscard]] virtual std::unique_ptr<TLwMessageDecoder> DetectStart(TLwMessage& message, const std::string& line,
                                                                         const TLwNextLinePeek& nextLine) const = 0;
};

// An attachment encoder: writes a file's bytes in a transfer form.
class TLwMessageEncoder {
public:
    TLwMessageEncoder() = default;
    virtual ~TLwMessageEncoder() = default;
    TLwMessageEncoder(const TLwMessageEncoder&) = delete;
    TLwMessageEncoder& operator=(const TLwMessageEncoder&) = delete;

    // Encodes source from its start into destination.
    virtual void Encode(TStream& source, TStream& destination) = 0;
    // Opens the named file for reading and encodes it. An unreadable file
    // raises EStreamError before anything is written.
    void Encode(const std::string& fileName, TStream& destination);

    std::string Filename;
    int PermissionCode = 660;  // written by the UU/XX encoders only
};

// A class reference: creates an encoder of one concrete class.
using TLwMessageEncoderClass = std::unique_ptr<TLwMessageEncoder> (*)();
template <class T>
[[nodiscard]] std::unique_ptr<TLwMessageEncoder> CreateMessageEncoder()
{
    return std::make_unique<T>();
}

// An encoder registry entry.
class TLwMessageEncoderInfo {
public:
    explicit TLwMessageEncoderInfo(TLwMessageEncoderClass encoderClass) : FEncoderClass(encoderClass) {}
    virtual ~TLwMessageEncoderInfo() = default;

    [[nodiscard]] TLwMessageEncoderClass EncoderClass() const noexcept { return FEncoderClass; }
    [[nodiscard]] std::unique_ptr<TLwMessageEncoder> CreateEncoder() const { return FEncoderClass(); }
    // Called by the header building of the writer for MIME messages, after
    // RecountParts. Does nothing by default.
    virtual void PrepareMessageHeaders(TLwMessage& /*message*/) const {}

private:
    TLwMessageEncoderClass FEncoderClass;
};

// Registration appends; the registry owns the entries until the program ends.
// Registries are filled once at start-up (RegisterStandardCoders) and only read
// afterwards.
void AddDecoder(std::string name, std::unique_ptr<TLwMessageDecoderInfo> entry);
void AddEncoder(std::string name, std::unique_ptr<TLwMessageEncoderInfo> entry);

// Registers the program's decoders ("UUE", then "MIME") and encoders ("UUE",
// "XXE", "MIME") in that order. Call it at program start; further calls do nothing.
void RegisterStandardCoders();

// Asks each decoder entry in registration order; the first decoder wins. The
// reader passes nextLine; without it a UU begin line is taken on its own.
[[nodiscard]] std::unique_ptr<TLwMessageDecoder> FindDecoder(TLwMessage& message, const std::string& line,
                                                             const TLwNextLinePeek& nextLine = {});
// Raises ELwException "Message encoder not found: <name>" for an unknown name.
[[nodiscard]] const TLwMessageEncoderInfo& FindEncoder(std::string_view name);

}  // namespace lw
