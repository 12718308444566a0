#include "message/LwMessageBody.h"

#include "coders/LwMessageCoderMIME.h"
#include "message/LwMessage.h"
#include "message/LwTextRendering.h"
#include "rtl/LwCharset.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "zel/ZelMiscellaneous.h"

namespace lw {

namespace {

// What one part (or one multipart) contributes to the displayed body.
struct TPiece {
    std::string Text;
    std::string Html;
    bool HasText = false;    // a text part or an image's place was rendered
    bool FromPlain = false;  // some of Text came from a plain text part
    bool HasHtml = false;    // some of Html came from an HTML part
};

// The lines as one text, separated (not ended) by line feeds.
std::string JoinLines(const TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

bool IsHtmlType(const std::string& mediaType)
{
    return mediaType == "text/html";
}

// Plain text (format=flowed reflowed) as a piece of both pages.
TPiece PlainPiece(const std::string& text)
{
    TPiece piece;
    piece.Text = text;
    piece.Html = "<pre>" + HtmlEscape(text) + "</pre>";
    piece.HasText = true;
    piece.FromPlain = true;
    return piece;
}

TPiece HtmlPiece(const std::string& utf8Html)
{
    TPiece piece;
    piece.Text = HtmlToText(utf8Html);
    piece.Html = utf8Html;
    piece.HasText = true;
    piece.HasHtml = true;
    return piece;
}

// Text lines of the given type and charset as a piece: HTML as HTML, every
// other text as plain text.
TPiece TextPiece(const TStringList& lines, const std::string& contentType, const std::string& charset)
{
    if (IsHtmlType(MediaType(contentType))) {
        const std::string html = JoinLines(lines);
        return HtmlPiece(TextToUtf8ForDisplay(html, charset.empty() ? HtmlMetaCharset(html) : charset));
    }
    const std::string text =
        IsFlowedContentType(contentType) ? UnflowText(lines, IsDelSpContentType(contentType)) : JoinLines(lines);
    return PlainPiece(TextToUtf8ForDisplay(text, charset));
}

// Appends a piece of a multipart/mixed after the pieces before it.
void Append(TPiece& whole, TPiece piece)
{
    if (!piece.HasText && !piece.HasHtml) return;
    if (!whole.Text.empty() && !piece.Text.empty()) whole.Text += whole.Text.back() == '\n' ? "\n" : "\n\n";
    whole.Text += piece.Text;
    whole.Html += piece.Html;
    whole.HasText = whole.HasText || piece.HasText;
    whole.FromPlain = whole.FromPlain || piece.FromPlain;
    whole.HasHtml = whole.HasHtml || piece.HasHtml;
}

class TBodyBuilder {
public:
    explicit TBodyBuilder(const TLwMessage& message)
        : FMessage(message), FParts(message.Parts()), FParents(PartParents(message.Parts()))
    {
    }

    [[nodiscard]] TLwDisplayedBody Build()
    {
        const std::string type = MediaType(FMessage.ContentType());
        TPiece whole;
        if (StartsText("multipart/", type) && FParts.Count() > 0) {
            whole = RenderMultipart(-1, type);
        } else {
            // A single-part message: its own body (beside the UU blocks read out of it) and its parts.
            if (!FMessage.Body().Empty() || FParts.Count() == 0) {
                // A multipart without a boundary has no parts: its body is shown as text.
                if (type.empty() || StartsText("text/", type) || StartsText("multipart/", type))
                    Append(whole, TextPiece(FMessage.Body(), FMessage.ContentType(), FMessage.CharSet()));
            }
            if (const TLwAttachment* shown = TextAttachmentShownAsBody()) {
                Append(whole, TextOfAttachment(*shown));
            } else {
                Append(whole, RenderMultipart(-1, "multipart/mixed"));
            }
        }
        TLwDisplayedBody body;
        body.Text = std::move(whole.Text);
        body.HasText = whole.HasText;
        body.TextHasPlain = whole.FromPlain;
        if (whole.HasHtml) body.Html = std::move(whole.Html);
        for (int i = 0; i < FParts.Count(); ++i)
            if (dynamic_cast<const TLwAttachment*>(&FParts[i]) != nullptr) body.Listed.push_back(i);
        return body;
    }

private:
    // The one part of a single-part message when it is text of another type
    // (a named CSV, an invite): it is shown as text and listed too.
    [[nodiscard]] const TLwAttachment* TextAttachmentShownAsBody() const
    {
        if (FParts.Count() != 1 || !FMessage.Body().Empty()) return nullptr;
        const auto* attachment = dynamic_cast<const TLwAttachment*>(&FParts[0]);
        if (attachment == nullptr || !StartsText("text/", MediaType(attachment->ContentType()))) return nullptr;
        return attachment;
    }

    [[nodiscard]] static TPiece TextOfAttachment(const TLwAttachment& attachment)
    {
        try {
            TFileStream file(attachment.StoredPath(), TFileMode::fmOpenRead);
            if (file.Size() > kMaxShownAttachmentText) return {};
            TStringList lines;
            lines.SetText(file.ReadRemaining());
            return TextPiece(lines, attachment.ContentType(), CharSetFromContentType(attachment.ContentType()));
        } catch (const EStreamError&) {
            return {};  // the file is gone: it is still listed
        }
    }

    [[nodiscard]] TPiece RenderMultipart(int container, const std::string& type)
    {
        std::vector<TPiece> children;
        for (int i = container + 1; i < FParts.Count(); ++i)
            if (FParents[static_cast<std::size_t>(i)] == container) children.push_back(RenderPart(i));
        TPiece whole;
        if (type == "multipart/alternative") {
            // The text page takes the last plain version (else the last one with
            // text), the HTML page the last HTML version.
            const TPiece* text = nullptr;
            const TPiece* html = nullptr;
            for (const TPiece& child : children) {
                if (child.FromPlain || (child.HasText && (text == nullptr || !text->FromPlain))) text = &child;
                if (child.HasHtml) html = &child;
            }
            if (text != nullptr) {
                whole.Text = text->Text;
                whole.HasText = true;
                whole.FromPlain = text->FromPlain;
                whole.Html = text->Html;
            }
            if (html != nullptr) {
                whole.Html = html->Html;
                whole.HasHtml = true;
            }
        } else if (type == "multipart/related") {
            // The root (the first part) is the body; the others are its resources.
            if (!children.empty()) whole = std::move(children.front());
        } else {
            for (TPiece& child : children) Append(whole, std::move(child));
        }
        return whole;
    }

    [[nodiscard]] TPiece RenderPart(int index)
    {
        const TLwMessagePart& part = FParts[index];
        if (IsMultipartContainer(part)) return RenderMultipart(index, MediaType(part.ContentType()));
        if (const auto* text = dynamic_cast<const TLwText*>(&part))
            return TextPiece(text->Body(), text->ContentType(), CharSetFromContentType(text->ContentType()));
        const auto& attachment = dynamic_cast<const TLwAttachment&>(part);
        if (!StartsText("image/", MediaType(attachment.ContentType())) ||
            SameText(MediaType(attachment.ContentDisposition()), "attachment")) {
            return {};
        }
        // An inline image between texts: its place is marked.
        TPiece piece;
        piece.Text = "[image: " + attachment.Filename() + "]";
        piece.Html = "<p>" + HtmlEscape(piece.Text) + "</p>";
        piece.HasText = true;
        return piece;
    }

    const TLwMessage& FMessage;
    const TLwMessageParts& FParts;
    std::vector<int> FParents;
};

}  // namespace

TLwDisplayedBody BuildDisplayedBody(const TLwMessage& message)
{
    return TBodyBuilder(message).Build();
}

}  // namespace lw
