/*
 * Checks quoted-printable coding in both directions, first with single lines and then with whole
 * texts. The decoder is given one line per call, including its line break, because the break
 * decides whether the blanks before it are dropped and whether an equals sign joins two lines. The
 * encoder takes a whole text, escapes what a mail transport could change and inserts soft breaks
 * to keep lines short. The round trips at the end bring both together: encoded text is cut at its
 * line breaks, decoded piece by piece and compared with the input.
 */
#include "coders/LwCoderQuotedPrintable.h"

#include <gtest/gtest.h>

#include "LwCoderTestUtil.h"

namespace lw {
namespace {

using test::Decode;

// Used in both directions: one test goes from encoded to decoded, the other goes back.
struct QpCase {
    const char* name;
    std::string encoded;
    std::string decoded;
};

TEST(LwCoderQuotedPrintable, DecodesOneLineWithItsLineBreak)
{
    // An escape needs two hex digits, so "=4x" and "c=ZZ" stay as written. Plain blanks before a
    // line break are dropped as transport padding, but a blank written as =20 is content and
    // stays. A lone LF comes out as CR LF.
    const QpCase cases[] = {
        {"an escaped equals sign", "a=3Db\r\n", "a=b\r\n"},
        {"a soft line break joins the next line", "abc=\r\n", "abc"},
        {"lower-case digits", "caf=e9\r\n", "caf\xE9\r\n"},
        {"one digit before a non-digit stays as written", "=4x\r\n", "=4x\r\n"},
        {"one digit at the end stays as written", "ab=4", "ab=4"},
        {"a query string stays as written", "a=b&c=ZZ\r\n", "a=b&c=ZZ\r\n"},
        {"an escaped space before CR LF", "a=20\r\n", "a \r\n"},
        {"an escaped space before a lone LF", "a=20\n", "a \r\n"},
        {"an escaped space inside the line", "a=20b\r\n", "a b\r\n"},
        {"trailing spaces and tabs go", "a b \t \r\n", "a b\r\n"},
        {"blanks between CR and LF go", "ab \r \n", "ab\r\n"},
        {"a line of blanks", " \t\r\n", "\r\n"},
        {"an equals sign at the very end", "ab=", "ab"},
        {"an equals sign before another character stays", "a=xb\r\n", "a=xb\r\n"},
        {"an equals sign before a blank stays", "a= b\r\n", "a= b\r\n"},
        {"a soft break takes at most two line breaks", "a=\r\n\r\n", "a\r\n"},
        {"a line without a break", "plain", "plain"},
        {"nothing", "", ""},
        {"a leading dot stays", "..x\r\n", "..x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwDecoderQuotedPrintable decoder;
        EXPECT_EQ(Decode(decoder, c.encoded), c.decoded);
    }
}

TEST(LwCoderQuotedPrintable, Encodes)
{
    const std::string x70(70, 'x');
    const std::string x71(71, 'x');
    const std::string x72(72, 'x');
    // A soft break comes once a line has reached 72 characters, and an escape counts as three: 70
    // letters and "=3D" make 73, so a break follows. A text of 71 characters goes through
    // unbroken. A dot is escaped only at the start of the text or after a soft break, and a blank
    // only directly before CR LF.
    const QpCase cases[] = {
        {"an equals sign", "a=3Db\r\n", "a=b\r\n"},
        {"a dot that begins the text", "=2Eline\r\n", ".line\r\n"},
        {"a dot inside a line", "a.b\r\n", "a.b\r\n"},
        {"a dot after a line break inside the text", "a\r\n.b", "a\r\n.b"},
        {"a space before CR LF", "a=20\r\n", "a \r\n"},
        {"a tab before CR LF", "a=09\r\n", "a\t\r\n"},
        {"a tab inside a line", "a\tb\r\n", "a\tb\r\n"},
        {"a byte above 127", "caf=E9", "caf\xE9"},
        {"control characters and DEL", "=00=01=7F", std::string("\0\x01\x7F", 3)},
        {"a blank that ends the data stays", "a ", "a "},
        {"a lone LF passes", "a\nb", "a\nb"},
        {"70 characters and CR LF", x70 + "\r\n", x70 + "\r\n"},
        {"71 characters and CR LF", x71 + "\r\n", x71 + "\r\n"},
        {"100 characters get a soft break after 72", x72 + "=\r\n" + std::string(28, 'x') + "\r\n",
         std::string(100, 'x') + "\r\n"},
        {"a soft break at the very end", x72 + "=", x72},
        {"a dot after a soft break", x72 + "=\r\n=2E", x72 + "."},
        {"an escape counts three characters", x70 + "=3D=", x70 + "="},
        {"the run restarts after each line break", "ab\r\n" + x71 + "\r\n", "ab\r\n" + x71 + "\r\n"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwEncoderQuotedPrintable encoder;
        EXPECT_EQ(encoder.Encode(c.decoded), c.encoded);
    }
}

TEST(LwCoderQuotedPrintable, EncodeTakesAtMostTheCount)
{
    TMemoryStream source("abc def");
    source.SetPosition(1);
    TLwEncoderQuotedPrintable encoder;
    // The space is the last byte taken, so no line break follows it within the limit and it stays
    // unescaped. The position moves by exactly the three bytes read.
    EXPECT_EQ(encoder.Encode(source, 3), "bc ");
    EXPECT_EQ(source.Position(), 4);
}

// Decodes an encoded text line by line, as a body is read.
std::string DecodeLines(std::string_view encoded)
{
    TLwDecoderQuotedPrintable decoder;
    TMemoryStream out;
    while (!encoded.empty()) {
        const std::size_t end = encoded.find("\r\n");
        // The line break stays with its line, since the decoder needs it to recognise soft breaks
        // and trailing blanks. A last line without one is passed on as it is.
        const std::size_t size = end == std::string_view::npos ? encoded.size() : end + 2;
        decoder.DecodeToStream(encoded.substr(0, size), out);
        encoded.remove_prefix(size);
    }
    return out.DataString();
}

TEST(LwCoderQuotedPrintable, ABlankBeforeALineBreakIsEscapedAlsoWhereTheInputIsReadInTwoChunks)
{
    // The space is the last byte of the first chunk the encoder reads.
    const std::string text = std::string(kQuotedPrintableChunk - 1, 'x') + " \r\nnext\r\n";
    TLwEncoderQuotedPrintable encoder;
    // Whether the space needs escaping depends on the CR LF that only the second chunk contains.
    // If the encoder judged each chunk alone, the space would go out bare and the decoder would
    // strip it.
    const std::string encoded = encoder.Encode(text);
    EXPECT_NE(encoded.find("x=20\r\nnext"), std::string::npos);
    EXPECT_EQ(DecodeLines(encoded), text);
}

TEST(LwCoderQuotedPrintable, TextLinesSurviveEncodingAndDecoding)
{
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        // Lines of any bytes but CR and LF, of lengths up to 300, each ended by CR LF.
        std::string text;
        std::string bytes = test::RandomBytes(3000, seed);
        std::size_t lineLength = 0;
        for (const char b : bytes) {
            // A CR, an LF or a line at its limit ends the line, and the byte at hand is dropped.
            // The limit grows with the seed: 1 for seed 0, 8 for seed 1 and 274 for seed 39, so
            // both very short lines and lines with several soft breaks occur.
            if (b == '\r' || b == '\n' || lineLength == 1 + (seed * 7) % 300) {
                text += "\r\n";
                lineLength = 0;
            } else {
                // Even seeds turn the bytes above 0x60 into spaces. That gives many blanks
                // directly before line breaks, where they have to be escaped, and long unescaped
                // runs; odd seeds keep the bytes and exercise the escapes.
                text += (seed % 2 == 0 && static_cast<unsigned char>(b) > 0x60) ? ' ' : b;
                ++lineLength;
            }
        }
        text += "\r\n";
        TLwEncoderQuotedPrintable encoder;
        const std::string encoded = encoder.Encode(text);
        EXPECT_EQ(DecodeLines(encoded), text);
        std::size_t longest = 0;
        for (std::size_t start = 0; start < encoded.size();) {
            // find returns npos after the last line break, and min turns that into the end of the
            // text. The next start then lies beyond it, which ends the loop.
            const std::size_t end = std::min(encoded.find("\r\n", start), encoded.size());
            longest = std::max(longest, end - start);
            start = end + 2;
        }
        // The longest line arises when an escape begins at 71 characters: 71 + 3 = 74, plus the
        // equals sign of the soft break makes 75.
        EXPECT_LE(longest, 75u);
    }
}

}  // namespace
}  // namespace lw
