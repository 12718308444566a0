/*
 * Checks the Base64 encoder, the strict decoder and the lenient decoder with known pairs, damaged
 * input and round trips. The strict decoder works on groups of four characters, refuses a text
 * whose length is no multiple of four, and turns characters outside the alphabet into the value
 * 255 without an error. The lenient one carries an unfinished group from call to call and counts
 * what it skips or drops, so Finish has to follow its last piece. The encoder reads a stream from
 * its current position and moves it on, which is how long data is coded line by line.
 */
#include "coders/LwCoderMIME.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LwCoderTestUtil.h"
#include "support/LwTestPaths.h"
#include "net/LwException.h"

namespace lw {
namespace {

using test::Decode;

// One pair serves both directions: the decoder test reads it from text to bytes, the encoder test
// from bytes to text.
struct CodingCase {
    const char* name;
    std::string text;
    std::string bytes;
};

TEST(LwCoderMIME, DecodesGroupsByTheirFillAndSpillsCharactersOutsideTheAlphabet)
{
    // For "QU#D" the values are 16, 20, 255 and 3. The first byte is 16 << 2 | 20 >> 4 = 0x41, the
    // second is the low half of 20 moved up plus 255 >> 2, 0x40 | 0x3F = 0x7F, and the third is
    // the low two bits of 255 moved up plus 3, 0xC3. Fill is looked for in the third place first,
    // so "QQ=x" gives one byte whatever stands in the fourth. A group with fill does not end the
    // text: "QQ==QUJD" goes on to "AABC".
    const CodingCase cases[] = {
        {"three bytes", "QUJD", "ABC"},
        {"fill in the fourth place keeps two", "QUI=", "AB"},
        {"fill in the third place keeps one", "QQ==", "A"},
        {"only the third place decides", "QQ=x", "A"},
        {"fill tested in every group", "QQ==QUJD", "AABC"},
        {"a character outside the alphabet counts as 255", "QU#D", "\x41\x7F\xC3"},
        {"a byte above 127 counts as 255",
         "QU\xE9"
         "D",
         "\x41\x7F\xC3"},
        {"NUL counts as 255", std::string("QU\0D", 4), "\x41\x7F\xC3"},
        {"255 in the first place loses its top bits", "#AAA", std::string("\xFC\0\0", 3)},
        {"a whole sentence", "SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwDecoderMIME decoder;
        EXPECT_EQ(Decode(decoder, c.text), c.bytes);
    }
}

TEST(LwCoderMIME, ATextOfUnevenLengthFailsAndWritesNothing)
{
    for (const char* text : {"QUJDQ", "QUJ", "Q"}) {
        SCOPED_TRACE(text);
        TLwDecoderMIME decoder;
        TMemoryStream out;
        try {
            decoder.DecodeToStream(text, out);
            FAIL() << "no exception";
        } catch (const ELwException& e) {
            EXPECT_STREQ(e.what(), "Uneven size in DecodeToStream.");
        }
        // "QUJDQ" begins with a complete group, yet nothing is written. The length is checked
        // before the first group is decoded, so a failure leaves no partial output.
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(LwCoderMIME, TheDecoderOwnsACopyOfTheAlphabetsTable)
{
    TLwDecoderMIME decoder;
    const auto table = decoder.DecodeTable();
    EXPECT_EQ(table.size(), 127u);
    // The table is indexed by character code minus one and covers the codes 1 to 127. NUL and
    // bytes above 127 have no entry, and DecodeValue answers 255 for them instead of reading
    // outside the table.
    EXPECT_EQ(table['A' - 1], 0);
    EXPECT_EQ(table['a' - 1], 26);
    EXPECT_EQ(table['0' - 1], 52);
    EXPECT_EQ(table['/' - 1], 63);
    EXPECT_EQ(table['=' - 1], 255);
    EXPECT_EQ(table[127 - 1], 255);
    EXPECT_EQ(decoder.DecodeValue('\0'), 255);
    EXPECT_EQ(decoder.DecodeValue('\x80'), 255);
    EXPECT_EQ(decoder.DecodeValue('\xFF'), 255);
    EXPECT_EQ(decoder.FillChar(), '=');
    EXPECT_NE(table.data(), kBase64DecodeTable.data());

    const auto quad = decoder.DecodeQuad("QU#D");
    EXPECT_EQ(quad[0], 0x41);
    EXPECT_EQ(quad[1], 0x7F);
    EXPECT_EQ(quad[2], 0xC3);
}

TEST(LwCoderMIME, BuildDecodeTableGivesEachAlphabetCharacterItsPosition)
{
    TLwDecodeTable table{};
    // Starts from a value that is neither a position in this alphabet nor 255, so an entry that
    // BuildDecodeTable failed to reset would show up as 7.
    table.fill(7);
    // 0xE9 lies beyond the table's last code, 127, and must not be written anywhere. Its place in
    // the alphabet leaves the positions of B and A unchanged.
    BuildDecodeTable("BA\xE9", table);
    EXPECT_EQ(table['B' - 1], 0);
    EXPECT_EQ(table['A' - 1], 1);
    EXPECT_EQ(table['C' - 1], 255);
    EXPECT_EQ(table[0], 255);
}

TEST(LwCoderMIME, EncodesGroupsOfThreeWithFillForAShortLastGroup)
{
    // The bytes FF FE FD regroup into the 6-bit values 63, 63, 59 and 61, which the alphabet
    // writes as "//79". A last group of one byte gets two fill characters, one of two bytes gets
    // one.
    const CodingCase cases[] = {
        {"one byte", "QQ==", "A"},
        {"two bytes", "QUI=", "AB"},
        {"three bytes", "QUJD", "ABC"},
        {"every bit set", "//79", "\xFF\xFE\xFD"},
        {"zero bytes", "AAAA", std::string(3, '\0')},
        {"a whole sentence", "SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLwEncoderMIME encoder;
        EXPECT_EQ(encoder.Encode(c.bytes), c.text);
    }
    TLwEncoderMIME encoder;
    const auto quad = encoder.EncodeTriple('A', 'B', 'C');
    EXPECT_EQ(std::string(quad.data(), 4), "QUJD");
    EXPECT_EQ(encoder.CodingTable(), kBase64Alphabet);
    EXPECT_EQ(encoder.FillChar(), '=');
}

// One call to Encode on a five-byte stream: where it starts, the count it is given, the text it
// returns and where the stream must stand afterwards.
struct CountCase {
    const char* name;
    std::int64_t start;
    std::int64_t count;
    const char* text;
    std::int64_t endPosition;
};

TEST(LwCoderMIME, EncodeTakesAtMostTheCountFromThePositionOn)
{
    // A count is an upper limit. From position 3, a count of 6 finds only "DE" and gives "REU="
    // with the stream at its end. Zero and negative counts read nothing and leave the position
    // alone.
    const CountCase cases[] = {
        {"count below the size", 0, 3, "QUJD", 3},
        {"count beyond the size", 3, 6, "REU=", 5},
        {"no limit", 1, TLwEncoder::kNoLimit, "QkNERQ==", 5},
        {"count zero", 0, 0, "", 0},
        {"negative count takes nothing", 0, -3, "", 0},
        {"position at the end", 5, 3, "", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream source("ABCDE");
        source.SetPosition(c.start);
        TLwEncoderMIME encoder;
        EXPECT_EQ(encoder.Encode(source, c.count), c.text);
        EXPECT_EQ(source.Position(), c.endPosition);
    }
}

TEST(LwCoderMIME, ALimitedCountThatIsNoMultipleOfThreeFails)
{
    // Seven bytes are available, so a count of 4 would cut the data inside a group and put fill in
    // the middle of a longer text. The call is refused before anything is read, which is why the
    // position is still 0.
    TMemoryStream source("ABCDEFG");
    TLwEncoderMIME encoder;
    try {
        (void)encoder.Encode(source, 4);
        FAIL() << "no exception";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Uneven size in Encode.");
    }
    EXPECT_EQ(source.Position(), 0);
}

TEST(LwCoderMIME, BytesSurviveEncodingAndDecoding)
{
    // The small sizes run through every possible last group, and 56 to 58 surround the 57-byte
    // line, where a short line, a full one and a new line of one byte begin to differ.
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 56u, 57u, 58u, 1000u, 12289u, 40000u}) {
        SCOPED_TRACE(size);
        const std::string bytes = test::RandomBytes(size, static_cast<std::uint32_t>(size));
        TLwEncoderMIME encoder;
        TLwDecoderMIME decoder;
        EXPECT_EQ(Decode(decoder, encoder.Encode(bytes)), bytes);

        // As attachments travel: lines of 57 bytes, each decoded by itself.
        TMemoryStream source(bytes);
        // The decoded lines are appended one after another. Since 57 is a multiple of three, each
        // full line gives 76 characters without fill, and only the last one may be padded.
        TMemoryStream decoded;
        while (source.Position() < source.Size()) decoder.DecodeToStream(encoder.Encode(source, 57), decoded);
        EXPECT_EQ(decoded.DataString(), bytes);
    }
}

TEST(LwCoderMIME, AFileEncodesInLinesOf57BytesFromWhereverItsPositionIs)
{
    test::TempDir dir;
    const std::string bytes = test::RandomBytes(1000, 5);
    {
        TFileStream file(dir.File("a.bin"), TFileMode::fmCreate);
        file.WriteString(bytes);
    }
    TFileStream file(dir.File("a.bin"), TFileMode::fmOpenRead);
    TLwEncoderMIME encoder;
    TLwDecoderMIME decoder;
    TMemoryStream decoded;
    std::string lastLine;
    while (file.Position() < file.Size()) {
        // Every call continues where the last one left the file, so the loop needs no seeking and
        // lastLine ends up holding the short final line.
        lastLine = encoder.Encode(file, 57);
        decoder.DecodeToStream(lastLine, decoded);
    }
    EXPECT_EQ(decoded.DataString(), bytes);
    // 1000 % 57 leaves 31 bytes for the last line. They make (31 + 2) / 3 = 11 groups, so 44
    // characters.
    EXPECT_EQ(lastLine.size(), 4u * ((1000 % 57 + 2) / 3));
    EXPECT_EQ(file.Position(), 1000);
    EXPECT_EQ(file.Size(), 1000);
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST(LwCoderMIME, TheLenientDecoderReadsDamagedBase64AsMailReadersDo)
{
    // Blanks are ignored without being counted, while other foreign characters count as skipped,
    // one per byte: the two bytes of "\xC3\xA9" count 2. Characters of a group that never becomes
    // complete count as dropped: "QUJDQUI" loses its last three, and the single Q before the fill
    // in "QUJDQ=" cannot make up a byte. Fill closes a group, so data may follow it.
    const struct Row {
        const char* name;
        std::vector<std::string> pieces;  // the texts of successive calls
        std::string bytes;
        std::size_t skipped;
        std::size_t dropped;
    } rows[] = {
        {"clean lines", {"QUJD", "REVG"}, "ABCDEF", 0, 0},
        {"a trailing blank", {"QUJD ", "REVG\t"}, "ABCDEF", 0, 0},
        {"blanks inside a group", {"QU JD"}, "ABC", 0, 0},
        {"a group split over two lines", {"QUJDRE", "VG"}, "ABCDEF", 0, 0},
        {"a stray character", {"QU*JD"}, "ABC", 1, 0},
        {"characters above 127", {"QU\xC3\xA9JD"}, "ABC", 2, 0},
        {"a missing fill: the incomplete tail is dropped", {"QUJDQUI"}, "ABC", 0, 3},
        {"pieces that each end in fill", {"QQ==QUI="}, "AAB", 0, 0},
        {"a lone character before fill", {"QUJDQ="}, "ABC", 0, 1},
        {"nothing", {""}, "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TLwDecoderMIMELenient decoder;
        TMemoryStream out;
        for (const std::string& piece : row.pieces) decoder.DecodeToStream(piece, out);
        // Until here the decoder cannot know whether a partial group will be continued by another
        // piece, as "QUJDRE" is by "VG". Finish settles it, and the counts are read only
        // afterwards.
        decoder.Finish();
        EXPECT_EQ(out.View(), row.bytes);
        EXPECT_EQ(decoder.SkippedChars(), row.skipped);
        EXPECT_EQ(decoder.DroppedChars(), row.dropped);
        EXPECT_EQ(decoder.Repaired(), row.skipped + row.dropped > 0);
    }
}

}  // namespace
}  // namespace lw
