#include "coders/LwMessageCoderMIME.h"

#include <map>

#include "coders/LwCoderMIME.h"
#include "coders/LwCoderQuotedPrintable.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessage.h"
#include "rtl/LwCharset.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// RFC 2231 continuations beyond this section number are ignored, so a hostile
// header cannot make us assemble millions of sections.
constexpr int kMaxParameterSections = 1000;
// base64 bytes per encoded line: 57 bytes give 76 characters.
constexpr std::int64_t kBase64LineBytes = 57;

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDelimiter(std::string_view line, std::string_view boundary)
{
    return line.size() == boundary.size() + 2 && line.substr(0, 2) == "--" && SameText(line.substr(2), boundary);
}

bool IsClosingDelimiter(std::string_view line, std::string_view boundary)
{
    return line.size() == boundary.size() + 4 && IsDelimiter(line.substr(0, line.size() - 2), boundary) &&
           line.substr(line.size() - 2) == "--";
}

bool IsMultipart(TLwMessage& message)
{
    return StartsText("multipart/", TrimLeft(message.ContentType()));
}

struct TParameter {
    std::string Name;
    std::string Value;
};

// The "name=value" parameters after the first ";" of a header value.
std::vector<TParameter> ParseParameters(std::string_view v)
{
    std::vector<TParameter> result;
    std::size_t i = v.find(';');
    while (i < v.size()) {
        ++i;  // past the ";"
        while (i < v.size() && (IsWhite(v[i]) || v[i] == ';')) ++i;
        const std::size_t nameStart = i;
        while (i < v.size() && v[i] != '=' && v[i] != ';') ++i;
        TParameter p{Trim(v.substr(nameStart, i - nameStart)), {}};
        if (i >= v.size() || v[i] != '=') continue;
        ++i;  // past the "="
        while (i < v.size() && IsWhite(v[i])) ++i;
        if (i < v.size() && v[i] == '"') {
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                p.Value += v[i];
            }
        } else {
            const std::size_t valueStart = i;
            while (i < v.size() && v[i] != ';' && !IsWhite(v[i])) ++i;
            p.Value = std::string(v.substr(valueStart, i - valueStart));
        }
        if (!p.Name.empty()) result.push_back(std::move(p));
        i = v.find(';', i);
    }
    return result;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes to bytes; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecode(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits "charset'language'text" (the first section of an extended value).
std::string_view CutCharsetPrefix(std::string_view value, std::string& charset)
{
    const std::size_t q1 = value.find('\'');
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('\'', q1 + 1);
    if (q2 == std::string_view::npos) return value;
    charset = std::string(value.substr(0, q1));
    return value.substr(q2 + 1);
}

std::string ToUtf8(std::string text, const std::string& charset)
{
    std::string converted;
    if (!charset.empty() && TryConvertCharset(text, charset, "UTF-8", converted)) return converted;
    return text;
}

// "name*" (extended) or "name*<n>" / "name*<n>*" (sections); the section number
// and whether the section is extended in the out parameters.
bool MatchExtendedName(std::string_view paramName, std::string_view name, int& section, bool& extended)
{
    if (paramName.size() <= name.size() || !SameText(paramName.substr(0, name.size()), name) ||
        paramName[name.size()] != '*') {
        return false;
    }
    std::string_view rest = paramName.substr(name.size() + 1);
    extended = !rest.empty() && rest.back() == '*';
    if (extended) rest.remove_suffix(1);
    if (rest.empty()) {
        section = -1;  // "name*": the whole value in one extended piece
        extended = true;
        return true;
    }
    std::int32_t n = 0;
    if (rest.find_first_not_of("0123456789") != std::string_view::npos || !TryStrToInt(rest, n) || n < 0 ||
        n >= kMaxParameterSections) {
        return false;
    }
    section = n;
    return true;
}

}  // namespace

std::string HeaderParameter(std::string_view headerValue, std::string_view name)
{
    std::string plain;
    bool havePlain = false;
    std::string whole;
    bool haveWhole = false;
    std::map<int, std::pair<std::string, bool>> sections;
    for (const TParameter& p : ParseParameters(headerValue)) {
        int section = 0;
        bool extended = false;
        if (SameText(p.Name, name)) {
            if (!havePlain) plain = p.Value;
            havePlain = true;
        } else if (MatchExtendedName(p.Name, name, section, extended)) {
            if (section < 0) {
                if (!haveWhole) whole = p.Value;
                haveWhole = true;
            } else {
                sections.emplace(section, std::make_pair(p.Value, extended));
            }
        }
    }
    std::string charset;
    if (haveWhole) return ToUtf8(PercentDecode(CutCharsetPrefix(whole, charset)), charset);
    if (!sections.empty() && sections.begin()->first == 0) {
        std::string joined;
        int expected = 0;
        for (const auto& [number, piece] : sections) {
            if (number != expected++) break;  // a gap ends the value
            std::string_view text = piece.first;
            if (number == 0 && piece.second) text = CutCharsetPrefix(text, charset);
            joined += piece.second ? PercentDecode(text) : std::string(text);
        }
        return ToUtf8(std::move(joined), charset);
    }
    return plain;
}

// --- decoder ---

TLwMessageDecoderMIME::TLwMessageDecoderMIME(TLwMessage& owner) : TLwMessageDecoder(owner)
{
    FActiveBoundary = owner.BoundaryStack().CurrentBoundary();
    // A multipart body always has part headers, whatever its top-level
    // transfer encoding says (only 7bit, 8bit and binary are allowed there).
    const std::string& encoding = owner.ContentTransferEncoding();
    FWholeBodyEncoded = !encoding.empty() && !SameText(encoding, "7bit") && !IsMultipart(owner);
}

TLwMessageDecoderMIME::TLwMessageDecoderMIME(TLwMessage& owner, std::string line) : TLwMessageDecoderMIME(owner)
{
    FPendingLine = std::move(line);
    FHasPendingLine = true;
}

void TLwMessageDecoderMIME::ReadPartHeader()
{
    if (FWholeBodyEncoded) {
        DecideKindAndName(Owner().ContentType(), Owner().ContentDisposition());
        return;
    }
    TStringList& values = HeaderValues();
    // "Name: value" becomes "Name=value"; a header without ": " keeps its
    // colon, so it cannot be found by name.
    const auto asEntry = [](std::string line) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) line.replace(colon, 2, "=");
        return line;
    };
    for (;;) {
        std::string line = ReadSourceLine();
        if (line == ".") {
            SetPartKind(TLwPartKind::pkUnknown);  // the message ended inside the part header
            return;
        }
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (values.Count() > 0) {
                const int last = values.Count() - 1;
                values.Put(last, values[last] + " " + line.substr(1));
            } else {
                values.Add(asEntry(line.substr(1)));
            }
        } else {
            values.Add(asEntry(std::move(line)));
        }
    }
    const std::string contentType = HeaderValue("Content-Type");
    const std::string boundary = TLwMIMEBoundary::BoundaryFromContentType(contentType);
    if (!boundary.empty()) {
        Owner().BoundaryStack().PushBoundary(boundary);
        FActiveBoundary = boundary;
    }
    DecideKindAndName(contentType, HeaderValue("Content-Disposition"));
}

void TLwMessageDecoderMIME::DecideKindAndName(const std::string& contentType, const std::string& contentDisposition)
{
    const std::string dispositionWord = contentDisposition.substr(0, contentDisposition.find(';'));
    const bool attachment =
        SameText(dispositionWord, "attachment") || UpperCase(contentType).find("NAME") != std::string::npos;
    if (!attachment) {
        SetPartKind(TLwPartKind::pkText);
        return;
    }
    SetPartKind(TLwPartKind::pkAttachment);
    std::string name = HeaderParameter(contentDisposition, "filename");
    if (name.empty()) name = HeaderParameter(contentType, "name");
    if (!name.empty()) SetFilename(DecodeHeaderWords(name));
}

std::string_view TLwMessageDecoderMIME::NextBodyLine()
{
    if (FHasPendingLine) {
        FHasPendingLine = false;
        FLineBuffer = std::move(FPendingLine);
        return FLineBuffer;
    }
    return ReadSourceLineView();
}

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderMIME::ReadPartBody(TStream& destination, bool& messageEnded)
{
    messageEnded = false;
    const std::string encoding =
        Trim(FWholeBodyEncoded ? Owner().ContentTransferEncoding() : HeaderValue("Content-Transfer-Encoding"));
    std::unique_ptr<TLwDecoder> coder;
    const bool base64 = SameText(encoding, "base64");
    if (base64) {
        coder = std::make_unique<TLwDecoderMIME>();
    } else if (SameText(encoding, "quoted-printable")) {
        coder = std::make_unique<TLwDecoderQuotedPrintable>();
    }
    for (;;) {
        std::string_view line = NextBodyLine();
        if (line == ".") {
            messageEnded = true;
            return nullptr;
        }
        if (!FActiveBoundary.empty()) {
            if (IsDelimiter(line, FActiveBoundary)) return std::make_unique<TLwMessageDecoderMIME>(Owner());
            if (IsClosingDelimiter(line, FActiveBoundary)) {
                Owner().BoundaryStack().PopBoundary();
                return nullptr;
            }
        }
        // POP3 dot-stuffing: a leading dot is removed from every body line,
        // encoded or not (a coder would otherwise decode the stuffed dot).
        if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        if (base64) {
            if (!line.empty()) coder->DecodeToStream(line, destination);
        } else if (coder) {
            FLineBuffer.assign(line);  // line may point into FLineBuffer: assign copes with that
            FLineBuffer += "\r\n";
            coder->DecodeToStream(FLineBuffer, destination);
        } else {
            destination.WriteString(line);
            destination.WriteString("\r\n");
        }
    }
}

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderInfoMIME::DetectStart(TLwMessage& message,
                                                                          const std::string& line) const
{
    const std::string boundary = message.BoundaryStack().CurrentBoundary();
    if (!boundary.empty() && IsDelimiter(line, boundary)) return std::make_unique<TLwMessageDecoderMIME>(message);
    const std::string& encoding = message.ContentTransferEncoding();
    if ((SameText(encoding, "base64") || SameText(encoding, "quoted-printable")) && !IsMultipart(message)) {
        return std::make_unique<TLwMessageDecoderMIME>(message, line);
    }
    return nullptr;
}

// --- encoder ---

void TLwMessageEncoderMIME::Encode(TStream& source, TStream& destination)
{
    source.SetPosition(0);
    TLwEncoderMIME encoder;
    const std::int64_t size = source.Size();
    for (std::int64_t offset = 0; offset < size; offset += kBase64LineBytes) {
        const std::int64_t count = size - offset > kBase64LineBytes ? kBase64LineBytes : TLwEncoder::kNoLimit;
        destination.WriteString(encoder.Encode(source, count) + "\r\n");
    }
}

TLwMessageEncoderInfoMIME::TLwMessageEncoderInfoMIME()
    : TLwMessageEncoderInfo(&CreateMessageEncoder<TLwMessageEncoderMIME>)
{
}

void TLwMessageEncoderInfoMIME::PrepareMessageHeaders(TLwMessage& message) const
{
    const TLwMessageParts& parts = message.Parts();
    if (parts.NumRelatedParts() > 0) {
        message.SetContentType(std::string("multipart/related; type=\"multipart/alternative\"; boundary=\"") +
                               MIMEBoundaryRelated + "\"");
    } else if (parts.NumAttachments() > 0) {
        message.SetContentType(std::string("multipart/mixed; boundary=\"") + MIMEBoundaryMixed + "\"");
    } else if (parts.NumTextParts() > 0) {
        message.SetContentType(std::string("multipart/alternative; boundary=\"") + MIMEBoundaryMixed + "\"");
    }
}

}  // namespace lw
