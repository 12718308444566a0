// Text made readable for showing: HTML rendered to text, format=flowed text
// reflowed, and the charset fallback per run of bad bytes.
#include "message/LwTextRendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/LwCharset.h"
#include "rtl/LwStringList.h"

namespace lw {
namespace {

// Each row is converted on its own, and its name is printed on failure to show which one broke.
// Expected text is UTF-8 written as hex bytes. &#8364; and &#x20AC; are both U+20AC, so the same
// three bytes E2 82 AC appear twice. &#150; is read as Windows-1252 byte 0x96, which is the en
// dash U+2013 and gives E2 80 93. A reference too large for Unicode becomes U+FFFD, while an
// unknown name stays as it was typed.
TEST(HtmlToText, RendersTagsEntitiesBlocksAndLinks)
{
    const struct {
        const char* name;
        const char* html;
        const char* text;
    } rows[] = {
        {"tags removed, white space collapsed", "<b>Hello</b>\r\n   <i>world</i>", "Hello world"},
        {"entities decoded", "&lt;a&gt; &amp;amp; &quot;q&quot; &#8364;&#x20AC; &euro; &unknown; AT&T",
         "<a> &amp; \"q\" \xE2\x82\xAC\xE2\x82\xAC \xE2\x82\xAC &unknown; AT&T"},
        {"numeric references in the Windows-1252 range", "&#150;&#147;", "\xE2\x80\x93\xE2\x80\x9C"},
        {"a reference beyond Unicode", "&#99999999999;", "\xEF\xBF\xBD"},
        {"paragraphs and line breaks", "<p>one</p><p>two<br>three</p><div>four</div>", "one\n\ntwo\nthree\n\nfour"},
        {"list items get a bullet", "<ul><li>a<li>b</ul>after", "\xE2\x80\xA2 a\n\xE2\x80\xA2 b\n\nafter"},
        {"a link as its text and its address", "<a href=\"https://x.example/?a=1&amp;b=2\">offer</a>!",
         "offer <https://x.example/?a=1&b=2>!"},
        {"a link whose text is its address, once", "<a href='mailto:a@x.example'>a@x.example</a>", "a@x.example"},
        {"a link without text shows its address", "<a href=\"https://x.example/\"><img src=\"cid:1\"></a>",
         "https://x.example/"},
        {"script, style, head and comments never show",
         "<head><title>T</title><style>p{}</style></head><script>alert(1)</script><!-- c -->text", "text"},
        {"pre keeps its lines", "<pre>a  b\n  c</pre>", "a  b\n  c"},
        {"a tag cut by the end", "text <a href=\"x", "text"},
        {"a lone < is text", "1 < 2", "1 < 2"},
        {"image alt text", "<img alt=\"Logo\" src=\"x\"> Shop", "Logo Shop"},
    };
    // The whole result is compared, so a blank or line break left over at either end fails the
    // row.
    for (const auto& row : rows) EXPECT_EQ(HtmlToText(row.html), row.text) << row.name;
}

// Builds the list that UnflowText takes, with one entry per line, in order and without line ends.
// A trailing blank must survive here, because it is what marks a line as flowed.
TStringList LinesOf(const std::vector<std::string>& lines)
{
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    return list;
}

// A trailing blank means the paragraph goes on in the next line of the same quote depth. Without
// DelSp that blank stays as the word gap, so "one " and "two " and "three" give "one two three".
// With DelSp it is dropped, so "Sehens " and "würdig" become one word. A joined quoted paragraph
// carries its marks once, at the front.
TEST(UnflowText, JoinsFlowedLinesByQuoteDepth)
{
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool delSp;
        const char* text;
    } rows[] = {
        {"flowed lines join", {"one ", "two ", "three", "four"}, false, "one two three\nfour"},
        {"lines without a trailing blank stay apart", {"Sehens", "w\xC3\xBC", "rdig"}, true, "Sehens\nw\xC3\xBC\nrdig"},
        {"DelSp joins words split at a line end", {"Sehens ", "w\xC3\xBCrdig"}, true, "Sehensw\xC3\xBCrdig"},
        {"quoted paragraphs keep their depth", {"> a ", "> b", ">> c ", ">> d", "e"}, false, "> a b\n>> c d\ne"},
        {"a depth change ends a paragraph", {"> a ", "b"}, false, "> a \nb"},
        {"space-stuffing undone", {" >not a quote", " From me"}, false, ">not a quote\nFrom me"},
        {"the signature separator is not flowed", {"text", "-- ", "Ann"}, false, "text\n-- \nAnn"},
        {"empty lines stay", {"a", "", "b"}, false, "a\n\nb"},
    };
    for (const auto& row : rows) EXPECT_EQ(UnflowText(LinesOf(row.lines), row.delSp), row.text) << row.name;
}

// Names and values of the parameters are matched without regard to letter case, and a value may
// stand in quotes. A missing DelSp counts as no.
TEST(UnflowText, ContentTypeParameters)
{
    EXPECT_TRUE(IsFlowedContentType("text/plain; charset=utf-8; format=flowed"));
    EXPECT_TRUE(IsFlowedContentType("text/plain; FORMAT=\"Flowed\"; DelSp=Yes"));
    EXPECT_TRUE(IsDelSpContentType("text/plain; FORMAT=\"Flowed\"; DelSp=Yes"));
    EXPECT_FALSE(IsFlowedContentType("text/plain; format=fixed"));
    EXPECT_FALSE(IsDelSpContentType("text/plain; format=flowed"));
}

TEST(TextToUtf8ForDisplay, FallsBackPerRunOfBadBytes)
{
    // Some literals are split after \x9F because a hex escape takes in every hex digit that
    // follows it, and the letter e would be read as part of the byte.
    const struct {
        const char* name;
        std::string text;
        const char* charset;
        const char* shown;
    } rows[] = {
        {"declared UTF-8 with one bad byte",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xFF \xE2\x82\xAC",
         "utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xEF\xBF\xBD \xE2\x82\xAC"},
        {"ISO-8859-1 read as Windows-1252", "\x93Q\x94 \x80 \xE9", "ISO-8859-1",
         "\xE2\x80\x9CQ\xE2\x80\x9D \xE2\x82\xAC \xC3\xA9"},
        {"us-ascii read as Windows-1252", "caf\xE9", "us-ascii", "caf\xC3\xA9"},
        {"no charset: UTF-8 stays, a stray byte is Windows-1252", "\xC3\xA9t\xE9 \xE2\x80\x93", "",
         "\xC3\xA9t\xC3\xA9 \xE2\x80\x93"},
        {"unknown charset: as without one", "\xC3\xA9\x80", "x-unknown", "\xC3\xA9\xE2\x82\xAC"},
        {"overlong and surrogate forms are not UTF-8", "\xC0\xAF\xED\xA0\x80", "",
         "\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"a sequence cut by the end", "ok\xE2\x82", "utf-8", "ok\xEF\xBF\xBD"},
    };
    // The charset decides what a bad byte becomes. Declared as utf-8, FF turns into U+FFFD (EF BF
    // BD), and the cut pair E2 82 gives one such mark, not two. Without a usable charset, bad
    // bytes are read as Windows-1252: in C0 AF ED A0 80 every byte is converted alone, and the
    // last one, 80, becomes the euro sign E2 82 AC.
    for (const auto& row : rows) EXPECT_EQ(TextToUtf8ForDisplay(row.text, row.charset), row.shown) << row.name;
}

}  // namespace
}  // namespace lw
