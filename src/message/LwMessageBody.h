// What a message shows: the displayed body built from its parts and the list
// of parts that are not shown inline. One routine serves the viewer and the
// command-line companion, so both show the same text.
//
// The body: every inline text part in message order (a multipart/mixed of
// text, image, text shows both texts, the image's place marked); within a
// multipart/alternative the best version of that alternative (plain text for
// the text page, HTML for the HTML page); within a multipart/related its root.
// A message that is one text part of another type (text/csv, text/calendar)
// shows as text. Attachments are listed, never dropped, whatever their place.
#pragma once

#include <string>
#include <vector>

namespace lw {

class TLwMessage;

struct TLwDisplayedBody {
    // The readable text: UTF-8, LF line ends; HTML parts rendered as text.
    std::string Text;
    // True when some text part (or an image's place) was rendered into Text.
    bool HasText = false;
    // True when some of Text came from a plain text part (not from HTML alone).
    bool TextHasPlain = false;
    // The HTML page: UTF-8; plain parts beside HTML ones as <pre> blocks.
    // Empty when the message has no HTML part.
    std::string Html;
    // Indexes into the message's Parts of the parts listed as attachments, in order.
    std::vector<int> Listed;
};

// Attachment files larger than this are not read to show a single-part text message.
inline constexpr long long kMaxShownAttachmentText = 4 * 1024 * 1024;

[[nodiscard]] TLwDisplayedBody BuildDisplayedBody(const TLwMessage& message);

}  // namespace lw
