// The message reader over the stream transport: sample messages in POP3
// transmission form (tests/fixtures/message) read into the message model.
#include "message/LwMessageClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "message/LwMessageReadHelpers.h"
#include "rtl/LwException.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::ReadFixture;
using test::StoredBytes;
using test::TAttachmentFileCleanup;
using test::TStreamReader;

// The bytes the fixture generator encodes.
std::string Payload(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) % 256);
    return s;
}

using Lines = std::vector<std::string>;

// What the server sends after the message, to show where the reader stopped.
const std::string kNextReply = "+OK next reply\r\n";

struct ReadResult {
    TLwMessage Message;
    std::string Error;     // empty when the read succeeded
    std::string NextLine;  // the first line after the read ("<end>" when nothing followed)
};

// Reads a fixture followed by kNextReply; attachments files are removed by the caller.
void ReadSample(const std::string& wire, ReadResult& result)
{
    // The reply is put directly behind the terminator, as on a connection where the next command
    // has already been answered.
    TStreamReader reader(wire + kNextReply);
    try {
        reader.ReadMessage(result.Message);
    } catch (const std::exception& e) {
        // The error is kept as text and not passed on, so that the caller can still look at the
        // partly filled Message.
        result.Error = e.what();
    }
    // Runs after a failed read too: where the connection stands then is what the failure tests are
    // about.
    try {
        result.NextLine = reader.Client.ReadLine();
    } catch (const ELwConnClosedGracefully&) {
        result.NextLine = "<end>";
    }
}

// Holds one result per test. A test that reads a second sample declares a ReadResult of its own,
// so that the two messages do not mix.
class LwMessageClient : public ::testing::Test {
protected:
    // The returned reference is to FResult.Message, so it shows the state after a later change or
    // reset as well.
    TLwMessage& Read(const std::string& fixture)
    {
        ReadSample(ReadFixture("message/" + fixture), FResult);
        return FResult.Message;
    }
    // The casts are to references: a part of the other kind throws std::bad_cast, so using Text or
    // Attachment also checks the kind of the part.
    TLwText& Text(int index) { return dynamic_cast<TLwText&>(FResult.Message.Parts()[index]); }
    TLwAttachment& Attachment(int index) { return dynamic_cast<TLwAttachment&>(FResult.Message.Parts()[index]); }

    ReadResult FResult;
    // Must stay below FResult, since it is initialized from its Message and has to be destroyed
    // first.
    TAttachmentFileCleanup FCleanup{FResult.Message};
};

TEST_F(LwMessageClient, HeaderOnlyFetchSkipsTheEmptyLineBeforeTheEnd)
{
    TStreamReader reader(ReadFixture("message/header-only-top.eml") + kNextReply);
    TLwMessage m;
    // The result is the line that ended the header. Here it is the given end ".", with the empty
    // line before it skipped, so nothing of the message is left to read.
    EXPECT_EQ(reader.Client.ReadHeaderBlock(m, "."), ".");
    EXPECT_EQ(m.RawHeaders().Count(), 9);  // continuation line included, as received
    EXPECT_EQ(m.RawHeaders()[8], " ; charset=\"us-ascii\"");
    EXPECT_EQ(m.Subject(), "Sample");
    EXPECT_EQ(m.CharSet(), "US-ASCII");  // ApplyHeaders has run
    EXPECT_EQ(m.Body().Count(), 0);
    EXPECT_EQ(m.Parts().Count(), 0);
    EXPECT_EQ(reader.Client.ReadLine(), "+OK next reply");
}

TEST_F(LwMessageClient, FullFetchOfAMessageThatEndsAfterItsHeader)
{
    TStreamReader reader(ReadFixture("message/header-ends-at-dot.eml") + kNextReply);
    TLwMessage m;
    // The empty end asks for a stop at the empty line, but this message is over before one comes.
    // The "." returned tells the caller not to call ReadBody; a normal header gives "" instead.
    EXPECT_EQ(reader.Client.ReadHeaderBlock(m, ""), ".");
    EXPECT_EQ(m.From().Address(), "alice@example.org");
    EXPECT_EQ(reader.Client.ReadLine(), "+OK next reply");
}

TEST_F(LwMessageClient, PlainBodyIsDotUnstuffed)
{
    const TLwMessage& m = Read("plain-body-with-dots.eml");
    EXPECT_EQ(FResult.Error, "");
    // The second line was sent as "..", because a single dot would have ended the message there.
    EXPECT_EQ(m.Body().Items(), (Lines{"First line", ".", ".x", ".single leading dot", "..three", "", "last line"}));
    EXPECT_EQ(m.Parts().Count(), 0);
    EXPECT_EQ(FResult.NextLine, "+OK next reply");
}

TEST_F(LwMessageClient, MultipartWithPreambleAndEpilogue)
{
    const TLwMessage& m = Read("multipart-preamble-epilogue.eml");
    ASSERT_EQ(FResult.Error, "");
    // Text outside the parts, before the first delimiter and after the closing one, is collected
    // in the message's own body.
    EXPECT_EQ(m.Body().Items(), (Lines{"This is a multi-part message in MIME format.", "", "epilogue line"}));
    ASSERT_EQ(m.Parts().Count(), 2);
    // The line break before a delimiter belongs to the delimiter: the empty line
    // before it ends the text's last line.
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"Hello Bob,", ".dot line"}));
    EXPECT_EQ(Text(0).ContentType(), "text/plain; charset=utf-8");
    EXPECT_EQ(Text(0).ContentTransfer(), "");
    EXPECT_EQ(Attachment(1).Filename(), "data.bin");
    EXPECT_EQ(Attachment(1).ContentDisposition(), "attachment; filename=\"data.bin\"");  // continuation joined
    EXPECT_EQ(Attachment(1).ContentTransfer(), "base64");
    EXPECT_EQ(StoredBytes(Attachment(1)), Payload(200));
    // An empty stack shows that the boundary was taken off again when its multipart closed.
    EXPECT_EQ(m.BoundaryStack().Count(), 0);
    EXPECT_EQ(FResult.NextLine, "+OK next reply");
}

TEST_F(LwMessageClient, NoDecodeKeepsTheWholeBodyAsLines)
{
    TStreamReader reader(ReadFixture("message/multipart-nested.eml") + kNextReply);
    TLwMessage m;
    // Set before anything is read. Delimiters and part headers then count as ordinary body lines,
    // and no part is created.
    m.NoDecode = true;
    ASSERT_EQ(reader.Client.ReadHeaderBlock(m, ""), "");
    reader.Client.ReadBody(m, ".");
    EXPECT_EQ(m.Parts().Count(), 0);
    EXPECT_EQ(m.Body().Count(), 21);
    EXPECT_EQ(m.Body()[1], "--outer");
    EXPECT_EQ(reader.Client.ReadLine(), "+OK next reply");
}

TEST_F(LwMessageClient, NestedMultipart)
{
    const TLwMessage& m = Read("multipart-nested.eml");
    ASSERT_EQ(FResult.Error, "");
    EXPECT_EQ(m.Body().Items(), (Lines{"preamble"}));
    // Nested parts are stored in one flat list in the order they arrive: the inner multipart at 0,
    // its two versions at 1 and 2, and then the outer attachment at 3.
    ASSERT_EQ(m.Parts().Count(), 4);
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"container text"}));  // the container is a text part
    EXPECT_EQ(Text(0).ContentType(), "multipart/alternative; boundary=\"inner\"");
    EXPECT_EQ(Text(1).Body().Items(), (Lines{"plain version"}));
    // In quoted-printable a literal "=" has to be sent as "=3D", so this line also shows that the
    // part was decoded.
    EXPECT_EQ(Text(2).Body().Items(), (Lines{"<p>html = version</p>"}));
    EXPECT_EQ(Text(2).ContentTransfer(), "quoted-printable");
    EXPECT_EQ(Attachment(3).Filename(), "dot.png");
    EXPECT_EQ(StoredBytes(Attachment(3)), Payload(57));
    EXPECT_EQ(m.BoundaryStack().Count(), 0);
}

TEST_F(LwMessageClient, KeepsTheContentIdOfAPartForTheHtmlThatRefersToIt)
{
    ReadSample(ReadFixture("viewer/alternative-plain-html-and-attachments.eml"), FResult);
    TLwMessage& m = FResult.Message;
    ASSERT_EQ(FResult.Error, "");
    ASSERT_EQ(m.Parts().Count(), 5);
    EXPECT_EQ(Attachment(3).Filename(), "logo.png");
    EXPECT_EQ(Attachment(3).ExtraHeaders().GetField("Content-ID"), "<logo@example.com>");
    // A part without a Content-ID gets no extra headers; its standard fields are read through
    // their own accessors.
    EXPECT_EQ(Attachment(4).ExtraHeaders().Count(), 0);
    EXPECT_EQ(Text(1).ExtraHeaders().Count(), 0);
    // The count is not asked for until the parts have been recounted; the logo with its Content-ID
    // is the one related part.
    m.Parts().RecountParts();
    EXPECT_EQ(m.Parts().NumRelatedParts(), 1);
}

TEST_F(LwMessageClient, SinglePartBase64BodyBecomesOneAttachment)
{
    const TLwMessage& m = Read("single-part-base64-named.eml");
    ASSERT_EQ(FResult.Error, "");
    // The message has no multipart structure, yet its encoded content goes to a part and not to
    // the message body.
    EXPECT_EQ(m.Body().Count(), 0);
    ASSERT_EQ(m.Parts().Count(), 1);
    EXPECT_EQ(Attachment(0).Filename(), "report.pdf");
    // No part header: the message's own fields describe the part.
    EXPECT_EQ(Attachment(0).ContentType(), m.ContentType());
    EXPECT_EQ(Attachment(0).ContentTransfer(), "base64");
    // 1000 bytes make 1336 base64 characters, more than one encoded line can hold, so decoding has
    // to carry on across line ends.
    EXPECT_EQ(StoredBytes(Attachment(0)), Payload(1000));
    struct stat st {};
    ASSERT_EQ(::stat(Attachment(0).StoredPath().c_str(), &st), 0);
    // Readable and writable by the owner alone, as attachments may be private. The mask removes
    // the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::path(Attachment(0).StoredPath()).filename().string().substr(0, 2), "Lw");
    EXPECT_EQ(FResult.NextLine, "+OK next reply");
}

TEST_F(LwMessageClient, SinglePartQuotedPrintableBodyBecomesOneTextPart)
{
    const TLwMessage& m = Read("single-part-quoted-printable.eml");
    ASSERT_EQ(FResult.Error, "");
    EXPECT_EQ(m.Body().Count(), 0);
    ASSERT_EQ(m.Parts().Count(), 1);
    // The long line was sent in pieces joined by soft line breaks and has to come back as one. The
    // literal is split after \x9F because the "e" that follows would count as a hex digit.
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"Gr\xC3\xBC\xC3\x9F"
                                             "e aus K\xC3\xB6ln \xE2\x80\x93 a long line that the encoder has to break "
                                             "because it is longer than seventy-six characters.",
                                             ".Dot at the start"}));  // the stuffed dot is removed before decoding
}

TEST_F(LwMessageClient, UUAndXXBlocksInAPlainBody)
{
    const TLwMessage& uu = Read("uu-block-100-bytes.eml");
    ASSERT_EQ(FResult.Error, "");
    // The begin and end lines belong to the block and leave no trace in the body; text on both
    // sides of it stays.
    EXPECT_EQ(uu.Body().Items(), (Lines{"Before the block", "After the block"}));
    ASSERT_EQ(uu.Parts().Count(), 1);
    EXPECT_EQ(Attachment(0).Filename(), "photo.jpg");
    // A full uuencoded line holds 45 bytes, so 100 bytes arrive as lines of 45, 45 and 10.
    EXPECT_EQ(StoredBytes(Attachment(0)), Payload(100));

    ReadResult xx;
    TAttachmentFileCleanup cleanup(xx.Message);
    ReadSample(ReadFixture("message/xx-block-100-bytes.eml"), xx);
    ASSERT_EQ(xx.Error, "");
    EXPECT_EQ(xx.Message.Body().Items(), (Lines{"after"}));  // "  END  " ended the block
    ASSERT_EQ(xx.Message.Parts().Count(), 1);
    EXPECT_EQ(StoredBytes(xx.Message.Parts()[0]), Payload(100));
}

TEST_F(LwMessageClient, UUBlockEdgeCases)
{
    // A block cut by the end of the message keeps what was decoded.
    const TLwMessage& cut = Read("uu-block-cut-by-end.eml");
    ASSERT_EQ(FResult.Error, "");
    ASSERT_EQ(cut.Parts().Count(), 1);
    // One full data line came before the terminator, and it is not thrown away for want of an end
    // line.
    EXPECT_EQ(StoredBytes(Attachment(0)), Payload(45));
    EXPECT_EQ(FResult.NextLine, "+OK next reply");

    // A begin line not followed by encoded data is text.
    ReadResult empty;
    TAttachmentFileCleanup cleanup(empty.Message);
    ReadSample(ReadFixture("message/uu-block-empty-first-line.eml"), empty);
    ASSERT_EQ(empty.Error, "");
    EXPECT_EQ(empty.Message.Parts().Count(), 0);
    // The begin line must reappear in the body, because the reader has to look at the line after
    // it before it can tell a block from text.
    EXPECT_EQ(empty.Message.Body().Items().front(), "begin 644 empty.bin");

    // A file under 45 bytes: its first data line is short.
    ReadResult small;
    TAttachmentFileCleanup cleanupSmall(small.Message);
    ReadSample(ReadFixture("message/uu-block-10-bytes.eml"), small);
    ASSERT_EQ(small.Error, "");
    ASSERT_EQ(small.Message.Parts().Count(), 1);
    // The first character of a uuencoded line gives its length: "M" for 45 bytes, "*" for 10.
    // Recognizing a block by "M" alone would miss this file.
    EXPECT_EQ(StoredBytes(small.Message.Parts()[0]), Payload(10));
}

TEST_F(LwMessageClient, MultipartWithAn8bitTopLevelEncodingReadsItsPartHeaders)
{
    const TLwMessage& m = Read("multipart-with-8bit-top-encoding.eml");
    ASSERT_EQ(FResult.Error, "");
    // The 8bit in the message header must not make the reader take the whole body for one encoded
    // part, as it does for a single-part base64 message.
    ASSERT_EQ(m.Parts().Count(), 2);
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"Gr\xC3\xBC\xC3\x9F"
                                             "e"}));
    EXPECT_EQ(Attachment(1).Filename(), "x.bin");
    EXPECT_EQ(StoredBytes(Attachment(1)), "binary");
}

TEST_F(LwMessageClient, UnquotedBoundaryFollowedByAnotherParameter)
{
    const TLwMessage& m = Read("multipart-unquoted-boundary-with-param.eml");
    ASSERT_EQ(FResult.Error, "");
    EXPECT_EQ(m.Body().Count(), 0);
    ASSERT_EQ(m.Parts().Count(), 1);
    // The boundary value has to stop before the next parameter. If it ran on, no delimiter line
    // would match and no part would be found.
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"part one"}));
}

TEST_F(LwMessageClient, AttachmentFileNamesFromParameters)
{
    const TLwMessage& m = Read("filename-parameters.eml");
    ASSERT_EQ(FResult.Error, "");
    ASSERT_EQ(m.Parts().Count(), 4);
    // Names come out as UTF-8; C3 A9 is an e with an acute accent. The literal is split so that
    // the "e" after it is not read as part of the escape.
    EXPECT_EQ(Attachment(0).Filename(),
              "donn\xC3\xA9"
              "es.csv");
    EXPECT_EQ(Attachment(1).Filename(), "report.pdf");
    EXPECT_EQ(Attachment(2).Filename(), "part one and two.txt");
    EXPECT_EQ(Attachment(3).Filename(), "caf\xC3\xA9.txt");
    // Every attachment has a file of its own, and the files outlive a reset.
    std::set<std::string> paths;
    // A set drops duplicates, so a size of 4 proves that no two attachments share a file. The
    // paths are copied here because the reset below clears the message that holds them.
    for (int i = 0; i < 4; ++i) paths.insert(Attachment(i).StoredPath());
    EXPECT_EQ(paths.size(), 4u);
    FResult.Message.ResetMessage();
    for (const std::string& path : paths) {
        EXPECT_TRUE(std::filesystem::exists(path));
        // Removed by hand, since after the reset the message no longer leads to these files.
        std::filesystem::remove(path);
    }
}

TEST_F(LwMessageClient, DelimiterEdgeCases)
{
    const TLwMessage& m = Read("multipart-delimiter-edge-cases.eml");
    ASSERT_EQ(FResult.Error, "");
    // Blanks after a delimiter are allowed: "--B " and "--B  " are delimiters too,
    // so "--b" and "still first" are read as lines of part headers.
    EXPECT_EQ(m.Body().Items(), (Lines{"epilogue"}));
    ASSERT_EQ(m.Parts().Count(), 2);
    EXPECT_EQ(Text(0).Body().Items(), (Lines{"first"}));
    EXPECT_EQ(Text(1).Body().Items(), (Lines{"second, no header"}));
    // A part that starts with an empty line has no header. Its type stays empty; no default is
    // filled in.
    EXPECT_EQ(Text(1).ContentType(), "");
}

TEST_F(LwMessageClient, AnEnclosingBoundaryEndsAnUnclosedInnerPartAndTheLastPartRunsToTheEnd)
{
    const TLwMessage& nested = Read("multipart-nested-unclosed.eml");
    ASSERT_EQ(FResult.Error, "");
    // The unclosed inner multipart gives the container at 0 and its text at 1. The outer delimiter
    // then ends both and starts the part at 2.
    ASSERT_EQ(nested.Parts().Count(), 3);
    EXPECT_EQ(Text(1).Body().Items(), (Lines{"inner"}));
    EXPECT_EQ(Text(2).Body().Items(), (Lines{"outer again"}));
    // The part after the inner multipart belongs to the outer boundary again, so the inner one was
    // dropped although its closing delimiter never came.
    EXPECT_EQ(Text(2).Boundary, "O");
    EXPECT_EQ(FResult.NextLine, "+OK next reply");

    ReadResult last;
    ReadSample(ReadFixture("message/multipart-last-part-unclosed.eml"), last);
    ASSERT_EQ(last.Error, "");
    ASSERT_EQ(last.Message.Parts().Count(), 2);
    // Without a closing delimiter the terminator ends the part, and the lines up to it are kept.
    EXPECT_EQ(dynamic_cast<TLwText&>(last.Message.Parts()[1]).Body().Items(), (Lines{"two", "and more"}));
    EXPECT_EQ(last.NextLine, "+OK next reply");
}

TEST_F(LwMessageClient, FailuresLeaveTheConnectionAfterTheMessage)
{
    struct Row {
        const char* fixture;
        const char* error;
        int partsKept;
    } rows[] = {
        {"part-header-cut-by-end.eml", "Unknown Message Part Type.", 0},
    };
    for (const Row& row : rows) {
        ReadResult result;
        TAttachmentFileCleanup cleanup(result.Message);
        ReadSample(ReadFixture(std::string("message/") + row.fixture), result);
        EXPECT_EQ(result.Error, row.error) << row.fixture;
        // The part whose header was cut is not added to the message.
        EXPECT_EQ(result.Message.Parts().Count(), row.partsKept) << row.fixture;
        EXPECT_EQ(result.NextLine, "+OK next reply") << row.fixture;
        // Fields read before the failure stay usable.
        EXPECT_EQ(result.Message.Subject(), "Sample") << row.fixture;
    }
}

TEST_F(LwMessageClient, LinesOverTheLineLimitAreReadWholeOrCut)
{
    // The second piece of the long line is "." alone: it must not pass for the end.
    const std::string longLine = std::string(TLwTCPConnection::kDefaultMaxLineLength, 'a') + ".";
    ReadResult body;
    // On the wire the long line starts with two dots. One is removed at its start, and the rest
    // must come back in one body line of kDefaultMaxLineLength + 2 characters.
    ReadSample("Subject: long\r\n\r\nshort\r\n.." + longLine + "\r\nmore\r\n.\r\n", body);
    EXPECT_EQ(body.Error, "");
    EXPECT_EQ(body.Message.Body().Items(), (Lines{"short", "." + longLine, "more"}));  // stuffed dot removed once
    EXPECT_EQ(body.NextLine, "+OK next reply");

    // A header line is kept up to kMaxHeaderLineLength; the header goes on after it.
    const std::string hugeValue(kMaxHeaderLineLength + 5000, 'h');
    ReadResult header;
    ReadSample("X-Long: " + hugeValue + "\r\nSubject: after\r\n\r\nbody\r\n.\r\n", header);
    EXPECT_EQ(header.Error, "");
    EXPECT_EQ(header.Message.RawHeaders()[0].size(), kMaxHeaderLineLength);
    EXPECT_EQ(header.Message.Subject(), "after");
    EXPECT_EQ(header.Message.Body().Items(), (Lines{"body"}));
    EXPECT_EQ(header.NextLine, "+OK next reply");
}

TEST_F(LwMessageClient, AMessageCutByTheConnectionReportsTheClose)
{
    ReadResult result;
    TAttachmentFileCleanup cleanup(result.Message);
    TStreamReader reader("Subject: cut\r\n\r\nfirst line\r\n");
    // The stream ends without a terminator. The reader must report this and not pass the message
    // off as complete, while the lines already received remain in the body.
    EXPECT_THROW(reader.ReadMessage(result.Message), ELwConnClosedGracefully);
    EXPECT_EQ(result.Message.Body().Items(), (Lines{"first line"}));
}

TEST_F(LwMessageClient, TCPStreamReadsExactlyTheBytesAskedFor)
{
    // The handler gets a plain pointer to this stream and the client one to the handler, so the
    // declarations go from the longest-lived to the shortest. The input stream is handed over by
    // unique_ptr instead.
    TMemoryStream sent;
    TLwIOHandlerStream handler;
    handler.SetInputStream(std::make_unique<TMemoryStream>("line one\r\nrest"));
    handler.SetOutputStream(&sent);
    TLwMessageClient client;
    client.SetIOHandler(&handler);
    client.Connect();
    TLwTCPStream stream(client);
    stream.WriteString("QUIT\r\n");
    EXPECT_EQ(sent.DataString(), "QUIT\r\n");
    EXPECT_EQ(stream.ReadLine(), "line one");
    char bytes[3];
    stream.ReadBuffer(bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), "res");
    // Two bytes are asked for and one is left. ReadBuffer throws and does not return a short read,
    // so a caller never has to check a count.
    EXPECT_THROW(stream.ReadBuffer(bytes, 2), ELwConnClosedGracefully);  // only "t" is left
    // Data from a connection cannot be read again from the start, so Seek reports failure.
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), -1);
    client.Disconnect();
}

TEST_F(LwMessageClient, HeaderAndBodyAreTwoWorkPeriods)
{
    struct Counts {
        int begins = 0;
        int ends = 0;
        std::int64_t lastTotal = 0;
    };
    // A normal message gives one period for the header and one for the body. The second sample
    // ends inside its header, so no body is read and there is a single period.
    for (const auto& [fixture, periods] :
         {std::pair{"multipart-nested.eml", 2}, std::pair{"header-ends-at-dot.eml", 1}}) {
        const std::string wire = ReadFixture(std::string("message/") + fixture);
        TStreamReader reader(wire);
        Counts counts;
        reader.Client.OnWorkBegin = [&](TLwComponent*, TWorkMode, std::int64_t) { ++counts.begins; };
        reader.Client.OnWorkEnd = [&](TLwComponent*, TWorkMode) { ++counts.ends; };
        reader.Client.OnWork = [&](TLwComponent*, TWorkMode, std::int64_t total) { counts.lastTotal = total; };
        TLwMessage m;
        TAttachmentFileCleanup cleanup(m);
        reader.ReadMessage(m);
        EXPECT_EQ(counts.begins, periods) << fixture;
        // Ends must equal begins, or a progress display would stay open after the read.
        EXPECT_EQ(counts.ends, periods) << fixture;
        EXPECT_GT(counts.lastTotal, 0) << fixture;
    }
}

}  // namespace
}  // namespace lw
