// Saving a read message and reading the file back gives the same parts, and the
// message as the server sent it is kept beside the parsed one.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "message/LwMessageFile.h"
#include "message/LwMessageReadHelpers.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

// The sample messages of tests/fixtures that the round trip covers: add a new
// sample here to have it checked.
const char* const kRoundTripSamples[] = {
    "mailbox/multipart-text-and-attachment.eml",
    "mailbox/plain-text.eml",
    "mailbox/short-body.eml",
    "message/filename-parameters.eml",
    "message/multipart-delimiter-edge-cases.eml",
    "message/multipart-nested.eml",
    "message/multipart-preamble-epilogue.eml",
    "message/multipart-unquoted-boundary-with-param.eml",
    "message/multipart-with-8bit-top-encoding.eml",
    "message/plain-body-with-dots.eml",
    "message/single-part-base64-named.eml",
    "message/single-part-quoted-printable.eml",
    "message/uu-block-100-bytes.eml",
    "message/xx-block-100-bytes.eml",
    "viewer/alternative-plain-html-and-attachments.eml",
    "viewer/cp1252-without-charset.eml",
    "viewer/flowed-delsp.eml",
    "viewer/hostile-attachment-names.eml",
    "viewer/html-newsletter-only.eml",
    "viewer/html-without-parts.eml",
    "viewer/latin1-message-charset.eml",
    "viewer/multipart-html-only.eml",
    "viewer/two-text-parts.eml",
    "viewer/utf8-with-one-bad-byte.eml",
    "message/uu-block-10-bytes.eml",
    "samples/base64-one-line-attachment.eml",
    "samples/begin-line-in-text.eml",
    "samples/boundary-trailing-blanks.eml",
    "samples/cyrillic-base64-text.eml",
    "samples/damaged-base64.eml",
    "samples/date-asctime-zone.eml",
    "samples/date-fraction.eml",
    "samples/date-zone-name.eml",
    "samples/encoded-name-with-address.eml",
    "samples/escaped-quotes-name.eml",
    "samples/forwarded-message.eml",
    "samples/inline-photo.eml",
    "samples/latin2-qp-text.eml",
    "samples/minified-html-long-line.eml",
    "samples/mixed-case-types.eml",
    "samples/newsletter-qp-html.eml",
    "samples/part-header-no-blank.eml",
    "samples/raw-8bit-headers.eml",
    "samples/raw-latin1-headers.eml",
    "samples/uu-small-file.eml",
    "samples/unclosed-inner-multipart.eml",
    "samples/boundary-holds-name.eml",
    "samples/qp-7bit-8bit-attachments.eml",
    "samples/qp-literal-equals.eml",
    "samples/base64-with-footer.eml",
    "samples/digest.eml",
    "samples/single-part-csv.eml",
    "samples/forward-as-message.eml",
    "samples/external-body-reference.eml",
    "samples/bare-cr-line-ends.eml",
    "samples/outlook-winmail-dat.eml",
    "samples/outlook-winmail-only.eml",
    "viewer/phone-text-photo-text.eml",
    "viewer/list-footer-unnamed-parts.eml",
};

// Turns bytes into lowercase hex, high half of each byte first, so a byte 0xA5 gives "a5".
// Contents of any size then compare as one 64-character string, which is also short enough to
// print when two parts differ.
std::string Sha256(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest reports through length how many bytes it wrote, 32 for SHA-256. The buffer has
    // room for the longest digest, so the loop must run to length and not to the buffer's size.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What must survive a save: kind, media type, charset, file name and decoded bytes.
struct TPartFacts {
    // One of "text", "container" or "attachment", set by FactsOf.
    std::string Kind;
    // Lower case and without parameters. For a container, a blank and its boundary follow, with
    // the boundary's case kept.
    std::string MediaType;
    std::string Charset;
    std::string Filename;
    // For a text or container the hash of its lines as TextSha joins them, for an attachment the
    // hash of its temporary file.
    std::string Sha;
    bool operator==(const TPartFacts&) const = default;
};

// Lets the test framework print readable facts when two lists differ.
std::ostream& operator<<(std::ostream& out, const TPartFacts& f)
{
    return out << f.Kind << " " << f.MediaType << " charset=" << f.Charset << " file=" << f.Filename << " " << f.Sha;
}

// Text lines as decoded bytes; a section ends before the line break of the next
// boundary line, so empty lines at the end do not count.
std::string TextSha(const TStringList& body)
{
    // Works on a copy, since the trailing empty lines are removed from it. {"a", "", ""} and {"a"}
    // both hash as "a\n", while an empty line between two others still counts.
    std::vector<std::string> lines = body.Items();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string joined;
    // The line break keeps line borders in the hash: without it {"ab"} and {"a", "b"} would look
    // equal.
    for (const auto& line : lines) joined += line + "\n";
    return Sha256(joined);
}

// Collects one entry per part in message order, then evens out what a save may legitimately
// change. The order of these steps matters: an only part takes the message's type before the
// defaults are filled in, and the body text goes in last because it changes the number of entries
// the first step tests.
std::vector<TPartFacts> FactsOf(const TLwMessage& msg)
{
    std::vector<TPartFacts> facts;
    const auto factsOfType = [](const std::string& contentType, TPartFacts& f) {
        // Without a semicolon find gives npos and substr takes the whole value. "Text/HTML;
        // charset=x" becomes "text/html".
        f.MediaType = Lower(Trim(contentType.substr(0, contentType.find(';'))));
        f.Charset = CharSetFromContentType(contentType);
    };
    for (int i = 0; i < msg.Parts().Count(); ++i) {
        const TLwMessagePart& part = msg.Parts()[i];
        TPartFacts f;
        factsOfType(part.ContentType(), f);
        // A multipart container is held as a TLwText too, so it has to be told apart inside this
        // branch.
        if (const auto* text = dynamic_cast<const TLwText*>(&part)) {
            f.Kind = IsMultipartContainer(part) ? "container" : "text";
            // With the boundary in the compared value, a save that renames or mixes up the
            // boundaries of nested containers fails the test.
            if (IsMultipartContainer(part))
                f.MediaType += " " + TLwMIMEBoundary::BoundaryFromContentType(part.ContentType());
            f.Sha = TextSha(text->Body());
        } else if (const auto* attachment = dynamic_cast<const TLwAttachment*>(&part)) {
            f.Kind = "attachment";
            f.Filename = attachment->Filename();
            // Reads the temporary file, so the facts must be taken while the TLoaded object that
            // removes it is still alive.
            f.Sha = Sha256(test::StoredBytes(*attachment));
        }
        facts.push_back(std::move(f));
    }
    // A message of one part: the message's own type counts for it.
    if (facts.size() == 1 && facts[0].MediaType.empty()) factsOfType(msg.ContentType(), facts[0]);
    // A part without a type is text/plain, an attachment application/octet-stream,
    // as the writer labels them.
    for (TPartFacts& f : facts)
        if (f.MediaType.empty()) f.MediaType = f.Kind == "text" ? "text/plain" : "application/octet-stream";
    // The text of a message that is not multipart but holds attachments (UU blocks)
    // is written as its first part.
    const bool bodyText =
        std::any_of(msg.Body().begin(), msg.Body().end(), [](const std::string& line) { return !Trim(line).empty(); });
    // A UU message with some text and one attachment has one entry here and gets a second in
    // front, which matches the copy, where that text comes back as a part. With no parts at all
    // the list stays empty.
    if (bodyText && !StartsText("multipart/", Trim(msg.ContentType())) && !facts.empty()) {
        facts.insert(facts.begin(), TPartFacts{"text", "text/plain", msg.CharSet(), "", TextSha(msg.Body())});
    }
    return facts;
}

// Loads a message file and removes its attachments' temporary files at the end of the scope.
// Cleanup is declared after Msg and so is destroyed first, while the parts it walks still exist.
// Both members are built before the constructor's body runs, so the files are removed even when
// loading throws.
class TLoaded {
public:
    explicit TLoaded(const std::string& path) { LoadMessageFile(path, Msg); }
    TLwMessage Msg;
    test::TAttachmentFileCleanup Cleanup{Msg};
};

class MessageRoundTrip : public ::testing::Test {
protected:
    // Runs before each test, so the coders are registered before a message is read or written.
    void SetUp() override { RegisterStandardCoders(); }
    test::TempDir Dir;
};

TEST_F(MessageRoundTrip, SavingAndReadingBackKeepsEveryPart)
{
    for (const char* sample : kRoundTripSamples) {
        SCOPED_TRACE(sample);
        // An exception counts as a failure of this sample only, and the loop goes on with the next
        // one.
        try {
            TLoaded original(test::FixturePath(sample));
            // Taken before the save, so a save that altered the message in memory could not change
            // both sides of the comparison.
            const std::vector<TPartFacts> before = FactsOf(original.Msg);
            const std::string file = Dir.File("saved.msg");
            // The same file name serves all samples, so each save replaces the one before.
            original.Msg.SaveMessageFile(file, false);
            TLoaded copy(file);
            EXPECT_EQ(FactsOf(copy.Msg), before) << test::ReadFileText(file);
            EXPECT_EQ(copy.Msg.Subject(), original.Msg.Subject());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The header block of a saved file, unfolded enough to search in.
std::string SavedHeader(TLwMessage& msg)
{
    TMemoryStream out;
    // With true only the header block is written; the round trip above passes false to get the
    // body as well.
    msg.SaveMessageStream(out, true);
    return out.DataString();
}

TEST_F(MessageRoundTrip, ASinglePartMessageStaysSinglePart)
{
    TLoaded qp(test::FixturePath("message/single-part-quoted-printable.eml"));
    const std::string header = SavedHeader(qp.Msg);
    EXPECT_EQ(header.find("multipart"), std::string::npos) << header;
    // The part's own encoding has to appear in the message header, as there is no part header to
    // carry it.
    EXPECT_NE(header.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos) << header;
}

TEST_F(MessageRoundTrip, AMultipartBodyIsNeverWrittenWithAnEncodingOfItsOwn)
{
    TLoaded msg(test::FixturePath("mailbox/multipart-text-and-attachment.eml"));
    // Sets an encoding by hand that the writer must leave out. The check looks for the field name,
    // so no other value would pass either.
    msg.Msg.SetContentTransferEncoding("quoted-printable");
    const std::string header = SavedHeader(msg.Msg);
    EXPECT_EQ(header.find("Content-Transfer-Encoding"), std::string::npos) << header;
}

TEST_F(MessageRoundTrip, TheCharsetParameterIsWrittenOnceHoweverOftenItIsSaved)
{
    TLoaded msg(test::FixturePath("viewer/latin1-message-charset.eml"));
    // The result is dropped on purpose: this save is here so that the next one works on whatever
    // it left in the message. A writer that added the parameter to the stored type would then give
    // a count of 2.
    SavedHeader(msg.Msg);
    const std::string header = SavedHeader(msg.Msg);
    std::size_t count = 0;
    for (std::size_t at = Lower(header).find("charset="); at != std::string::npos;
         at = Lower(header).find("charset=", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << header;
}

TEST_F(MessageRoundTrip, TheDateKeepsItsZoneAndAMissingDateStaysMissing)
{
    // The date must come back in the sender's zone. 18:00:00 +0000 is the same moment, but it
    // would fail the check.
    test::TStreamReader reader(
        "From: a@example.org\r\nSubject: zone\r\nDate: Tue, 01 Dec 2026 10:00:00 -0800\r\n\r\nx\r\n.\r\n");
    TLwMessage dated;
    reader.ReadMessage(dated);
    EXPECT_NE(SavedHeader(dated).find("Date: Tue, 01 Dec 2026 10:00:00 -0800\r\n"), std::string::npos);

    // A message that was read without a date must not be given the time of saving, unlike the
    // composed one below.
    test::TStreamReader undated("From: a@example.org\r\nSubject: none\r\n\r\nx\r\n.\r\n");
    TLwMessage none;
    undated.ReadMessage(none);
    EXPECT_EQ(SavedHeader(none).find("Date:"), std::string::npos) << SavedHeader(none);

    TLwMessage composed;  // a message made here, not read, is dated when it is written
    composed.SetSubject("new");
    EXPECT_NE(SavedHeader(composed).find("Date:"), std::string::npos);
}

// --- The message as received ------------------------------------------------------

TEST_F(MessageRoundTrip, AFullReadKeepsTheBytesAsSentWithoutStuffingOrEndLine)
{
    // Covers each kind of dot line: "..leading dot" and "..." lose one dot, while ".single" has no
    // doubled dot and stays as it is. The bare LF must not be turned into CR LF.
    const std::string sent =
        "From: a@example.org\r\nSubject: dots\r\n\r\n..leading dot\r\n.single\r\n...\r\nbare LF\nlast\r\n";
    // The reply after the end line shows whether the read stops in the right place.
    test::TStreamReader reader(sent + ".\r\n+OK next reply\r\n");
    TLwMessage msg;
    reader.ReadMessage(msg);
    ASSERT_TRUE(msg.Original().Available());
    // The argument is an upper limit, far above the message's size, so the whole capture is
    // returned.
    EXPECT_EQ(msg.Original().ReadBytes(1 << 20),
              "From: a@example.org\r\nSubject: dots\r\n\r\n.leading dot\r\n.single\r\n..\r\nbare LF\nlast\r\n");
    // Still readable only if the capture took nothing beyond the end line.
    EXPECT_EQ(reader.Client.ReadLine(), "+OK next reply");

    // Copied before the reset, which drops the capture that knows the path.
    const std::string path = msg.Original().Path();
    msg.ResetMessage();
    EXPECT_FALSE(msg.Original().Available());
    EXPECT_FALSE(std::filesystem::exists(path)) << "the capture's file goes with it";
}

TEST_F(MessageRoundTrip, TheCaptureUndoesStuffingAcrossAnyPieces)
{
    const std::string sent = "A: b\r\n\r\n..x\r\n.\r\nafter the end\r\n";
    // The piece size decides where the marks are cut. With 3 bytes the doubled dot falls into
    // "\r\n." and ".x\r", and the end line is cut between its CR and LF, so the state has to carry
    // over from one Append to the next. With 1000 everything comes at once.
    for (std::size_t piece : {1u, 2u, 3u, 1000u}) {
        TLwMessageOriginal original;
        original.Begin();
        // Goes on appending after the end line has passed; those bytes must not reach the capture.
        for (std::size_t i = 0; i < sent.size(); i += piece) original.Append(std::string_view(sent).substr(i, piece));
        ASSERT_TRUE(original.Ended()) << piece;
        original.Finish();
        EXPECT_EQ(original.ReadBytes(100), "A: b\r\n\r\n.x\r\n") << piece;
    }
}

TEST_F(MessageRoundTrip, AHeaderOnlyReadKeepsNoOriginalAndAFailedPartKeepsTheWholeMessage)
{
    test::TStreamReader top("Subject: top\r\n\r\n.\r\n");
    TLwMessage header;
    // Called directly instead of through ReadMessage, so no body read follows.
    top.Client.ReadHeaderBlock(header, ".");
    EXPECT_FALSE(header.Original().Available());

    // A part whose header is cut by the end fails the read; what was sent is still there.
    const std::string sent = test::ReadFixture("message/part-header-cut-by-end.eml");
    test::TStreamReader reader(sent);
    TLwMessage broken;
    EXPECT_ANY_THROW(reader.ReadMessage(broken));
    // Made after the failed read, because parts read before the error may already have left
    // temporary files.
    test::TAttachmentFileCleanup cleanup(broken);
    ASSERT_TRUE(broken.Original().Available());
    EXPECT_EQ(broken.Original().Size(), static_cast<std::int64_t>(sent.size() - 3));  // without ".\r\n"
}

TEST_F(MessageRoundTrip, TheOriginalIsSavedByteForByte)
{
    // A byte that is not valid UTF-8 would be changed by any charset conversion on the way, so it
    // proves that raw bytes are kept.
    const std::string sent = test::ReadFixture("viewer/utf8-with-one-bad-byte.eml");
    test::TStreamReader reader(sent);
    TLwMessage msg;
    reader.ReadMessage(msg);
    const std::string file = Dir.File("original.eml");
    {
        // Creates the target beforehand and closes it at the end of the block, so SaveToFile has
        // to write over an existing file.
        TFileStream existing(file, TFileMode::fmCreate);
    }
    msg.Original().SaveToFile(file);
    EXPECT_EQ(test::ReadFileText(file), sent.substr(0, sent.size() - 3));
}

}  // namespace
}  // namespace lw
