#include "coders/LwMessageCoderMIME.h"

#include <algorithm>
#include <map>

#include "coders/LwCoderMIME.h"
#include "coders/LwCoderQuotedPrintable.h"
#include "message/LwCoderHeader.h"
#include "message/LwHeaderList.h"
#include "message/LwMessageClient.h"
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

std::string_view TrimRightView(std::string_view s)
{
    while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimView(std::string_view s)
{
    s = TrimRightView(s);
    while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    return s;
}

// A line of base64 on its own: alphabet characters in groups of four, fill
// (at most two "=") only at its end.
bool IsBase64Line(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t data = text.size();
    while (data + 2 > text.size() && text[data - 1] == '=') --data;
    return text.substr(0, data).find_first_not_of(kBase64Alphabet) == std::string_view::npos;
}

// A delimiter line may carry white space after it (RFC 2046 section 5.1.1).
std::string_view WithoutTrailingBlanks(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// Boundaries compare case-sensitively (RFC 2046 section 5.1.1).
bool IsDelimiter(std::string_view line, std::string_view boundary)
{
    line = WithoutTrailingBlanks(line);
    return line.size() == boundary.size() + 2 && line.substr(0, 2) == "--" && line.substr(2) == boundary;
}

bool IsClosingDelimiter(std::string_view line, std::string_view boundary)
{
    line = WithoutTrailingBlanks(line);
    return line.size() == boundary.size() + 4 && IsDelimiter(line.substr(0, line.size() - 2), boundary) &&
           line.substr(line.size() - 2) == "--";
}

// Where a line stands among the boundaries open while a message is read: the
// delimiter (or closing delimiter) of the boundary at Level (0 = outermost),
// or neither (Level -1). An enclosing boundary ends the parts inside it too, so
// an inner multipart that is never closed does not swallow the rest.
struct TDelimiterMatch {
    int Level = -1;
    bool Closing = false;
};

TDelimiterMatch MatchOpenBoundary(const TLwMIMEBoundary& stack, std::string_view line)
{
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return {};
    for (int level = stack.Count() - 1; level >= 0; --level) {
        const std::string& boundary = stack.Item(level);
        if (IsDelimiter(line, boundary)) return {level, false};
        if (IsClosingDelimiter(line, boundary)) return {level, true};
    }
    return {};
}

// Closes the boundaries the match leaves behind: inner ones that were never
// closed, and the matched one itself when its closing delimiter came.
void SettleBoundaries(TLwMessage& message, const TDelimiterMatch& match)
{
    TLwMIMEBoundary& stack = message.BoundaryStack();
    const int keep = match.Closing ? match.Level : match.Level + 1;
    if (stack.Count() > match.Level + 1) {
        message.DebugNote(Format("An inner multipart was not closed before its enclosing boundary \"%s\"",
                                 stack.Item(match.Level).c_str()));
    }
    while (stack.Count() > keep) stack.PopBoundary();
}

bool IsMultipart(TLwMessage& message)
{
    return StartsText("multipart/", TrimLeft(message.ContentType()));
}

// A message whose whole body is one enclosed message (a forward sent as is).
bool EnclosesMessage(TLwMessage& message)
{
    return SameText(MediaType(message.ContentType()), "message/rfc822");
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

std::string MediaType(std::string_view contentType)
{
    return LowerCase(Trim(contentType.substr(0, contentType.find(';'))));
}

bool HeaderBlockShowsAttachment(std::string_view contentType, std::string_view contentDisposition)
{
    const std::string type = MediaType(contentType);
    // A forwarded message as the whole body is listed as an attachment of its own.
    if (type == "multipart/mixed" || type == "multipart/report" || type == "message/rfc822") return true;
    if (StartsText("multipart/", type)) return false;
    return SameText(Trim(contentDisposition.substr(0, contentDisposition.find(';'))), "attachment") ||
           !HeaderParameter(contentType, "name").empty() || !HeaderParameter(contentDisposition, "filename").empty();
}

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

namespace {

// What a forwarded message is saved as when it has no subject.
constexpr std::string_view kForwardedMessageName = "message";
// How much of a forwarded message is kept to find its Subject.
constexpr std::size_t kForwardedHeaderCapture = 64 * 1024;
// Trailing blanks of a quoted-printable line cut by the line limit that are held
// back for the next piece (beyond this they are written as they stand).
constexpr std::size_t kMaxQuotedPrintableCarry = 256;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// "Name: value" or "Name:value" as a "Name=value" entry; a line without a
// colon is kept as it stands.
std::string HeaderEntry(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::string(line);
    return TrimRight(line.substr(0, colon)) + "=" + TrimLeft(line.substr(colon + 1));
}

// The decoded bytes of one part body: lines (or pieces of over-long lines) go
// in, decoded bytes go to the destination. base64 is decoded leniently, as one
// stream across lines.
class TBodyDecoder {
public:
    TBodyDecoder(std::string_view encoding, TStream& destination) : FDestination(destination)
    {
        if (SameText(encoding, "base64")) {
            FKind = TKind::base64;
        } else if (SameText(encoding, "quoted-printable")) {
            FKind = TKind::quotedPrintable;
        }
    }

    // A line, or a piece of one when lineEnds is false; firstPiece is true for
    // a line's first piece.
    void Add(std::string_view piece, bool firstPiece, bool lineEnds)
    {
        // The line break before this line is part of the data: a delimiter did not follow it.
        if (firstPiece && FLineBreakPending) {
            FDestination.WriteString("\r\n");
            FLineBreakPending = false;
        }
        switch (FKind) {
            case TKind::none:
                FDestination.WriteString(piece);
                FLineBreakPending = lineEnds;
                break;
            case TKind::base64:
                AddBase64(piece, firstPiece);
                break;
            case TKind::quotedPrintable:
                AddQuotedPrintable(piece, lineEnds);
                break;
        }
    }

    // Ends the body. The line break before a delimiter belongs to the delimiter
    // (RFC 2046 section 5.1.1), so it is dropped when atDelimiter; the line break
    // before the end of the message is data. Repairs are noted in the debug log.
    void Finish(TLwMessage& owner, bool atDelimiter)
    {
        if (FKind == TKind::quotedPrintable && !FCarry.empty()) {
            FQuotedPrintable.DecodeToStream(FCarry, FDestination);
            FCarry.clear();
        }
        if (FLineBreakPending && !atDelimiter) FDestination.WriteString("\r\n");
        FLineBreakPending = false;
        if (FKind != TKind::base64) return;
        FBase64.Finish();
        if (FBase64.Repaired()) {
            owner.DebugNote(
                Format("Damaged base64 decoded leniently: %zu stray characters skipped, %zu "
                       "characters of an incomplete last group dropped",
                       FBase64.SkippedChars(), FBase64.DroppedChars()));
        }
        if (FIgnoredAfterEnd > 0) {
            owner.DebugNote(Format("Text after the end of base64 data not decoded: %zu characters", FIgnoredAfterEnd));
        }
    }

private:
    enum class TKind { none, base64, quotedPrintable };

    // base64 data ends with its fill ("="). Lines that follow it are decoded only
    // while they look like base64 lines of their own (some mailers join encoded
    // pieces); text appended after the data (a list footer, a gateway's notice)
    // ends it and is not decoded into junk.
    void AddBase64(std::string_view piece, bool firstPiece)
    {
        if (FBase64Ended) {
            FIgnoredAfterEnd += piece.size();
            return;
        }
        const std::string_view text = TrimView(piece);
        if (FAfterFill && firstPiece && !text.empty()) {
            if (!IsBase64Line(text)) {
                FBase64Ended = true;
                FIgnoredAfterEnd += piece.size();
                return;
            }
        }
        FBase64.DecodeToStream(piece, FDestination);
        if (!text.empty()) FAfterFill = text.back() == '=';
    }

    // The quoted-printable coder reads a line with its CR LF. A piece of a longer
    // line is decoded up to a point where no escape, soft break or trailing
    // white space can straddle the cut; the rest waits for the next piece.
    void AddQuotedPrintable(std::string_view piece, bool lineEnds)
    {
        FCarry.append(piece);
        if (lineEnds) {
            // A line that ends in "=" (blanks after it aside) continues in the next
            // one; any other line ends with a line break of the data.
            const std::string_view trimmed = TrimRightView(FCarry);
            FLineBreakPending = trimmed.empty() || trimmed.back() != '=';
            FQuotedPrintable.DecodeToStream(FCarry, FDestination);
            FCarry.clear();
            return;
        }
        std::size_t cut = FCarry.size();
        for (bool moved = true; moved;) {
            moved = false;
            while (cut > 0 && IsBlank(FCarry[cut - 1])) --cut, moved = true;
            for (std::size_t back = 1; back <= 2 && back <= cut; ++back) {
                if (FCarry[cut - back] == '=') {
                    cut -= back;
                    moved = true;
                    break;
                }
            }
        }
        if (cut == 0) {
            // Only blanks (and perhaps an escape) so far: blanks that more text
            // follows stand for themselves.
            const std::size_t firstOther = FCarry.find_first_not_of(" \t");
            const std::size_t blanks = firstOther == std::string::npos ? FCarry.size() : firstOther;
            if (blanks > kMaxQuotedPrintableCarry) {
                FDestination.WriteString(std::string_view(FCarry).substr(0, blanks - kMaxQuotedPrintableCarry));
                FCarry.erase(0, blanks - kMaxQuotedPrintableCarry);
            }
            return;
        }
        FQuotedPrintable.DecodeToStream(std::string_view(FCarry).substr(0, cut), FDestination);
        FCarry.erase(0, cut);
    }

    TStream& FDestination;
    TKind FKind = TKind::none;
    bool FLineBreakPending = false;  // the last line's break, written when more data follows
    bool FAfterFill = false;         // the last base64 line ended in fill
    bool FBase64Ended = false;
    std::size_t FIgnoredAfterEnd = 0;
    TLwDecoderMIMELenient FBase64;
    TLwDecoderQuotedPrintable FQuotedPrintable;
    std::string FCarry;  // quoted-printable text held back for the next piece
};

// Passes everything on to another stream and keeps the first bytes up to the
// end of the header block they begin with: the header of a forwarded message.
class THeaderCaptureStream : public TStream {
public:
    explicit THeaderCaptureStream(TStream& target) : FTarget(target) {}

    std::size_t Read(void* /*buffer*/, std::size_t /*count*/) override
    {
        throw EStreamError("The stream can only be written.");
    }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        if (!FComplete) {
            const std::size_t searchFrom = FHead.size() > 3 ? FHead.size() - 3 : 0;
            FHead.append(static_cast<const char*>(buffer), std::min(count, kForwardedHeaderCapture - FHead.size()));
            FComplete =
                FHead.find("\r\n\r\n", searchFrom) != std::string::npos || FHead.size() >= kForwardedHeaderCapture;
        }
        FTarget.WriteBuffer(buffer, count);
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FTarget.Seek(offset, origin); }
    void SetSize(std::int64_t newSize) override { FTarget.SetSize(newSize); }

    // The Subject of the captured header, encoded words decoded; empty when none.
    [[nodiscard]] std::string Subject(const std::string& charset) const
    {
        TLwHeaderList header;
        TStringList lines;
        lines.SetText(std::string_view(FHead).substr(0, FHead.find("\r\n\r\n")));
        header.AddStrings(lines);
        return DecodeHeaderWords(RawHeaderTextToUtf8(header.GetField("Subject"), charset));
    }

private:
    TStream& FTarget;
    std::string FHead;
    bool FComplete = false;
};

// What a message/external-body refers to: its URL, else its file name (with
// the site or server when given), else its access type.
std::string ExternalBodyTarget(const std::string& contentType)
{
    std::string url = HeaderParameter(contentType, "url");
    // A long URL may be folded over blanks, which are not part of it (RFC 2017).
    std::erase_if(url, [](char c) { return c == ' ' || c == '\t'; });
    if (!url.empty()) return url;
    std::string target = HeaderParameter(contentType, "name");
    const std::string site = HeaderParameter(contentType, "site");
    const std::string server = HeaderParameter(contentType, "server");
    if (!target.empty() && !site.empty()) target += " on " + site;
    if (target.empty() && !server.empty()) target = "a message from " + server;
    if (target.empty()) target = HeaderParameter(contentType, "access-type");
    return target.empty() ? std::string("external data") : target;
}

// A file name for a part that names none, made from its type and its number
// in the message: "part3.pdf", "invite.ics", "delivery-status.txt", "image1.png".
std::string NameFromMediaType(const std::string& mediaType, int number)
{
    static const std::map<std::string, std::string> kNamed = {
        {"text/calendar", "invite.ics"},
        {"application/ics", "invite.ics"},
        {"message/delivery-status", "delivery-status.txt"},
        {"message/disposition-notification", "disposition-notification.txt"},
        {"text/rfc822-headers", "rfc822-headers.txt"},
        {"text/vcard", "contact.vcf"},
        {"text/x-vcard", "contact.vcf"},
    };
    static const std::map<std::string, std::string> kExtensions = {
        {"application/pdf", "pdf"},
        {"application/zip", "zip"},
        {"application/octet-stream", "bin"},
        {"application/ms-tnef", "dat"},
        {"application/pgp-signature", "asc"},
        {"application/pkcs7-signature", "p7s"},
        {"application/x-pkcs7-signature", "p7s"},
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"text/x-diff", "diff"},
        {"text/x-patch", "patch"},
        {"text/csv", "csv"},
        {"text/plain", "txt"},
        {"text/html", "html"},
        {"text/enriched", "txt"},
        {"text/richtext", "txt"},
        {"text/markdown", "md"},
    };
    if (const auto named = kNamed.find(mediaType); named != kNamed.end()) return named->second;
    const std::size_t slash = mediaType.find('/');
    std::string extension;
    if (const auto known = kExtensions.find(mediaType); known != kExtensions.end()) {
        extension = known->second;
    } else if (slash != std::string::npos) {
        // The subtype when it is a plain word ("image/webp" gives "webp").
        extension = mediaType.substr(slash + 1);
        if (extension.empty() || extension.size() > 8 ||
            extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
            extension = StartsText("text/", mediaType) ? "txt" : "bin";
        }
    } else {
        extension = "bin";
    }
    const std::string stem = StartsText("image/", mediaType) ? "image" : "part";
    return stem + std::to_string(number) + "." + extension;
}
}  // namespace

TLwMessageDecoderMIME::TLwMessageDecoderMIME(TLwMessage& owner) : TLwMessageDecoder(owner)
{
    FActiveBoundary = owner.BoundaryStack().CurrentBoundary();
    // A multipart body always has part headers, whatever its top-level
    // transfer encoding says (only 7bit, 8bit and binary are allowed there).
    const std::string& encoding = owner.ContentTransferEncoding();
    FWholeBodyEncoded =
        (!encoding.empty() && !SameText(encoding, "7bit") && !IsMultipart(owner)) || EnclosesMessage(owner);
}

TLwMessageDecoderMIME::TLwMessageDecoderMIME(TLwMessage& owner, std::string line) : TLwMessageDecoderMIME(owner)
{
    FPendingLine = std::move(line);
    FHasPendingLine = true;
}

void TLwMessageDecoderMIME::ReadPartHeader()
{
    TStringList& values = HeaderValues();
    if (FWholeBodyEncoded) {
        // The message's own fields describe its only part.
        const TLwMessage& m = Owner();
        for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"Content-Type", m.ContentType()},
                                          {"Content-Transfer-Encoding", m.ContentTransferEncoding()},
                                          {"Content-Disposition", m.ContentDisposition()}}) {
            if (!value.empty()) values.Add(std::string(name) + "=" + value);
        }
        DecideKindAndName(m.ContentType(), m.ContentDisposition());
        return;
    }
    // The field being read is joined in place and added when the next one
    // begins, so a long folded field takes time linear in its length.
    std::string field;
    bool haveField = false;
    const auto addField = [&] {
        if (haveField) values.Add(HeaderEntry(field));
        field.clear();
        haveField = false;
    };
    for (;;) {
        std::string line = ReadSourceHeaderLine();
        if (line == ".") {
            SetPartKind(TLwPartKind::pkUnknown);  // the message ended inside the part header
            return;
        }
        if (line.empty()) break;
        if ((line[0] == ' ' || line[0] == '\t') && haveField) {
            if (field.size() < kMaxHeaderLineLength) {
                field += ' ';
                field.append(line, 1, kMaxHeaderLineLength - field.size());
            }
            continue;
        }
        addField();
        field = (line[0] == ' ' || line[0] == '\t') ? line.substr(1) : std::move(line);
        haveField = true;
    }
    addField();
    if (HeaderValue("Content-Type").empty() && EnclosingMediaType() == "multipart/digest") {
        // The parts of a digest are messages unless they say otherwise (RFC 2046 section 5.1.5).
        values.Add("Content-Type=message/rfc822");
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
    std::string name = HeaderParameter(contentDisposition, "filename");
    // A forwarded message, and a part that names a file (even one shown inline,
    // such as a photo), are attachments: the reader shows text parts only.
    FForwardedMessage = SameText(MediaType(contentType), "message/rfc822");
    // Only plain text and HTML are shown as the message's text; every other
    // leaf (a PDF without a name, an invite, a delivery report) is listed.
    const std::string type = MediaType(contentType);
    const bool shownAsText =
        type.empty() || type == "text/plain" || type == "text/html" || StartsText("multipart/", type);
    const bool attachment = SameText(dispositionWord, "attachment") || !HeaderParameter(contentType, "name").empty() ||
                            !name.empty() || FForwardedMessage || !shownAsText;
    if (!attachment) {
        SetPartKind(TLwPartKind::pkText);
        return;
    }
    SetPartKind(TLwPartKind::pkAttachment);
    if (name.empty()) name = HeaderParameter(contentType, "name");
    if (SameText(type, "message/external-body")) {
        // Only a reference travels: its name says what it refers to, and saving
        // it writes the reference's own text, never a file under the data's name.
        SetFilename("reference to " + ExternalBodyTarget(contentType) + ".txt");
        FForwardedMessage = false;
    } else if (!name.empty()) {
        SetFilename(DecodeHeaderWords(RawHeaderTextToUtf8(name, Owner().CharSet())));
        FForwardedMessage = false;  // it has a name of its own
    } else if (!FForwardedMessage) {
        SetFilename(NameFromMediaType(MediaType(contentType), Owner().Parts().Count() + 1));
    }
}

std::string TLwMessageDecoderMIME::EnclosingMediaType() const
{
    if (FActiveBoundary.empty()) return {};
    const TLwMessage& m = Owner();
    if (TLwMIMEBoundary::BoundaryFromContentType(m.ContentType()) == FActiveBoundary) return MediaType(m.ContentType());
    for (int i = m.Parts().Count() - 1; i >= 0; --i) {
        const TLwMessagePart& part = m.Parts()[i];
        if (IsMultipartContainer(part) &&
            TLwMIMEBoundary::BoundaryFromContentType(part.ContentType()) == FActiveBoundary)
            return MediaType(part.ContentType());
    }
    return {};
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
    if (!FForwardedMessage) return ReadBodyInto(destination, messageEnded);
    THeaderCaptureStream capture(destination);
    std::unique_ptr<TLwMessageDecoder> next = ReadBodyInto(capture, messageEnded);
    const std::string subject = Trim(capture.Subject(Owner().CharSet()));
    // The whole subject names the file: a "/" in it must not cut the name.
    std::string name = subject.empty() ? std::string(kForwardedMessageName) : subject;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    SetFilename(name + ".eml");
    return next;
}

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderMIME::ReadBodyInto(TStream& destination, bool& messageEnded)
{
    messageEnded = false;
    const std::string encoding =
        Trim(FWholeBodyEncoded ? Owner().ContentTransferEncoding() : HeaderValue("Content-Transfer-Encoding"));
    TBodyDecoder body(encoding, destination);
    // Pieces of a line over the connection's limit follow its first piece; only
    // a whole line can be a delimiter or the end of the message.
    bool insideLine = false;
    for (;;) {
        std::string_view line = NextBodyLine();
        const bool lineEnds = !SourceLineContinues();
        if (!insideLine) {
            if (line == "." && lineEnds) {
                body.Finish(Owner(), false);
                messageEnded = true;
                return nullptr;
            }
            if (lineEnds) {
                const TDelimiterMatch match = MatchOpenBoundary(Owner().BoundaryStack(), line);
                if (match.Level >= 0) {
                    body.Finish(Owner(), true);
                    SettleBoundaries(Owner(), match);
                    if (match.Closing) return nullptr;
                    return std::make_unique<TLwMessageDecoderMIME>(Owner());
                }
            }
            // POP3 dot-stuffing: a leading dot is removed from every body line,
            // encoded or not (a coder would otherwise decode the stuffed dot).
            if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        }
        body.Add(line, !insideLine, lineEnds);
        insideLine = !lineEnds;
    }
}

std::unique_ptr<TLwMessageDecoder> TLwMessageDecoderInfoMIME::DetectStart(TLwMessage& message, const std::string& line,
                                                                          const TLwNextLinePeek& /*nextLine*/) const
{
    const TDelimiterMatch match = MatchOpenBoundary(message.BoundaryStack(), line);
    if (match.Level >= 0) {
        SettleBoundaries(message, match);
        if (!match.Closing) return std::make_unique<TLwMessageDecoderMIME>(message);
    }
    const std::string encoding = Trim(message.ContentTransferEncoding());
    const bool wholeBodyEncoded =
        (SameText(encoding, "base64") || SameText(encoding, "quoted-printable")) && !IsMultipart(message);
    if (wholeBodyEncoded || (EnclosesMessage(message) && message.BoundaryStack().Count() == 0)) {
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
