/*
 * Pins down the line format shared by the UU and XX coders, where a length character comes first
 * and groups of four characters, each carrying three bytes, follow. Decoding cases cover short,
 * overlong and odd lines; encoding cases cover the length character, the fill and the largest
 * line. A round trip then joins both directions for lengths 0 to 45.
 */
#include "coders/LwCoderUUE.h"

#include <gtest/gtest.h>

#include <memory>

#include "LwCoderTestUtil.h"
#include "coders/LwCoderXXE.h"
#include "rtl/LwException.h"

namespace lw {
namespace {

using test::Decode;

// Line and bytes are std::string because many expected results contain zero bytes, which a
// comparison of C strings would stop at.
struct LineCase {
    const char* name;
    TLwDecoderClass create;
    std::string line;
    std::string bytes;
};

TEST(LwCoderUUE, TheLengthCharacterDecidesHowManyBytesALineGives)
{
    const auto uu = CreateDecoder<TLwDecoderUUE>;
    const auto xx = CreateDecoder<TLwDecoderXXE>;
    // In "#0V%T" the # stands for 3 bytes (35 - 32), and 0, V, %, T stand for 16, 54, 5, 52, whose
    // 24 bits are "Cat". With & (6) in front, the same group leaves three bytes to be filled with
    // zeros. A length character outside the alphabet counts as 255, the value its table entry
    // holds.
    const LineCase cases[] = {
        {"UU line of three bytes", uu, "#0V%T", "Cat"},
        {"XX line of three bytes", xx, "1Eq3o", "Cat"},
        {"UU line of one byte with its fill", uu, "!00``", "A"},
        {"XX line of two bytes", xx, "0EI6+", "AB"},
        {"UU spaces read as backquotes", uu, "#    ", std::string(3, '\0')},
        {"UU backquote announces nothing", uu, "`", ""},
        {"UU space announces nothing", uu, " ", ""},
        {"UU data after a zero length is ignored", uu, "`0V%T", ""},
        {"XX plus announces nothing", xx, "+", ""},
        {"empty line", uu, "", ""},
        {"characters beyond the announced length are cut", uu, "#0V%Textra", "Cat"},
        {"a short line is extended with zero bytes", uu, "&0V%T", std::string("Cat\0\0\0", 6)},
        {"a length character alone", uu, "M", std::string(45, '\0')},
        {"a short line with a partial group", xx, "0E", std::string("@\0", 2)},
        {"UU length outside the alphabet announces 255 bytes", uu, "a", std::string(255, '\0')},
        {"XX reads a space as outside the alphabet", xx, " ", std::string(255, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoder = c.create();
        EXPECT_EQ(Decode(*decoder, c.line), c.bytes);
    }
}

TEST(LwCoderUUE, EncodersPutTheByteCountInFrontOfTheLine)
{
    TLwEncoderUUE uu;
    TLwEncoderXXE xx;
    EXPECT_EQ(uu.Encode("Cat"), "#0V%T");
    EXPECT_EQ(xx.Encode("Cat"), "1Eq3o");
    EXPECT_EQ(uu.Encode("A"), "!00``");
    EXPECT_EQ(xx.Encode("AB"), "0EI6+");
    EXPECT_EQ(uu.Encode(""), "`");
    EXPECT_EQ(xx.Encode(""), "+");

    // 45 bytes make 15 groups, so 60 characters follow the length character. That character is M
    // in UU (32 + 45) and h in XX, the entry at index 45 of its alphabet.
    const std::string full = test::RandomBytes(45, 1);
    EXPECT_EQ(uu.Encode(full).substr(0, 1), "M");
    EXPECT_EQ(xx.Encode(full).substr(0, 1), "h");
    EXPECT_EQ(uu.Encode(full).size(), 61u);

    TMemoryStream source(test::RandomBytes(100, 2));
    source.SetPosition(80);
    EXPECT_EQ(uu.Encode(source, 45).substr(0, 1), "4");  // 20 bytes were left
    EXPECT_EQ(source.Position(), 100);
}

TEST(LwCoderUUE, ALineCannotAnnounceMoreThan63Bytes)
{
    // 63 is the largest value one six-bit character can hold, and _ stands for it. With 64 bytes
    // the call throws before it moves the source.
    TLwEncoderUUE uu;
    EXPECT_EQ(uu.Encode(std::string(63, 'x')).substr(0, 1), "_");
    TMemoryStream source(std::string(64, 'x'));
    EXPECT_THROW((void)uu.Encode(source, TLwEncoder::kNoLimit), ELwException);
    EXPECT_EQ(source.Position(), 0);
    // A limit of 44 with 64 bytes waiting would end inside a group of three (14 * 3 + 2), which is
    // refused.
    try {
        (void)uu.Encode(source, 44);
        FAIL() << "no exception";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Uneven size in Encode.");
    }
}

TEST(LwCoderUUE, AlphabetsAndFillCharacters)
{
    TLwEncoderUUE uuEncoder;
    TLwEncoderXXE xxEncoder;
    TLwDecoderUUE uuDecoder;
    TLwDecoderXXE xxDecoder;
    EXPECT_EQ(uuEncoder.FillChar(), '`');
    EXPECT_EQ(xxEncoder.FillChar(), '+');
    EXPECT_EQ(uuDecoder.FillChar(), '~');
    EXPECT_EQ(xxDecoder.FillChar(), '~');
    EXPECT_EQ(uuEncoder.CodingTable().substr(0, 3), "`!\"");
    EXPECT_EQ(uuEncoder.CodingTable().back(), '_');
    EXPECT_EQ(xxEncoder.CodingTable(), kXXEAlphabet);
    // The table is indexed by character code minus one. A space has no value in it, although UU
    // lines with spaces decode as zeros, so spaces are handled apart from the table.
    EXPECT_EQ(uuDecoder.DecodeTable()['`' - 1], 0);
    EXPECT_EQ(uuDecoder.DecodeTable()[' ' - 1], 255);
    EXPECT_EQ(uuDecoder.DecodeTable()['_' - 1], 63);
    EXPECT_EQ(xxDecoder.DecodeTable()['z' - 1], 63);
    EXPECT_EQ(xxDecoder.DecodeTable()['~' - 1], 255);
}

TEST(LwCoderUUE, EveryLineLengthSurvivesEncodingAndDecoding)
{
    // The lengths take in each remainder modulo three, hence lines with no fill, one fill
    // character and two. Seeding from the size makes a failing length repeatable.
    for (std::size_t size = 0; size <= 45; ++size) {
        SCOPED_TRACE(size);
        const std::string bytes = test::RandomBytes(size, static_cast<std::uint32_t>(size + 100));
        TLwEncoderUUE uuEncoder;
        TLwDecoderUUE uuDecoder;
        EXPECT_EQ(Decode(uuDecoder, uuEncoder.Encode(bytes)), bytes);
        TLwEncoderXXE xxEncoder;
        TLwDecoderXXE xxDecoder;
        EXPECT_EQ(Decode(xxDecoder, xxEncoder.Encode(bytes)), bytes);
    }
}

}  // namespace
}  // namespace lw
