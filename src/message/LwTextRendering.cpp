/*
 * Renders HTML as plain text, rejoins format=flowed lines into paragraphs, and reads the
 * content-type parameters and the meta charset that tell how a body is to be read. HTML is handled
 * in one forward pass: markup is parsed into a tag that drives line breaks, links and bullets,
 * while text and decoded character references go to a text builder. The builder owns the output
 * and holds back white space and surplus line ends, so tag handlers may ask for breaks as often as
 * they like. Broken markup is not reported: it is shown as text or dropped. The flowed-text path
 * shares no state with the HTML path.
 */
#include "message/LwTextRendering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "coders/LwMessageCoderMIME.h"
#include "rtl/LwStringList.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends c as one to four UTF-8 bytes. Zero, surrogates and values above 0x10FFFF become U+FFFD,
// so a reference such as "&#0;" cannot put a NUL or an invalid sequence into the text. Example:
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The white space that collapses. A no-break space arrives as the two bytes C2 A0 and is not
// matched here, so it survives in the output.
[[nodiscard]] bool IsHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

[[nodiscard]] bool IsAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

[[nodiscard]] bool IsAsciiAlnum(char c)
{
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9');
}

[[nodiscard]] std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    // tolower is undefined for negative values other than EOF, hence the cast: bytes from 0x80 up
    // may be negative as char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Named character references that mail uses; the rest stay as they are written.
struct TNamedEntity {
    std::string_view name;
    char32_t code;
};
// Looked up from the start with an exact, case-sensitive comparison, because case tells entries
// apart: "dagger" is 0x2020 and "Dagger" is 0x2021. DecodeReference reads at most ten name
// characters, so a longer name added here would never match.
constexpr TNamedEntity kNamedEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},     {"pound", 0xA3},    {"curren", 0xA4},
    {"yen", 0xA5},      {"brvbar", 0xA6},   {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},
    {"ordf", 0xAA},     {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},      {"reg", 0xAE},
    {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"sup2", 0xB2},     {"sup3", 0xB3},
    {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},     {"middot", 0xB7},   {"cedil", 0xB8},
    {"sup1", 0xB9},     {"ordm", 0xBA},     {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},
    {"frac34", 0xBE},   {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},    {"Ccedil", 0xC7},
    {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Euml", 0xCB},     {"Igrave", 0xCC},
    {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},
    {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},
    {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},
    {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},    {"szlig", 0xDF},    {"agrave", 0xE0},
    {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
    {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
    {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},    {"iuml", 0xEF},
    {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},   {"oacute", 0xF3},   {"ocirc", 0xF4},
    {"otilde", 0xF5},   {"ouml", 0xF6},     {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},
    {"uacute", 0xFA},   {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},
    {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},
    {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},
    {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},
    {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},
    {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},   {"harr", 0x2194},   {"minus", 0x2212},
    {"le", 0x2264},     {"ge", 0x2265},     {"ne", 0x2260},     {"hearts", 0x2665}, {"check", 0x2713},
};

// Numeric references to 0x80..0x9F mean the Windows-1252 characters (as browsers read them).
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Decodes the character reference at text[at] ('&'); appends its character to out
// and returns the number of bytes it took, or 0 when it is not one.
std::size_t DecodeReference(std::string_view text, std::size_t at, std::string& out)
{
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digitsFrom = i;
        char32_t code = 0;
        while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                       : std::isdigit(static_cast<unsigned char>(text[i])) != 0)) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            // The loop condition admits only digits, or hex digits that are now lower case, so
            // anything above '9' is a letter from 'a' to 'f'.
            const char32_t digit = c <= '9' ? static_cast<char32_t>(c - '0') : static_cast<char32_t>(c - 'a' + 10);
            // The cap is one past the last code point. Once reached it holds for all further
            // digits, and AppendUtf8 turns it into the replacement character.
            code = std::min<char32_t>(code * (hex ? 16 : 10) + digit, 0x110000);  // no overflow on long runs
            ++i;
        }
        // "&#;" and "&#x" have no digits: nothing is appended, and the caller keeps the '&' as
        // text.
        if (i == digitsFrom) return 0;
        if (i < text.size() && text[i] == ';') ++i;
        // Example: "&#150;" is 0x96, index 22 of the table, and becomes 0x2013, an en dash. Slots
        // that hold their own number, such as 0x81, pass through unchanged.
        if (code >= 0x80 && code < 0xA0) code = kCp1252High[code - 0x80];
        AppendUtf8(out, code);
        return i - at;
    }
    while (i < text.size() && IsAsciiAlnum(text[i]) && i - at <= 10) ++i;
    // For "&amp;" at position 0 the scan stops at i = 4: the name is the three characters from 1,
    // and the result is 4 plus 1 for the semicolon. An unterminated "&copy=2", common in link
    // queries, yields 0 and stays as written.
    const std::string_view name = text.substr(at + 1, i - at - 1);
    const bool terminated = i < text.size() && text[i] == ';';
    for (const TNamedEntity& entity : kNamedEntities) {
        if (entity.name != name) continue;
        // Without ";" only the old forms count, as browsers read them.
        if (!terminated && name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "nbsp") return 0;
        AppendUtf8(out, entity.code);
        return i - at + (terminated ? 1 : 0);
    }
    return 0;
}

// Decodes in a single pass: what a reference produces is not examined again, so "&amp;lt;" becomes
// "&lt;" and not "<".
[[nodiscard]] std::string DecodeReferences(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (const std::size_t n = DecodeReference(text, i, out)) {
                i += n;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

struct TTag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // names lower case, values decoded

    // The first attribute of a repeated name wins. A missing attribute and an empty one both give
    // an empty string. The name must be passed in lower case, as the keys are stored.
    [[nodiscard]] std::string Attribute(std::string_view attributeName) const
    {
        for (const auto& [key, value] : attributes)
            if (key == attributeName) return value;
        return {};
    }
};

// Parses the tag that begins at html[at] ('<' followed by a letter or "/");
// returns the position after its '>', or npos when the tag never ends.
std::size_t ParseTag(std::string_view html, std::size_t at, TTag& tag)
{
    std::size_t i = at + 1;
    // Reading html[i] without a bounds check relies on the caller having seen a character after
    // the '<'; Markup tests this before it calls.
    if (html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameFrom = i;
    while (i < html.size() && (IsAsciiAlnum(html[i]) || html[i] == '-' || html[i] == ':')) ++i;
    tag.name = AsciiLower(html.substr(nameFrom, i - nameFrom));
    // Each round skips blanks and slashes, then takes one attribute. It moves forward even on a
    // stray '=', which is consumed with its value, so the loop cannot stall.
    for (;;) {
        while (i < html.size() && (IsHtmlSpace(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size()) return std::string_view::npos;
        if (html[i] == '>') return i + 1;
        const std::size_t keyFrom = i;
        while (i < html.size() && !IsHtmlSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
        std::string key = AsciiLower(html.substr(keyFrom, i - keyFrom));
        while (i < html.size() && IsHtmlSpace(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && IsHtmlSpace(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                // Only the same quote character ends the value, so a '>' inside quotes does not
                // end the tag. A quote that is never closed makes the whole tag unfinished.
                const std::size_t end = html.find(quote, i);
                if (end == std::string_view::npos) return std::string_view::npos;
                value = DecodeReferences(html.substr(i, end - i));
                i = end + 1;
            } else {
                // An unquoted value runs to white space or '>'. A slash belongs to it, which keeps
                // paths whole: href=/a/b gives "/a/b".
                const std::size_t valueFrom = i;
                while (i < html.size() && !IsHtmlSpace(html[i]) && html[i] != '>') ++i;
                value = DecodeReferences(html.substr(valueFrom, i - valueFrom));
            }
        }
        // A value without a name, as after a stray '=', has been skipped over and is not stored.
        if (!key.empty()) tag.attributes.emplace_back(std::move(key), std::move(value));
    }
}

[[nodiscard]] bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Builds the text: collapses white space outside pre and keeps at most one
// empty line in a row.
class TTextBuilder {
public:
    // White space outside pre is only remembered and is written as one blank before the next
    // visible character. The memory lasts between calls, so a blank before a tag still separates
    // the words around it, and no line starts or ends with a collapsed blank.
    void Text(std::string_view text)
    {
        for (char c : text) {
            if (FPreDepth > 0) {
                // Dropping the CR makes a CRLF inside pre count as one line end.
                if (c == '\r') continue;
                if (c == '\n') {
                    Newline(true);
                } else {
                    FOut += c;
                }
                continue;
            }
            if (IsHtmlSpace(c)) {
                FPendingSpace = true;
                continue;
            }
            if (FPendingSpace && !AtLineStart()) FOut += ' ';
            FPendingSpace = false;
            FOut += c;
        }
    }
    // A line break (br, and line ends inside pre): an empty line may follow another.
    void Newline(bool force = false)
    {
        TrimTrailingBlanks();
        FPendingSpace = false;
        // Nothing is written before the first text, and there are never more than two line ends in
        // a row. Three forced breaks after "a" give "a\n\n": the third is ignored. Without force a
        // single line end is already enough.
        if (FOut.empty() || (!force && EndsWith("\n")) || EndsWith("\n\n")) return;
        FOut += '\n';
    }
    // The start or end of a block: the text goes on at the start of a line.
    void BlockBreak()
    {
        if (!AtLineStart()) Newline();
        FPendingSpace = false;
    }
    // Paragraphs, headings, lists and tables stand apart by an empty line.
    void ParagraphBreak()
    {
        // After BlockBreak the output is empty or ends with a line end, so one more makes the
        // empty line. Repeating the call adds nothing: the end of one paragraph and the start of
        // the next together leave one empty line.
        BlockBreak();
        if (!FOut.empty() && !EndsWith("\n\n")) FOut += '\n';
    }
    void Space() { FPendingSpace = true; }
    void EnterPre() { ++FPreDepth; }
    void LeavePre()
    {
        // A stray end tag must not take the depth below zero, or the next pre would be treated as
        // ordinary text.
        if (FPreDepth > 0) --FPreDepth;
    }
    [[nodiscard]] std::size_t Size() const noexcept { return FOut.size(); }
    // The view points into the output buffer and is valid only until the next append or trim.
    [[nodiscard]] std::string_view Since(std::size_t position) const
    {
        // Trimming trailing blanks can leave the output shorter than a position taken earlier;
        // without the limit substr would throw.
        return std::string_view(FOut).substr(std::min(position, FOut.size()));
    }
    // Appends text unchanged, without collapsing its blanks, after writing any pending blank.
    // Bullets and link addresses go through here.
    void Raw(std::string_view text)
    {
        if (FPendingSpace && !AtLineStart()) FOut += ' ';
        FPendingSpace = false;
        FOut += text;
    }

    // Moves the text out, so it is to be called once, as the last call on the builder.
    [[nodiscard]] std::string Finish()
    {
        TrimTrailingBlanks();
        // Removing a line end can uncover blanks before it, so both are trimmed in turn until
        // neither is left.
        while (!FOut.empty() && FOut.back() == '\n') {
            FOut.pop_back();
            TrimTrailingBlanks();
        }
        return std::move(FOut);
    }

private:
    [[nodiscard]] bool AtLineStart() const { return FOut.empty() || FOut.back() == '\n'; }
    [[nodiscard]] bool EndsWith(std::string_view tail) const { return std::string_view(FOut).ends_with(tail); }
    void TrimTrailingBlanks()
    {
        while (!FOut.empty() && (FOut.back() == ' ' || FOut.back() == '\t')) FOut.pop_back();
    }

    std::string FOut;
    bool FPendingSpace = false;
    // A depth and not a flag, so that the end of a nested pre does not end the outer one.
    int FPreDepth = 0;
};

// Elements whose content is never text to show, skipped up to their end tag.
[[nodiscard]] bool IsSkippedElement(std::string_view name)
{
    return IsOneOf(name, {"script", "style", "title", "template", "xml"});
}

// Tested before IsBlockElement in Element. Start and end tags both cause the break; hr leaves only
// the gap and draws no line.
[[nodiscard]] bool IsParagraphElement(std::string_view name)
{
    return IsOneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "dl", "table", "pre", "hr",
                          "address", "figure"});
}

[[nodiscard]] bool IsBlockElement(std::string_view name)
{
    return IsOneOf(
        name, {"div",   "tr",   "li",   "dt",     "dd",       "section", "article", "header", "footer", "nav",
               "aside", "main", "form", "center", "fieldset", "caption", "body",    "html",   "legend", "figcaption"});
}

// Where the end tag "</name" begins (any case), or npos.
std::size_t FindEndTag(std::string_view html, std::size_t from, std::string_view name)
{
    // Searches the raw characters without parsing tags, because script and style content may hold
    // '<' and quotes that are not markup. Near the end of the input the candidate is shorter than
    // the name, hence the size check.
    for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        const std::string_view candidate = html.substr(i + 2, name.size());
        if (candidate.size() == name.size() && AsciiLower(candidate) == name) return i;
    }
    return std::string_view::npos;
}

// Walks the HTML once and feeds the builder. It keeps only a view, so the HTML must outlive it,
// and since Render moves the result out, each object serves one call.
class THtmlRenderer {
public:
    explicit THtmlRenderer(std::string_view html) : FHtml(html) {}

    std::string Render()
    {
        std::size_t i = 0;
        while (i < FHtml.size()) {
            const char c = FHtml[i];
            if (c == '<') {
                i = Markup(i);
            } else if (c == '&') {
                std::string decoded;
                const std::size_t n = DecodeReference(FHtml, i, decoded);
                // Decoded characters are added as text and never read as markup, so "&lt;b&gt;"
                // shows as "<b>". An '&' that starts no known reference is shown itself, and the
                // characters after it follow as ordinary text.
                if (!FInHead) FOut.Text(n > 0 ? std::string_view(decoded) : std::string_view("&"));
                i += n > 0 ? n : 1;
            } else {
                const std::size_t next = std::min(FHtml.find_first_of("<&", i), FHtml.size());
                if (!FInHead) FOut.Text(FHtml.substr(i, next - i));
                i = next;
            }
        }
        return FOut.Finish();
    }

private:
    // Handles the markup at FHtml[at] ('<'); returns where the text goes on.
    std::size_t Markup(std::size_t at)
    {
        const std::string_view rest = FHtml.substr(at);
        // Tested before the other "<!" forms because a comment may contain '>' and ends only at
        // "-->". Without an end it takes the rest of the input.
        if (rest.starts_with("<!--")) {
            const std::size_t end = FHtml.find("-->", at + 4);
            return end == std::string_view::npos ? FHtml.size() : end + 3;
        }
        const bool isTag =
            rest.size() > 1 && (IsAsciiAlpha(rest[1]) || (rest[1] == '/' && rest.size() > 2 && IsAsciiAlpha(rest[2])));
        // Declarations and processing instructions end at the first '>'. This must come before the
        // isTag test, which would show them as text.
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t end = FHtml.find('>', at);
            return end == std::string_view::npos ? FHtml.size() : end + 1;
        }
        // A '<' that starts no tag, as in "a < b", is shown, and reading goes on right after it.
        if (!isTag) {
            if (!FInHead) FOut.Text("<");
            return at + 1;
        }
        TTag tag;
        const std::size_t after = ParseTag(FHtml, at, tag);
        if (after == std::string_view::npos) return FHtml.size();  // a tag cut by the end: the rest is markup
        // Content up to the end tag is passed over without being parsed. When the end tag is
        // absent, the rest of the input is dropped.
        if (!tag.closing && IsSkippedElement(tag.name)) {
            const std::size_t end = FindEndTag(FHtml, after, tag.name);
            if (end == std::string_view::npos) return FHtml.size();
            const std::size_t close = FHtml.find('>', end);
            return close == std::string_view::npos ? FHtml.size() : close + 1;
        }
        Element(tag);
        return after;
    }

    void Element(const TTag& tag)
    {
        const std::string& name = tag.name;
        if (name == "head") {
            FInHead = !tag.closing;
            return;
        }
        // A body tag ends the head even when its end tag was left out; otherwise the whole message
        // would stay hidden. The tag then goes on to cause its block break.
        if (name == "body") FInHead = false;
        if (FInHead) return;
        if (name == "br") {
            FOut.Newline(true);
        } else if (name == "pre") {
            FOut.ParagraphBreak();
            if (tag.closing) {
                FOut.LeavePre();
            } else {
                FOut.EnterPre();
            }
        } else if (IsParagraphElement(name)) {
            FOut.ParagraphBreak();
        } else if (IsBlockElement(name)) {
            FOut.BlockBreak();
            // Written after the break so that the bullet starts the line. Numbered lists get the
            // same bullet.
            if (name == "li" && !tag.closing) FOut.Raw("\xE2\x80\xA2 ");  // a bullet
        } else if (name == "td" || name == "th") {
            // Cells of a row are separated by one blank: the requests from an end tag and the next
            // start tag merge, and the first cell of a line gets none.
            FOut.Space();
        } else if (name == "a") {
            Link(tag);
        } else if (name == "img" && !tag.closing) {
            const std::string alt = tag.Attribute("alt");
            if (!alt.empty()) FOut.Text(alt);
        }
    }

    // A link: its text, then its address when the text does not already say it.
    void Link(const TTag& tag)
    {
        // Runs for an end tag and also for a new start tag, so a link that was not closed is
        // completed before the next one begins.
        if (FLinkOpen) {
            // The start position is taken before a pending blank is written, so the text may begin
            // with that blank; trimming keeps it out of the comparison below.
            const std::string text(Trim(FOut.Since(FLinkStart)));
            const std::string& href = FLinkHref;
            const bool shown = text == href || "mailto:" + text == href;
            const bool useful = !href.empty() && href[0] != '#' && !StartsWithNoCase(href, "javascript:");
            // The address follows the text in angle brackets, or stands alone when the link has no
            // visible text, such as an image without alt. Targets within the page and script
            // addresses are left out.
            if (useful && !shown) FOut.Raw(text.empty() ? href : " <" + href + ">");
            FLinkOpen = false;
        }
        if (!tag.closing) {
            FLinkOpen = true;
            FLinkHref = std::string(Trim(tag.Attribute("href")));
            FLinkStart = FOut.Size();
        }
    }

    [[nodiscard]] static bool StartsWithNoCase(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
    }

    std::string_view FHtml;
    TTextBuilder FOut;
    bool FInHead = false;
    bool FLinkOpen = false;
    std::string FLinkHref;
    std::size_t FLinkStart = 0;
};

// Only the header's side is lowered, so value must be given in lower case. A missing parameter
// does not match.
[[nodiscard]] bool ParameterIs(std::string_view contentType, std::string_view name, std::string_view value)
{
    return AsciiLower(Trim(HeaderParameter(contentType, name))) == value;
}

}  // namespace

std::string HtmlToText(std::string_view html)
{
    return THtmlRenderer(html).Render();
}

std::string HtmlMetaCharset(std::string_view html)
{
    constexpr std::size_t kMetaWindow = 1024;
    // Searching is done in the lower-case copy, but the result is cut from html at the same
    // positions, so lowering must not change the length. The label is returned in its original
    // case.
    const std::string head = LowerCase(html.substr(0, kMetaWindow));
    const auto isLabelChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' ||
               c == '+';
    };
    const auto skipBlanks = [&](std::size_t p) {
        while (p < head.size() && (head[p] == ' ' || head[p] == '\t' || head[p] == '\r' || head[p] == '\n')) ++p;
        return p;
    };
    for (std::size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const std::size_t end = std::min(head.find('>', meta), head.size());
        // Covers both charset="utf-8" and a content value that ends in charset=utf-8. When nothing
        // is found the position is npos, which is not below end, so the loop stops there too.
        for (std::size_t at = head.find("charset", meta); at < end; at = head.find("charset", at + 7)) {
            std::size_t p = skipBlanks(at + 7);
            // The word without '=' after it, as in name="charset", is not a declaration, and the
            // search goes on in the same tag. The range test comes first because p may equal
            // head.size().
            if (p >= end || head[p] != '=') continue;
            p = skipBlanks(p + 1);
            if (p < end && (head[p] == '"' || head[p] == '\'')) ++p;
            std::size_t stop = p;
            while (stop < end && isLabelChar(head[stop])) ++stop;
            if (stop > p) return std::string(html.substr(p, stop - p));
        }
    }
    return {};
}

bool IsFlowedContentType(std::string_view contentType)
{
    return ParameterIs(contentType, "format", "flowed");
}

bool IsDelSpContentType(std::string_view contentType)
{
    return ParameterIs(contentType, "delsp", "yes");
}

// Joins each flowed line (one ending in a blank) with the next line of the same quote depth.
// Example: "> a " and "> b" give "> a b"; with delSp the blank that marks the flow is removed and
// the result is "> ab".
std::string UnflowText(const TStringList& lines, bool delSp)
{
    std::string out;
    bool paragraphOpen = false;  // the last line was flowed: the next of its depth goes on
    int openDepth = 0;
    for (const std::string& raw : lines) {
        std::string_view line = raw;
        int depth = 0;
        while (!line.empty() && line.front() == '>') {
            ++depth;
            line.remove_prefix(1);
        }
        // Done after the quote marks are counted, so " >x" is the unquoted text ">x" and not a
        // quotation.
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);  // space-stuffing
        // The signature separator ends in a blank but is not flowed; otherwise the first line of
        // the signature would be joined to it.
        const bool signature = line == "-- ";
        const bool flowed = !signature && !line.empty() && line.back() == ' ';
        if (flowed && delSp) line.remove_suffix(1);

        if (paragraphOpen && depth != openDepth) out += '\n';  // a flowed line cut by a depth change ends there
        // The quote prefix is written only where a paragraph starts; continuation lines have lost
        // theirs above and add only their text. Depth 2 gives ">> ".
        if (!paragraphOpen || depth != openDepth) {
            if (!out.empty() && out.back() != '\n') out += '\n';
            if (depth > 0) out += std::string(static_cast<std::size_t>(depth), '>') + ' ';
        }
        out += line;
        paragraphOpen = flowed;
        openDepth = depth;
        if (!flowed) out += '\n';
    }
    // Removes only the line end added after the last line, so empty lines at the end of the input
    // are kept.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace lw
