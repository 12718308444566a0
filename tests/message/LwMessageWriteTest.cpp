// The message writer: the layout of a saved message file, the changes writing
// makes to the model, and the round trip through the reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "message/LwMessageFile.h"
#include "rtl/LwException.h"
#include "rtl/LwStreams.h"
#include "rtl/LwStringList.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using Lines = std::vector<std::string>;

// Reads a fixture and removes the attachment files when done.
class TLoadedMessage {
public:
    explicit TLoadedMessage(const std::string& path) { LoadMessageFile(path, Msg); }
    // Runs before Msg is destroyed, so the parts and their stored paths can still be read. Text
    // parts fail the cast and are skipped, and a file that is already gone does no harm because
    // the result of unlink is not looked at.
    ~TLoadedMessage()
    {
        for (int i = 0; i < Msg.Parts().Count(); ++i)
            if (auto* a = dynamic_cast<TLwAttachment*>(&Msg.Parts()[i])) ::unlink(a->StoredPath().c_str());
    }
    // A copy would lead two destructors to the same attachment files.
    TLoadedMessage(const TLoadedMessage&) = delete;
    TLoadedMessage& operator=(const TLoadedMessage&) = delete;
    TLwMessage Msg;
};

// Takes the message by non-const reference because saving writes defaults back into it, such as an
// attachment's content type.
std::string Saved(TLwMessage& msg, bool headersOnly = false)
{
    TMemoryStream out;
    msg.SaveMessageStream(out, headersOnly);
    return out.DataString();
}

Lines SplitLines(const std::string& text)
{
    TStringList list;
    list.SetText(text);
    return list.Items();
}

// The lines of a text part without the empty lines at its end: the line break
// before a boundary belongs to the boundary, and the file layout puts an empty
// line after every section.
Lines TextLines(const TLwText& part)
{
    // Works on a copy, so trimming does not touch the part that the test may still compare or
    // save.
    Lines lines = part.Body().Items();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string FileBytes(const std::string& path)
{
    TFileStream in(path, TFileMode::fmOpenRead);
    return in.ReadRemaining();
}

// The header lines of a saved text, up to the first empty line.
Lines HeaderOf(const std::string& text)
{
    // Folded lines are not joined: a long header field gives one entry for each physical line.
    Lines all = SplitLines(text);
    Lines header;
    for (const auto& line : all) {
        if (line.empty()) break;
        header.push_back(line);
    }
    return header;
}

class MessageWriter : public ::testing::Test {
protected:
    // Runs before each test and not once for the suite, so RegisterStandardCoders is called
    // repeatedly within one process and has to allow that.
    void SetUp() override { RegisterStandardCoders(); }
};

TEST_F(MessageWriter, PlainMessageKeepsReceivedOrderAndEndsWithADot)
{
    test::TempDir dir;
    const std::string source = dir.File("plain.eml");
    {
        // The inner block closes the stream before the loader opens the same file.
        TFileStream f(source, TFileMode::fmCreate);
        f.WriteString(
            "Received: from a by b\r\nMessage-Id: <m1@x>\r\nFrom: Alice <alice@example.org>\r\nTo: bob@example.net\r\n"
            "Subject: Hi\r\nDate: Mon, 14 Dec 2026 09:30:00 +0000\r\n\r\none\r\n.dotted\r\n.\r\nlast\r\n");
    }
    TLoadedMessage loaded(source);
    const std::string saved = Saved(loaded.Msg);
    Lines header = HeaderOf(saved);
    // Guards the indexed reads below; with fewer lines the test stops here.
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ(header[0], "Received: from a by b");
    EXPECT_EQ(header[1], "Message-Id: <m1@x>");
    // The source has the name without quotes, so they come from the writer. The address without a
    // name on the next line stays bare.
    EXPECT_EQ(header[2], "From: \"Alice\" <alice@example.org>");
    EXPECT_EQ(header[3], "To: bob@example.net");
    EXPECT_EQ(header[4], "Subject: Hi");
    // Compares the date up to the year and leaves out hour and zone, since this test does not fix
    // the time zone it runs in.
    EXPECT_EQ(header[5].rfind("Date: Mon, 14 Dec 2026 ", 0), 0u);
    for (const auto& line : header) EXPECT_NE(line.rfind("Cc:", 0), 0u) << "an empty Cc is not written";
    Lines all = SplitLines(saved);
    // Skips the header lines and the one empty line after them. The source's ".dotted" must come
    // out as "..dotted" and its lone "." as "..", so that the single "." at the end is the only
    // line that can be taken for the end of the message.
    Lines body(all.begin() + static_cast<long>(header.size()) + 1, all.end());
    // Body lines as in the model (".dotted" and "."), dot-stuffed again, then the end line.
    EXPECT_EQ(body, (Lines{"one", "..dotted", "..", "last", "."}));
}

TEST_F(MessageWriter, HeadersOnlyWritesNoBodyAndNoDot)
{
    TLoadedMessage loaded(test::FixturePath("mailbox/plain-text.eml"));
    const std::string saved = Saved(loaded.Msg, true);
    // The first pair of characters ends the last header line and the second is the empty line that
    // closes the header; no end dot may follow, even in this mode.
    EXPECT_EQ(saved.substr(saved.size() - 4), "\r\n\r\n");
    EXPECT_EQ(saved.find("lunch on Friday"), std::string::npos);
}

TEST_F(MessageWriter, TextAndHtmlPartsGetTheFixedBoundary)
{
    TLwMessage msg;
    msg.SetSubject("Two texts");
    // This part is given no content type and neither part a transfer encoding, so text/plain and
    // quoted-printable in the expected output are the writer's defaults.
    TLwText& plain = msg.Parts().AddText();
    plain.Body().Add("plain text");
    TLwText& html = msg.Parts().AddText();
    html.SetContentType("text/html");
    html.Body().Add("<p>html</p>");
    const std::string saved = Saved(msg);
    // Two text parts and no attachment make the message multipart/alternative.
    EXPECT_NE(saved.find("Content-Type: multipart/alternative; boundary=\"=_NextPart_2rfklwelsadvnqw3nerasdf\""),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("MIME-Version: 1.0\r\n"), std::string::npos);
    // One unbroken search text from the empty line before the preamble to the end dot, so an extra
    // header or blank line anywhere between the sections makes it fail.
    EXPECT_NE(saved.find("\r\n\r\nThis is a multi-part message in MIME format\r\n\r\n"
                         "--=_NextPart_2rfklwelsadvnqw3nerasdf\r\n"
                         "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                         "plain text\r\n"
                         "--=_NextPart_2rfklwelsadvnqw3nerasdf\r\n"
                         "Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                         "<p>html</p>\r\n"
                         "--=_NextPart_2rfklwelsadvnqw3nerasdf--\r\n.\r\n"),
              std::string::npos)
        << saved;
}

// An attachment's stored file holding content.
std::string StoredFile(test::TempDir& dir, std::string_view content)
{
    // The name is fixed, so a test that needs two stored files needs two directories.
    const std::string stored = dir.File("stored");
    TFileStream f(stored, TFileMode::fmCreate);
    f.WriteString(content);
    return stored;
}

TEST_F(MessageWriter, AnAttachmentStatesTheEncodingWrittenAndNamesItOnce)
{
    test::TempDir dir;
    const std::string stored = StoredFile(dir, "a=b");
    TLwMessage msg;
    TLwAttachment& a = msg.Parts().AddAttachment(stored);
    a.SetFilename("r\xC3\xA9sum\xC3\xA9.txt");
    // Carries both a parameter that must survive, charset, and an outdated name that must be
    // replaced by the one set with SetFilename. The disposition below does the same with size and
    // filename.
    a.SetContentType("text/plain; charset=utf-8; name=\"old.txt\"");
    // The attachment asks for quoted-printable but is written as base64; the header has to state
    // what was really used, or a reader would decode the data wrongly.
    a.SetContentTransfer("quoted-printable");
    a.SetContentDisposition("attachment; filename=\"old.txt\"; size=3");
    msg.Parts().AddText().Body().Add("hello");
    const std::string saved = Saved(msg);
    // The same name appears in two notations: an encoded word in Content-Type, and the filename*
    // form in Content-Disposition, where each UTF-8 byte outside ASCII is percent-encoded, so the
    // bytes C3 A9 become %C3%A9.
    EXPECT_NE(saved.find("Content-Type: text/plain; charset=utf-8;\r\n        name=\"=?UTF-8?B?csOpc3Vtw6kudHh0?=\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n"
                         "Content-Disposition: attachment; size=3;\r\n"
                         "        filename*=UTF-8''r%C3%A9sum%C3%A9.txt\r\n"),
              std::string::npos)
        << saved;
    // Searches the whole output, so the old name may not remain in either header.
    EXPECT_EQ(saved.find("old.txt"), std::string::npos) << saved;
}

TEST_F(MessageWriter, AttachmentDefaultsAreWrittenAndKeptInTheModel)
{
    test::TempDir dir;
    const std::string stored = StoredFile(dir, "abc");
    TLwMessage msg;
    msg.Body().Add("see attached");
    TLwAttachment& a = msg.Parts().AddAttachment(stored);
    a.SetFilename("/tmp/dir/report.bin");
    const std::string saved = Saved(msg);
    // The message's own body becomes the first section and is marked 7bit, unlike a text part
    // without a stated transfer, which goes out as quoted-printable.
    EXPECT_NE(saved.find("--=_NextPart_2rfklwelsadvnqw3nerasdf\r\n"
                         "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nsee attached\r\n"),
              std::string::npos)
        << saved;
    // The name is written as the message holds it (readers make it safe when they save the file).
    EXPECT_NE(saved.find("Content-Type: application/octet-stream;\r\n        name=\"/tmp/dir/report.bin\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n"
                         "Content-Disposition: attachment;\r\n        filename=\"/tmp/dir/report.bin\"\r\n\r\n"
                         "YWJj\r\n\r\n"),
              std::string::npos)
        << saved;
    // Saving filled these empty fields. The disposition in the model is the bare word: the
    // filename parameter is added while writing and not stored, so a second save does not collect
    // a second name.
    EXPECT_EQ(a.ContentType(), "application/octet-stream");
    EXPECT_EQ(a.ContentTransfer(), "base64");
    EXPECT_EQ(a.ContentDisposition(), "attachment");
}

TEST_F(MessageWriter, NonAsciiSubjectIsEncodedAndAsciiNamesAreQuoted)
{
    TLwMessage msg;
    msg.SetSubject("Caf\xC3\xA9 tonight");
    msg.From().SetName("Alice Example");
    msg.From().SetAddress("alice@example.org");
    Lines header = HeaderOf(Saved(msg));
    EXPECT_NE(std::find(header.begin(), header.end(), "From: \"Alice Example\" <alice@example.org>"), header.end());
    std::string subject;
    // Stays empty if no Subject line was written, and both checks below then fail.
    for (const auto& line : header)
        if (line.rfind("Subject: ", 0) == 0) subject = line;
    EXPECT_NE(subject.find("=?UTF-8?"), std::string::npos) << subject;
    // The plain word is still readable, so the encoded word covers the accented part and not the
    // whole subject.
    EXPECT_NE(subject.find(" tonight"), std::string::npos) << subject;
}

TEST_F(MessageWriter, UuEncodingRefusesTextParts)
{
    TLwMessage msg;
    msg.SetEncoding(TLwMessageEncoding::meUU);
    msg.Parts().AddText().Body().Add("x");
    // Written out with try and catch because the message text is checked as well as the type. An
    // exception of another type leaves the test body and is reported as a failure by the
    // framework.
    try {
        (void)Saved(msg);
        FAIL() << "no exception";
    } catch (const ELwMessageException& e) {
        EXPECT_STREQ(e.what(), "Invalid Encoding. UU only allows Body and Attachments");
    }
}

TEST_F(MessageWriter, RoundTripKeepsSubjectAddressesTextAndAttachmentBytes)
{
    TLoadedMessage original(test::FixturePath("mailbox/multipart-text-and-attachment.eml"));
    test::TempDir dir;
    const std::string file = dir.File("saved.msg");
    // The attachment's bytes come from the file that loading stored for it, so original must stay
    // alive until the save is done.
    original.Msg.SaveMessageFile(file, false);
    TLoadedMessage copy(file);

    TLwMessage& a = original.Msg;
    TLwMessage& b = copy.Msg;
    EXPECT_EQ(b.Subject(), a.Subject());
    EXPECT_EQ(b.From().Name(), a.From().Name());
    EXPECT_EQ(b.From().Address(), a.From().Address());
    ASSERT_EQ(b.Recipients().Count(), a.Recipients().Count());
    for (int i = 0; i < a.Recipients().Count(); ++i) EXPECT_EQ(b.Recipients()[i].Text(), a.Recipients()[i].Text());
    EXPECT_EQ(b.CCList()[0].Text(), a.CCList()[0].Text());
    ASSERT_EQ(b.Parts().Count(), 2);
    auto* textA = dynamic_cast<TLwText*>(&a.Parts()[0]);
    auto* textB = dynamic_cast<TLwText*>(&b.Parts()[0]);
    // The casts give null if a part came back as the other kind; stopping here avoids reading
    // through a null pointer.
    ASSERT_TRUE(textA && textB);
    EXPECT_EQ(TextLines(*textB), TextLines(*textA));
    auto* fileA = dynamic_cast<TLwAttachment*>(&a.Parts()[1]);
    auto* fileB = dynamic_cast<TLwAttachment*>(&b.Parts()[1]);
    ASSERT_TRUE(fileA && fileB);
    // A literal and not the original's name, so that a name lost in both reads would still be
    // noticed.
    EXPECT_EQ(fileB->Filename(), "bytes.bin");
    // Compares the contents of the two stored files; their paths are of no interest.
    EXPECT_EQ(FileBytes(fileB->StoredPath()), FileBytes(fileA->StoredPath()));
}

TEST_F(MessageWriter, TextPartsOfEveryTransferRoundTrip)
{
    struct Case {
        const char* Name;
        const char* Transfer;
    };
    const Case cases[] = {{"quoted-printable", "quoted-printable"}, {"base64", "base64"}, {"7bit", "7bit"}};
    // Lines that start with or consist of dots are the ones dot-stuffing alters, and the accented
    // one has bytes above 127, which must come back intact even under 7bit.
    const Lines text{"first", ".a dot starts this line", ".", "..", "caf\xC3\xA9 au lait", "last"};
    for (const auto& c : cases) {
        TLwMessage msg;
        msg.SetSubject("texts");
        TLwText& part = msg.Parts().AddText();
        part.SetContentType("text/plain; charset=utf-8");
        part.SetContentTransfer(c.Transfer);
        for (const auto& line : text) part.Body().Add(line);
        TLwText& html = msg.Parts().AddText();
        html.SetContentType("text/html");
        html.Body().Add("<p>x</p>");

        test::TempDir dir;
        msg.SaveMessageFile(dir.File("t.msg"), false);
        // part is used here after a second part was added, so adding a part must not move earlier
        // ones.
        EXPECT_EQ(part.Body().Items(), text) << c.Name << ": writing must not change the text";
        TLoadedMessage copy(dir.File("t.msg"));
        ASSERT_EQ(copy.Msg.Parts().Count(), 2) << c.Name;
        auto* back = dynamic_cast<TLwText*>(&copy.Msg.Parts()[0]);
        ASSERT_TRUE(back) << c.Name;
        EXPECT_EQ(TextLines(*back), text) << c.Name;
        // The stated transfer is the one that was asked for, so the text was not quietly sent in
        // another encoding.
        EXPECT_EQ(back->ContentTransfer(), c.Transfer) << c.Name;
    }
}

TEST_F(MessageWriter, SaveMessageFileReplacesTheFileNotALinkTarget)
{
    test::TempDir dir;
    const std::string target = dir.File("elsewhere.txt");
    {
        TFileStream f(target, TFileMode::fmCreate);
        f.WriteString("precious");
    }
    // The path to be saved is now a link to the other file. Opening it for writing in the usual
    // way would follow the link and overwrite "precious".
    std::filesystem::create_symlink(target, dir.File("saved.msg"));
    TLwMessage msg;
    msg.SetSubject("x");
    msg.SaveMessageFile(dir.File("saved.msg"), false);
    EXPECT_EQ(FileBytes(target), "precious");
    // The link itself is gone and an ordinary file stands in its place.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.File("saved.msg")));
    EXPECT_NE(FileBytes(dir.File("saved.msg")).find("Subject: x\r\n"), std::string::npos);
}

TEST_F(MessageWriter, AnUnreadableAttachmentFailsButKeepsWhatWasWritten)
{
    test::TempDir dir;
    TLwMessage msg;
    msg.SetSubject("broken");
    // Naming a file that does not exist is accepted here, outside the check for an exception; the
    // error appears when saving tries to read it.
    msg.Parts().AddAttachment(dir.File("missing")).SetFilename("missing.bin");
    EXPECT_ANY_THROW(msg.SaveMessageFile(dir.File("out.msg"), false));
    // The header was written before the attachment was opened, and the failed save must leave that
    // partial file in place.
    EXPECT_NE(FileBytes(dir.File("out.msg")).find("Subject: broken\r\n"), std::string::npos);
}

}  // namespace
}  // namespace lw
