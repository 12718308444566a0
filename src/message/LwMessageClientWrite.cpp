// The writing side of TLwMessageClient: a message in transmission form (CR LF
// line ends, dot-stuffed lines), written through the connection's WriteLine and
// Write. Saving a message to a file runs this over a stream transport.
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "coders/LwCoderQuotedPrintable.h"
#include "coders/LwMessageCoderMIME.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr const char* kMultipartPreamble = "This is a multi-part message in MIME format";

// The line as it goes on the wire: a line that begins with a dot gets one more.
[[nodiscard]] std::string Stuffed(const std::string& line)
{
    return (!line.empty() && line[0] == '.') ? "." + line : line;
}

// A header value without its name and filename parameters (plain, RFC 2231
// and continued forms): the writer adds its own, once.
[[nodiscard]] std::string WithoutNameParameters(const std::string& value)
{
    // The pieces between the semicolons outside quoted strings.
    std::vector<std::string> pieces(1);
    bool inQuote = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ';' && !inQuote) {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += c;
        if (c == '"') inQuote = !inQuote;
        if (c == '\\' && inQuote && i + 1 < value.size()) pieces.back() += value[++i];
    }
    std::string out = Trim(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string piece = Trim(pieces[i]);
        const std::string name = LowerCase(Trim(std::string_view(piece).substr(0, piece.find_first_of("=*"))));
        if (!piece.empty() && name != "name" && name != "filename") out += "; " + piece;
    }
    return out;
}

// A parameter value inside double quotes: quotes and backslashes escaped.
[[nodiscard]] std::string QuotedParameterText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// filename="name" for ASCII names, filename*=UTF-8''%XX... (RFC 2231) for others.
[[nodiscard]] std::string FilenameParameter(const std::string& name)
{
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (ascii) return "filename=\"" + QuotedParameterText(name) + "\"";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "filename*=UTF-8''";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

[[nodiscard]] std::string LinesAsText(const TStringList& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

void TLwMessageClient::WriteList(const TStringList& lines)
{
    for (const auto& line : lines) WriteLine(line);
}

namespace {

// While it lives, the files taken out of container parts are out of the
// message's parts: the writer writes the parts as they were received.
class TExtractedPartsAside {
public:
    explicit TExtractedPartsAside(TLwMessageParts& parts) : FParts(parts), FAside(parts.TakeExtracted()) {}
    ~TExtractedPartsAside() { FParts.PutBackExtracted(std::move(FAside)); }
    TExtractedPartsAside(const TExtractedPartsAside&) = delete;
    TExtractedPartsAside& operator=(const TExtractedPartsAside&) = delete;

private:
    TLwMessageParts& FParts;
    TLwMessageParts::TSetAside FAside;
};

}  // namespace

void TLwMessageClient::WriteMessage(TLwMessage& message, bool headersOnly)
{
    const TExtractedPartsAside aside(message.Parts());
    if (message.NoEncode) {
        WriteList(message.RawHeaders());
        WriteLine("");
        if (!headersOnly) WriteList(message.Body());
        return;
    }
    WriteHeaderBlock(message);
    WriteLine("");
    if (!headersOnly) WriteBody(message);
}

void TLwMessageClient::WriteHeaderBlock(TLwMessage& message)
{
    std::unique_ptr<TLwHeaderList> headers = message.BuildHeaderList();
    WriteList(*headers);
}

void TLwMessageClient::WriteBodyLines(TLwMessage& message)
{
    for (const auto& line : message.Body()) WriteLine(Stuffed(line));
}

void TLwMessageClient::WriteTextSection(TLwText& part)
{
    if (part.ContentType().empty()) part.SetContentType("text/plain");
    if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
    WriteLine("Content-Type: " + part.ContentType());
    WriteLine("Content-Transfer-Encoding: " + part.ContentTransfer());
    WriteList(part.ExtraHeaders());
    WriteLine("");
    // The line break after the text's last line belongs to the next delimiter.
    WriteTextContent(part, part.ContentTransfer());
}

void TLwMessageClient::WriteTextContent(const TLwText& part, const std::string& transfer)
{
    if (SameText(transfer, "quoted-printable")) {
        // The encoder escapes a dot that begins a line ("=2E"), so no encoded line
        // needs dot-stuffing and the part's text stays as it was read.
        for (const auto& line : part.Body()) Write(TLwEncoder::EncodeText<TLwEncoderQuotedPrintable>(line + "\r\n"));
    } else if (SameText(transfer, "base64")) {
        // Received as base64, written as base64 again: lines of 76 characters.
        TMemoryStream text(LinesAsText(part.Body()));
        TLwTCPStream wire(*this);
        TLwMessageEncoderMIME().Encode(text, wire);
    } else {
        // 7bit, 8bit, binary and anything unknown: the decoded lines as they are,
        // dot-stuffed like every other line in transmission form.
        for (const auto& line : part.Body()) WriteLine(Stuffed(line));
    }
}

void TLwMessageClient::WriteTextParts(TLwMessage& message, const std::string& boundary, bool emptyLineAfterEach)
{
    TLwMessageParts& parts = message.Parts();
    for (int i = 0; i < parts.Count(); ++i) {
        auto* text = dynamic_cast<TLwText*>(&parts[i]);
        if (!text) continue;
        WriteLine("--" + boundary);
        DoStatus(TLwStatus::hsStatusText, "Encoding text");
        WriteTextSection(*text);
        if (emptyLineAfterEach) WriteLine("");
    }
    WriteLine("--" + boundary + "--");
}

void TLwMessageClient::WriteAttachmentSection(TLwAttachment& attachment, bool isMime, const std::string& boundary)
{
    DoStatus(TLwStatus::hsStatusText, "Encoding attachment");
    if (isMime) {
        WriteLine("");
        WriteLine("--" + boundary);
    }
    WriteAttachmentPart(attachment, isMime);
}

void TLwMessageClient::WriteAttachmentPart(TLwAttachment& attachment, bool isMime)
{
    if (isMime) {
        if (attachment.ContentTransfer().empty()) attachment.SetContentTransfer("base64");
        if (attachment.ContentDisposition().empty()) attachment.SetContentDisposition("attachment");
        if (attachment.ContentType().empty()) attachment.SetContentType("application/octet-stream");
        // The stored bytes are written in base64 whatever the part came in, and
        // the header says so; the name parameters are written once, in their
        // RFC 2047 (name) and RFC 2231 (filename) forms when not ASCII.
        // A reference to data kept elsewhere keeps its type as received: its
        // name parameter is part of the reference, not the listed name.
        const std::string& name = attachment.Filename();
        if (SameText(MediaType(attachment.ContentType()), "message/external-body")) {
            WriteLine("Content-Type: " + attachment.ContentType());
        } else {
            WriteLine("Content-Type: " + WithoutNameParameters(attachment.ContentType()) + ";");
            WriteLine("        name=\"" +
                      QuotedParameterText(EncodeHeaderWords(name, "\"", 'B', TTransfer::bit8, "UTF-8")) + "\"");
        }
        WriteLine("Content-Transfer-Encoding: base64");
        WriteLine("Content-Disposition: " + WithoutNameParameters(attachment.ContentDisposition()) + ";");
        WriteLine("        " + FilenameParameter(name));
        WriteList(attachment.ExtraHeaders());
        WriteLine("");
    }
    {
        TLwTCPStream wire(*this);
        attachment.WriteEncodedTo(wire);
    }
    WriteLine("");
}

void TLwMessageClient::WriteSinglePartBody(const TLwMessagePart& part)
{
    if (const auto* text = dynamic_cast<const TLwText*>(&part)) {
        DoStatus(TLwStatus::hsStatusText, "Encoding text");
        WriteTextContent(*text, SinglePartTransfer(part));
    } else if (const auto* attachment = dynamic_cast<const TLwAttachment*>(&part)) {
        DoStatus(TLwStatus::hsStatusText, "Encoding attachment");
        TLwTCPStream wire(*this);
        attachment->WriteEncodedTo(wire);
    }
}

void TLwMessageClient::WriteNestedBody(TLwMessage& message, const std::string& boundary)
{
    WriteLine(kMultipartPreamble);
    WriteLine("");
    WriteSectionsOf(message, PartParents(message.Parts()), -1, boundary);
}

void TLwMessageClient::WriteSectionsOf(TLwMessage& message, const std::vector<int>& parents, int parent,
                                       const std::string& boundary)
{
    TLwMessageParts& parts = message.Parts();
    for (int i = parent + 1; i < parts.Count(); ++i) {
        if (parents[static_cast<std::size_t>(i)] != parent) continue;
        TLwMessagePart& part = parts[i];
        WriteLine("--" + boundary);
        if (IsMultipartContainer(part)) {
            // The nested multipart keeps its type and boundary as received.
            auto& container = dynamic_cast<TLwText&>(part);
            WriteLine("Content-Type: " + container.ContentType());
            WriteList(container.ExtraHeaders());
            WriteLine("");
            for (const auto& line : container.Body()) WriteLine(Stuffed(line));
            WriteSectionsOf(message, parents, i, HeaderParameter(container.ContentType(), "boundary"));
        } else if (auto* text = dynamic_cast<TLwText*>(&part)) {
            DoStatus(TLwStatus::hsStatusText, "Encoding text");
            WriteTextSection(*text);
        } else if (auto* attachment = dynamic_cast<TLwAttachment*>(&part)) {
            DoStatus(TLwStatus::hsStatusText, "Encoding attachment");
            WriteAttachmentPart(*attachment, true);
        }
    }
    WriteLine("--" + boundary + "--");
}

void TLwMessageClient::WriteBody(TLwMessage& message)
{
    const bool isMime = message.Encoding() == TLwMessageEncoding::meMIME;
    TLwWorkPeriod work(*this, TWorkMode::wmWrite);
    TLwMessageParts& parts = message.Parts();
    if (const TLwMessagePart* single = message.SinglePart()) {
        WriteSinglePartBody(*single);
        return;
    }
    // Parts read from a multipart keep the order and nesting they came in when the
    // fixed layout would regroup them (texts between attachments).
    bool receivedInMultipart = false;
    for (int i = 0; i < parts.Count(); ++i) receivedInMultipart = receivedInMultipart || !parts[i].Boundary.empty();
    const bool keepOrder = receivedInMultipart && parts.NumTextParts() > 1 && parts.NumAttachments() > 0;
    for (int i = 0; isMime && i < parts.Count(); ++i) {
        if (keepOrder || IsMultipartContainer(parts[i])) {
            WriteNestedBody(message, parts.NumRelatedParts() >= 1 ? MIMEBoundaryRelated : MIMEBoundaryMixed);
            return;
        }
    }

    if (parts.NumAttachments() == 0) {
        // Text parts are always written, also beside a non-empty Body (which is
        // then the received preamble): the header announces a multipart body.
        if (parts.NumTextParts() > 0) {
            WriteLine(kMultipartPreamble);
            WriteLine("");
            WriteTextParts(message, MIMEBoundaryMixed, false);
        } else {
            DoStatus(TLwStatus::hsStatusText, "Encoding text");
            WriteBodyLines(message);
        }
        return;
    }

    const std::string boundary = parts.NumRelatedParts() >= 1 ? MIMEBoundaryRelated : MIMEBoundaryMixed;
    // Attachments alone (no text part, no body text) get no empty text section.
    const bool bodyHasText = std::any_of(message.Body().begin(), message.Body().end(),
                                         [](const std::string& l) { return !Trim(l).empty(); });
    const bool textSection = parts.NumTextParts() > 0 || bodyHasText;
    if (isMime) {
        WriteLine(kMultipartPreamble);
        WriteLine("");
        if (textSection) WriteLine("--" + boundary);
    } else {
        WriteBodyLines(message);
        WriteLine("");
    }
    if (parts.NumTextParts() > 1) {
        WriteLine("Content-Type: multipart/alternative; ");
        WriteLine(std::string("        boundary=\"") + MIMEBoundaryAlternative + "\"");
        WriteLine("");
        WriteTextParts(message, MIMEBoundaryAlternative, true);
    } else if (isMime && parts.NumTextParts() == 1) {
        // The one text part is the message's text; Body is only the received preamble.
        for (int i = 0; i < parts.Count(); ++i) {
            if (auto* text = dynamic_cast<TLwText*>(&parts[i])) {
                DoStatus(TLwStatus::hsStatusText, "Encoding text");
                WriteTextSection(*text);
            }
        }
    } else if (isMime && textSection) {
        // The body keeps the charset the message declared for it.
        WriteLine(message.CharSet().empty() ? std::string("Content-Type: text/plain")
                                            : "Content-Type: text/plain; charset=\"" + message.CharSet() + "\"");
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine("");
        WriteBodyLines(message);
    }
    for (int i = 0; i < parts.Count(); ++i)
        if (auto* attachment = dynamic_cast<TLwAttachment*>(&parts[i]))
            WriteAttachmentSection(*attachment, isMime, boundary);
    if (isMime) WriteLine("--" + boundary + "--");
}

}  // namespace lw
