// Message text made readable as plain text: HTML rendered to text (for showing
// HTML mail without rendering it), and format=flowed text (RFC 3676) reflowed.
// Both work on UTF-8 or any ASCII-compatible text and take time linear in the
// input; nothing in the input is run or fetched.
#pragma once

#include <string>
#include <string_view>

namespace lw {

class TStringList;

// A readable text rendering of an HTML document: tags removed, the contents of
// head, script and style dropped, character references decoded (to UTF-8),
// white space collapsed outside pre, block elements (p, div, br, li, tr, h1...)
// as line breaks, list items with a bullet, and a link as its text followed by
// its address in angle brackets (once, when the text is the address itself).
// Lines end with LF; at most one empty line in a row.
[[nodiscard]] std::string HtmlToText(std::string_view html);

// The charset an HTML document names in a meta tag (<meta charset="x"> or
// <meta http-equiv="Content-Type" content="text/html; charset=x">) that starts
// within its first 1024 bytes; empty when there is none.
[[nodiscard]] std::string HtmlMetaCharset(std::string_view html);

// True when a Content-Type value says format=flowed (any letter case).
[[nodiscard]] bool IsFlowedContentType(std::string_view contentType);
// True when a Content-Type value says delsp=yes.
[[nodiscard]] bool IsDelSpContentType(std::string_view contentType);

// Lines of format=flowed text joined into paragraphs: a line that ends with a
// blank (other than the signature separator "-- ") goes on in the next line of
// the same quote depth; with delSp that blank is removed. Space-stuffing is
// undone; quoted paragraphs keep their depth as ">" marks followed by a blank.
// The result has one LF-separated line per paragraph.
[[nodiscard]] std::string UnflowText(const TStringList& lines, bool delSp);

}  // namespace lw
