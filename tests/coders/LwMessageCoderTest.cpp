// The decoder and encoder registries, the UU/XX block entry and the
// attachment encoders.
#include "coders/LwMessageCoder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "coders/LwCoderUUE.h"
#include "coders/LwCoderXXE.h"
#include "coders/LwMessageCoderMIME.h"
#include "coders/LwMessageCoderUUE.h"
#include "coders/LwMessageCoderXXE.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "rtl/LwStreams.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

class LwMessageCoder : public ::testing::Test {
protected:
    // FindDecoder and FindEncoder search what is registered here. This runs before each test of
    // the fixture, so registering again within one process must leave the lookups working.
    void SetUp() override { RegisterStandardCoders(); }
};

// Values start at 3 and go up by 7, reaching 255 at index 36 and wrapping to 6 at the next. Since
// 7 and 256 share no factor, no value repeats within 256 bytes, so a lost or swapped byte shows
// up.
std::string Bytes(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) % 256);
    return s;
}

// A line break at the end adds no empty last line, and empty text gives no lines; the length
// tables and line counts below rely on both.
std::vector<std::string> Lines(const std::string& text)
{
    TStringList list;
    list.SetText(text);
    return list.Items();
}

// A base64 body could be claimed whole by the MIME entry, so the order of the entries matters: a
// begin line has to reach the UU entry first.
TEST_F(LwMessageCoder, TheUUEntryIsAskedBeforeTheMIMEEntry)
{
    TLwMessage base64Body;
    base64Body.SetContentTransferEncoding("BASE64");
    auto uu = FindDecoder(base64Body, "begin 644 a.txt");
    EXPECT_NE(dynamic_cast<TLwMessageDecoderUUE*>(uu.get()), nullptr);
    // With a look at the next line, a begin line starts a block only before encoded data.
    const auto next = [](std::string_view line) { return [line] { return line; }; };
    // These are a full UU line, a short one, a zero-length line and a full XX line, where h
    // announces 45 bytes.
    for (const std::string_view data : {"M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7HP,3(S-#4V-S@Y04)#1$5&1TA)2DM,", "#0V%T",
                                        "`", "hEqVnFqJnGqNoHqRpIqVqJqZrKqdsLqhtMqluNqpvOqtwPqxxQq1yRq5zSq90"}) {
        EXPECT_NE(FindDecoder(base64Body, "begin 644 a.txt", next(data)), nullptr) << data;
    }
    // "#0V%T and more" starts like a valid three-byte line, but its length character allows only
    // four data characters, so the rest marks it as prose.
    for (const std::string_view text : {"and then 50 sit-ups", "", ".", "..", "THE END", "#0V%T and more"}) {
        auto d = FindDecoder(base64Body, "begin 100 push-ups", next(text));
        EXPECT_EQ(dynamic_cast<TLwMessageDecoderUUE*>(d.get()), nullptr) << text;
    }
    auto whole = FindDecoder(base64Body, "QUJD");
    auto* mime = dynamic_cast<TLwMessageDecoderMIME*>(whole.get());
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->WholeBodyEncoded());

    TLwMessage plain;
    EXPECT_EQ(FindDecoder(plain, "just text"), nullptr);
    plain.SetContentTransferEncoding("8bit");
    EXPECT_EQ(FindDecoder(plain, "just text"), nullptr);
}

// Although the header says base64, a multipart body is decoded part by part: ordinary lines start
// nothing, and only a delimiter line for the current boundary yields a decoder.
TEST_F(LwMessageCoder, MultipartBodiesAreNeverWhollyEncoded)
{
    TLwMessage m;
    m.RawHeaders().Add("Content-Type: multipart/mixed; boundary=\"B\"");
    m.RawHeaders().Add("Content-Transfer-Encoding: base64");
    m.ApplyHeaders();
    EXPECT_EQ(FindDecoder(m, "preamble line"), nullptr);
    EXPECT_EQ(FindDecoder(m, "--Bx"), nullptr);  // the whole line must match, trailing blanks aside
    EXPECT_NE(FindDecoder(m, "--B \t"), nullptr);
    EXPECT_EQ(FindDecoder(m, "--b"), nullptr);  // boundaries compare case-sensitively
    auto part = FindDecoder(m, "--B");
    auto* mime = dynamic_cast<TLwMessageDecoderMIME*>(part.get());
    ASSERT_NE(mime, nullptr);
    EXPECT_FALSE(mime->WholeBodyEncoded());
    EXPECT_EQ(mime->ActiveBoundary(), "B");
}

// The lookup returns a reference, so it cannot report a missing encoder with a null and throws
// instead, quoting the name as it was asked for. Comparing addresses shows that both spellings
// reach the same registered entry.
TEST_F(LwMessageCoder, FindEncoderIgnoresCaseAndNamesAMissingOne)
{
    EXPECT_EQ(&FindEncoder("mime"), &FindEncoder("MIME"));
    EXPECT_NE(&FindEncoder("UUE"), &FindEncoder("XXE"));
    try {
        (void)FindEncoder("yEnc");
        FAIL() << "no error";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Message encoder not found: yEnc");
    }
}

// The entry is called directly with an empty next-line argument, so the begin line alone decides.
// The blank after the mode is required, but a name is not: "begin 644 " is accepted with an empty
// name and still counts as an attachment.
TEST_F(LwMessageCoder, UUBeginLineRecognition)
{
    struct Row {
        const char* line;
        bool recognised;
        const char* filename;
    } rows[] = {
        {"begin 644 photo.jpg", true, "photo.jpg"},
        {"BEGIN 644 photo.jpg", true, "photo.jpg"},
        {"begin 644 ", true, ""},
        {"begin 600  two blanks.txt", true, "two blanks.txt"},  // blanks at either end never name a file
        {"begin 0644 photo.jpg", false, ""},
        {"begin 000 photo.jpg", false, ""},
        {"begin 644", false, ""},
        {"begin x1F photo.jpg", false, ""},
        {"beginning of a sentence", false, ""},
        {"", false, ""},
    };
    TLwMessage m;
    TLwMessageDecoderInfoUUE entry;
    for (const Row& row : rows) {
        auto decoder = entry.DetectStart(m, row.line, {});
        EXPECT_EQ(decoder != nullptr, row.recognised) << row.line;
        if (decoder) {
            EXPECT_EQ(decoder->Filename(), row.filename) << row.line;
            EXPECT_EQ(decoder->PartKind(), TLwPartKind::pkAttachment);
        }
    }
}

TEST_F(LwMessageCoder, MIMEEncoderWritesLinesOf76Characters)
{
    // 57 bytes are 19 groups of three and fill a line of 76 characters. One byte more adds a
    // padded group of 4, and 120 bytes are 57 + 57 + 6, which leaves 8 characters for the last
    // line.
    struct Row {
        std::size_t bytes;
        std::vector<std::size_t> lineLengths;
    } rows[] = {{0, {}}, {57, {76}}, {58, {76, 4}}, {120, {76, 76, 8}}};
    for (const Row& row : rows) {
        TMemoryStream source(Bytes(row.bytes));
        source.SetPosition(source.Size());  // Encode starts from the beginning whatever the position
        TMemoryStream out;
        TLwMessageEncoderMIME encoder;
        encoder.Encode(source, out);
        std::vector<std::size_t> lengths;
        for (const std::string& line : Lines(out.DataString())) lengths.push_back(line.size());
        EXPECT_EQ(lengths, row.lineLengths) << row.bytes;
        // With empty output, size() - 2 would wrap around to a huge unsigned value and substr
        // would throw.
        if (row.bytes > 0) {
            EXPECT_EQ(out.DataString().substr(out.DataString().size() - 2), "\r\n");
        }
    }
}

// Encodes 46 bytes and decodes the block again with the line decoder.
template <class Encoder, class Decoder>
void CheckBlockEncoder(char fullLineChar, char zeroLineChar)
{
    // 46 is one more than a full line holds, so the block gets a line of 45 bytes (1 + 60
    // characters) and a line of a single byte (1 + 4).
    const std::string data = Bytes(46);
    TMemoryStream source(data);
    TMemoryStream out;
    Encoder encoder;
    encoder.Filename = "file name.bin";
    encoder.Encode(source, out);
    const std::vector<std::string> lines = Lines(out.DataString());
    // The checks below index the lines, so a wrong count has to stop here. ASSERT leaves only this
    // function, and the caller goes on with its next encoder.
    ASSERT_EQ(lines.size(), 5u) << out.DataString();
    EXPECT_EQ(lines[0], "begin 660 file name.bin");
    EXPECT_EQ(lines[1].size(), 61u);
    EXPECT_EQ(lines[1][0], fullLineChar);
    EXPECT_EQ(lines[2].size(), 5u);
    EXPECT_EQ(lines[3], std::string(1, zeroLineChar));
    EXPECT_EQ(lines[4], "end");
    // Only the two data lines go to the line decoder, which knows nothing of begin and end. The
    // length character of the second line cuts its fill, so 45 + 1 bytes come back.
    Decoder decoder;
    TMemoryStream decoded;
    decoder.DecodeToStream(lines[1], decoded);
    decoder.DecodeToStream(lines[2], decoded);
    EXPECT_EQ(decoded.DataString(), data);
}

TEST_F(LwMessageCoder, UUAndXXEncodersWriteWholeBlocks)
{
    CheckBlockEncoder<TLwMessageEncoderUUE, TLwDecoderUUE>('M', '`');
    CheckBlockEncoder<TLwMessageEncoderXXE, TLwDecoderXXE>('h', '+');
}

TEST_F(LwMessageCoder, AttachmentsAreWrittenWithTheMessagesEncoder)
{
    test::TempDir dir;
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the attachment reads it.
        std::ofstream(dir.File("stored"), std::ios::binary) << "hello";
    }
    TLwMessage m;
    m.SetAttachmentEncoding("XXE");
    TLwAttachment& part = m.Parts().AddAttachment(dir.File("stored"));
    // The begin line carries this name, not that of the file on disk.
    part.SetFilename("greeting.txt");
    TMemoryStream out;
    part.WriteEncodedTo(out);
    EXPECT_EQ(Lines(out.DataString()).front(), "begin 660 greeting.txt");

    TLwMessageEncoderMIME encoder;
    TMemoryStream nothing;
    EXPECT_THROW(encoder.Encode(dir.File("absent"), nothing), EStreamError);
    EXPECT_EQ(nothing.Size(), 0);
}

// The choice rests on the part counts, so RecountParts has to run after each change and before
// PrepareMessageHeaders. One text part gives alternative, an added attachment gives mixed, and a
// Content-ID on that attachment gives related.
TEST_F(LwMessageCoder, PrepareMessageHeadersChoosesTheMultipartType)
{
    const TLwMessageEncoderInfo& mime = FindEncoder("MIME");
    TLwMessage m;
    m.SetContentType("text/plain");
    m.Parts().RecountParts();
    mime.PrepareMessageHeaders(m);
    EXPECT_EQ(m.ContentType(), "text/plain");  // no parts: unchanged

    m.Parts().AddText();
    m.Parts().RecountParts();
    mime.PrepareMessageHeaders(m);
    EXPECT_EQ(m.ContentType(), "multipart/alternative; boundary=\"=_NextPart_2rfklwelsadvnqw3nerasdf\"");

    TLwAttachment& image = m.Parts().AddAttachment();
    m.Parts().RecountParts();
    mime.PrepareMessageHeaders(m);
    EXPECT_EQ(m.ContentType(), "multipart/mixed; boundary=\"=_NextPart_2rfklwelsadvnqw3nerasdf\"");

    // With a Content-ID the image can be referred to from the text, so the outer type becomes
    // related and its type parameter names the alternative part inside. The boundary changes too.
    image.ExtraHeaders().Add("Content-ID: <img>");
    m.Parts().RecountParts();
    mime.PrepareMessageHeaders(m);
    EXPECT_EQ(m.ContentType(),
              "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqlwelw3nerasdf\"");

    FindEncoder("UUE").PrepareMessageHeaders(m);  // does nothing
    EXPECT_EQ(m.ContentType().substr(0, 17), "multipart/related");
}

}  // namespace
}  // namespace lw
