// The MIME part decoder (multipart bodies and single-part bodies whose whole
// text is base64 or quoted-printable) and the base64 attachment encoder.
//
// Nesting: a part whose header names a boundary pushes it on the message's
// boundary stack; its closing delimiter pops it. Delimiter lines compare with
// "--" + boundary as whole lines, ignoring case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "coders/LwMessageCoder.h"

namespace lw {

// The value of parameter name (case-insensitive) in a structured header value
// such as `attachment; filename="a b.txt"`: a quoted value is unquoted (with
// backslash escapes), an unquoted one ends at ";" or white space. RFC 2231
// forms (name*=charset'lang'text, name*0=..., name*1*=...) are joined, their
// %XX escapes decoded and the text converted from its charset to UTF-8 (kept
// as it is when the charset is unknown); they win over the plain form.
// Empty when the parameter is absent.
[[nodiscard]] std::string HeaderParameter(std::string_view headerValue, std::string_view name);

// The media type of a Content-Type value ("type/subtype"), lower case, without
// parameters; empty for an empty value.
[[nodiscard]] std::string MediaType(std::string_view contentType);

// Whether a message's header block alone shows that it carries attachments: a
// multipart/mixed or multipart/report body, a forwarded message (message/rfc822)
// as the whole body, or a single part that names a file
// ("name" in the Content-Type, "filename" in the Content-Disposition) or is an
// "attachment". Other multiparts (alternative, related, signed) tell nothing
// without their parts.
[[nodiscard]] bool HeaderBlockShowsAttachment(std::string_view contentType, std::string_view contentDisposition);

class TLwMessageDecoderMIME : public TLwMessageDecoder {
public:
    // Takes the message's current boundary as ActiveBoundary.
    explicit TLwMessageDecoderMIME(TLwMessage& owner);
    // As above, with line as the first body line (a wholly encoded body).
    TLwMessageDecoderMIME(TLwMessage& owner, std::string line);

    // Reads the part's header ("Name: value", also without the blank); a
    // wholly encoded body takes the message's Content-Type,
    // Content-Transfer-Encoding and Content-Disposition as its own.
    void ReadPartHeader() override;
    // Decodes the body up to the next delimiter or the end of the message;
    // base64 leniently (a repair is noted in the message's debug log), lines
    // over the connection's limit piece by piece. A forwarded message is named
    // after its Subject with ".eml".
    [[nodiscard]] std::unique_ptr<TLwMessageDecoder> ReadPartBody(TStream& destination, bool& messageEnded) override;

    // Sets PartKind and, for attachments, Filename from the filename/name
    // parameters (raw 8-bit text read as UTF-8, else the message's charset, else
    // Windows-1252; encoded words decoded). Attachments: an "attachment"
    // disposition, a "name" parameter, a disposition that names a file,
    // message/rfc822, message/external-body (named after what it refers to:
    // "reference to <URL or file>.txt"), and every leaf that is not plain text or HTML (named after
    // its type when it names no file: "part3.pdf", "invite.ics"). Plain text,
    // HTML and multipart containers are text.
    void DecideKindAndName(const std::string& contentType, const std::string& contentDisposition);

    // True when the message's own body is its only part (a single-part body in
    // base64 or quoted-printable, or an enclosed message/rfc822).
    [[nodiscard]] bool WholeBodyEncoded() const noexcept { return FWholeBodyEncoded; }
    [[nodiscard]] const std::string& ActiveBoundary() const noexcept { return FActiveBoundary; }

private:
    // The media type of the multipart this part was read in; empty when none.
    [[nodiscard]] std::string EnclosingMediaType() const;
    // The pending line first, then lines from the source; valid until the next call.
    [[nodiscard]] std::string_view NextBodyLine();
    [[nodiscard]] std::unique_ptr<TLwMessageDecoder> ReadBodyInto(TStream& destination, bool& messageEnded);

    bool FHasPendingLine = false;
    std::string FPendingLine;
    std::string FLineBuffer;  // a line handed to the quoted-printable coder, with its CR LF
    bool FWholeBodyEncoded = false;
    bool FForwardedMessage = false;  // message/rfc822 without a file name of its own
    std::string FActiveBoundary;
};

class TLwMessageDecoderInfoMIME : public TLwMessageDecoderInfo {
public:
    // A delimiter of the current boundary starts a part; any line of a message
    // whose Content-Transfer-Encoding is base64 or quoted-printable (and whose
    // type is not multipart) starts the wholly encoded body.
    [[nodiscard]] std::unique_ptr<TLwMessageDecoder> DetectStart(TLwMessage& message, const std::string& line,
                                                                 const TLwNextLinePeek& nextLine) const override;
};

// base64 in lines of 76 characters (57 bytes each), CR LF after every line.
class TLwMessageEncoderMIME : public TLwMessageEncoder {
public:
    using TLwMessageEncoder::Encode;
    void Encode(TStream& source, TStream& destination) override;
};

class TLwMessageEncoderInfoMIME : public TLwMessageEncoderInfo {
public:
    TLwMessageEncoderInfoMIME();
    // Gives a message with parts a multipart content type with the writer's
    // fixed boundary: related, else mixed, else alternative.
    void PrepareMessageHeaders(TLwMessage& message) const override;
};

}  // namespace lw
