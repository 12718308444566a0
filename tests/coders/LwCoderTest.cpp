/*
 * Checks that decoders and encoders behave alike whichever coding they use. Decoders are built
 * through creator functions, fed one text and compared by the bytes that reach the stream and by
 * the number of writes. Other cases follow the stream position across two decodes, encode text
 * holding a zero byte, and read a stream that refuses changes.
 */
#include "coders/LwCoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LwCoderTestUtil.h"
#include "coders/LwCoderMIME.h"
#include "coders/LwCoderQuotedPrintable.h"
#include "coders/LwCoderUUE.h"
#include "coders/LwCoderXXE.h"

namespace lw {
namespace {

struct DecoderCase {
    const char* name;
    TLwDecoderClass create;
    const char* text;
    const char* expected;
};

TEST(LwCoder, EveryDecoderWritesOnceWhenItHasBytesAndNeverWhenItHasNone)
{
    const DecoderCase cases[] = {
        {"base64, two groups", CreateDecoder<TLwDecoderMIME>, "QUJDREVG", "ABCDEF"},
        {"base64, empty", CreateDecoder<TLwDecoderMIME>, "", ""},
        {"UU, two groups", CreateDecoder<TLwDecoderUUE>, "&04)#1$5&", "ABCDEF"},
        {"UU, zero-length line", CreateDecoder<TLwDecoderUUE>, "`", ""},
        {"XX, two groups", CreateDecoder<TLwDecoderXXE>, "4EI71F2J4", "ABCDEF"},
        {"XX, zero-length line", CreateDecoder<TLwDecoderXXE>, "+", ""},
        {"quoted-printable, escapes and text", CreateDecoder<TLwDecoderQuotedPrintable>, "a=3Db=3Dc\r\n", "a=b=c\r\n"},
        {"quoted-printable, soft break only", CreateDecoder<TLwDecoderQuotedPrintable>, "=\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoder = c.create();
        test::TWriteCountingStream out;
        decoder->DecodeToStream(c.text, out);
        EXPECT_EQ(out.DataString(), c.expected);
        // The first character of the expected text decides the count: a terminating zero there
        // means no output, so even an empty write would fail the row.
        EXPECT_EQ(out.Writes(), *c.expected ? 1 : 0);
    }
}

TEST(LwCoder, DecodersWriteAtTheDestinationsPositionAndDecodeLineAfterLine)
{
    // Each four-character group yields three bytes, so the position goes from 2 to 5 to 8 and the
    // last two digits survive.
    TMemoryStream out("0123456789");
    out.SetPosition(2);
    TLwDecoderMIME decoder;
    decoder.DecodeToStream("QUJD", out);
    decoder.DecodeToStream("REVG", out);
    EXPECT_EQ(out.DataString(), "01ABCDEF89");
    EXPECT_EQ(out.Position(), 8);
}

TEST(LwCoder, EncodeOfATextEncodesEveryByteAndEncodeTextMakesItsOwnEncoder)
{
    // The explicit length keeps the zero byte and the 0xFF behind it; built from the literal
    // alone, the string would end after "A".
    const std::string text("A\0\xFF", 3);
    TLwEncoderMIME encoder;
    EXPECT_EQ(encoder.Encode(text), "QQD/");
    EXPECT_EQ(TLwEncoder::EncodeText<TLwEncoderMIME>(text), "QQD/");
    EXPECT_EQ(TLwEncoder::EncodeText<TLwEncoderQuotedPrintable>("a=b\r\n"), "a=3Db\r\n");

    const TLwEncoderClass uue = CreateEncoder<TLwEncoderUUE>;
    EXPECT_EQ(uue()->Encode("Cat"), "#0V%T");
}

TEST(LwCoder, TheReadOnlyStreamReadsInPlaceAndRefusesWrites)
{
    TReadOnlyMemoryStream stream("abc");
    stream.SetPosition(1);
    EXPECT_EQ(stream.ReadRemaining(), "bc");
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_THROW(stream.WriteString("x"), EStreamError);
    EXPECT_THROW(stream.SetSize(0), EStreamError);
}

}  // namespace
}  // namespace lw
