/*
 * Feeds header lines to a message object and checks the fields that come out, then its boundary
 * stack, its reset and its parts. Most header cases go through Apply, which first fills RawHeaders
 * and then calls ApplyHeaders, the step that turns raw lines into fields. Priority, charset and
 * boundary parsing are free-standing functions and are run over tables of rows, whose names are
 * printed on a failure. Tests that choose an attachment encoding register the standard coders
 * first, because an encoding is looked up by name among them.
 */
#include "message/LwMessage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "coders/LwMessageCoder.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "rtl/LwStreams.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

// A message whose RawHeaders hold the given lines, after ApplyHeaders.
void Apply(TLwMessage& message, std::initializer_list<const char*> lines)
{
    // Each entry is one raw line, so a folded field is given as two entries, the second starting
    // with blanks.
    for (const char* line : lines) message.RawHeaders().Add(line);
    message.ApplyHeaders();
}

// One block with a field of nearly each kind, including a repeated Subject, a quoted comma in an
// address, empty newsgroup entries and a folded Content-Type.
TEST(LwMessage, ApplyHeadersFillsTheFields)
{
    TLwMessage m;
    Apply(m, {"From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>", "To: a@example.org, \"B, C\" <b@example.org>",
              "Cc: c@example.org", "Subject: First", "Subject: Second", "Message-Id: <id@x>",
              "Newsgroups: comp.lang.c++ , alt.test,,misc.misc", "Organization: Org", "References: <r@x>",
              "Reply-To: reply@example.org", "Sender: sender@example.org", "Return-Receipt-To: receipt@example.org",
              "Content-Type: text/plain;", "  charset=\"iso-8859-1\"; format=flowed", "Content-Transfer-Encoding: 8bit",
              "Content-Disposition: inline"});
    EXPECT_EQ(m.Subject(), "First");  // the first of two fields counts
    EXPECT_EQ(m.From().Address(), "andre@example.org");
    // Stops the test here if the count is wrong, before the index below is used. The comma inside
    // the quotes of "B, C" must not split the address in two.
    ASSERT_EQ(m.Recipients().Count(), 2);
    EXPECT_EQ(m.Recipients()[1].Name(), "B, C");
    EXPECT_EQ(m.CCList().Count(), 1);
    EXPECT_EQ(m.MessageId(), "<id@x>");
    // Blanks around a name are trimmed, and the empty entry between the two commas is dropped.
    EXPECT_EQ(m.NewsGroups().Items(), (std::vector<std::string>{"comp.lang.c++", "alt.test", "misc.misc"}));
    EXPECT_EQ(m.Organization(), "Org");
    EXPECT_EQ(m.References(), "<r@x>");
    EXPECT_EQ(m.ReplyTo()[0].Address(), "reply@example.org");
    EXPECT_EQ(m.Sender().Address(), "sender@example.org");
    EXPECT_EQ(m.ReceiptRecipient().Address(), "receipt@example.org");  // Disposition-Notification-To absent
    EXPECT_EQ(m.ContentType(), "text/plain; charset=\"iso-8859-1\"; format=flowed");  // whole value, case kept
    // The charset is given in upper case although the stored type keeps its own. The fold's line
    // break and two blanks have become a single blank there.
    EXPECT_EQ(m.CharSet(), "ISO-8859-1");
    EXPECT_EQ(m.ContentTransferEncoding(), "8bit");
    EXPECT_EQ(m.ContentDisposition(), "inline");
    EXPECT_EQ(m.Priority(), TLwMessagePriority::mpNormal);
    // Only a type with a boundary puts something on the stack.
    EXPECT_EQ(m.BoundaryStack().Count(), 0);
}

TEST(LwMessage, AMalformedAddressFieldIsReadLenientlyAndNoted)
{
    TLwMessage m;
    std::vector<std::string> notes;
    m.OnDebugNote = [&notes](const std::string& text) { notes.push_back(text); };
    // The damaged field stands between two good ones, so the Organization check shows that reading
    // goes on after it. The lines are added by hand to let the no-throw check cover ApplyHeaders
    // alone.
    m.RawHeaders().Add("Subject: kept");
    m.RawHeaders().Add("To: <a@example.org>@b");
    m.RawHeaders().Add("Organization: read too");
    ASSERT_NO_THROW(m.ApplyHeaders());
    EXPECT_EQ(m.Subject(), "kept");
    EXPECT_EQ(m.Organization(), "read too");
    ASSERT_EQ(m.Recipients().Count(), 1);
    // What follows the closing bracket, "@b", is ignored.
    EXPECT_EQ(m.Recipients()[0].Address(), "a@example.org");
    ASSERT_EQ(notes.size(), 1u);
    // The note has to name the field, or it would not help to find the bad line.
    EXPECT_NE(notes[0].find("To"), std::string::npos);
}

TEST(LwMessage, DateFieldAndItsAbsence)
{
    TLwMessage m;
    Apply(m, {"Date: Tue, 01 Dec 2026 10:00:00 +0000"});
    EXPECT_NE(m.Date(), 0);
    EXPECT_FALSE(m.UseNowForDate());
    // The flag and a zero date go together: setting it clears the date that was read.
    m.SetUseNowForDate(true);
    EXPECT_EQ(m.Date(), 0);

    TLwMessage noDate;
    Apply(noDate, {"Subject: x"});
    EXPECT_DOUBLE_EQ(noDate.Date(), LocalUtcOffset());  // the zero date moved by the local offset
    // The flag follows from the date being zero. Where local time is UTC the offset is 0 and the
    // flag is set; in any other zone the moved date is not zero and the flag stays off.
    EXPECT_EQ(noDate.UseNowForDate(), LocalUtcOffset() == 0);
}

TEST(LwMessage, PriorityFromText)
{
    // The number is read up to the comment and becomes the enumerator one below it, so "9" gives 8
    // without being limited to the named values. "urgent" and "non-priority" are known words in
    // any case, but "high" is not and falls back to normal.
    struct Row {
        const char* name;
        const char* value;
        TLwMessagePriority expected;
    } rows[] = {
        {"number with comment", "1 (Highest)", TLwMessagePriority::mpHighest},
        {"urgent word", "URGENT", TLwMessagePriority::mpHigh},
        {"non-priority word", "non-priority", TLwMessagePriority::mpLow},
        {"five", " 5 ", TLwMessagePriority::mpLowest},
        {"not a number", "high", TLwMessagePriority::mpNormal},
        {"empty", "", TLwMessagePriority::mpNormal},
        {"out of range kept", "9", static_cast<TLwMessagePriority>(8)},
    };
    for (const Row& row : rows) EXPECT_EQ(PriorityFromText(row.value), row.expected) << row.name;
}

TEST(LwMessage, PriorityFieldWinsOverXPriority)
{
    TLwMessage urgent;
    // X-Priority comes first here, so the result shows that the field's name decides and not the
    // order of the lines. Had the 5 counted, the priority would be mpLowest.
    Apply(urgent, {"X-Priority: 5", "Priority: urgent"});
    EXPECT_EQ(urgent.Priority(), TLwMessagePriority::mpHigh);
    TLwMessage xOnly;
    Apply(xOnly, {"X-Priority: 1 (Highest)"});
    EXPECT_EQ(xOnly.Priority(), TLwMessagePriority::mpHighest);
    TLwMessage receipt;
    Apply(receipt, {"Disposition-Notification-To: dn@example.org", "Return-Receipt-To: rr@example.org"});
    EXPECT_EQ(receipt.ReceiptRecipient().Address(), "dn@example.org");
}

TEST(LwMessage, CharSetAndBoundaryParameters)
{
    // Each row goes through both functions, with an empty string expected for a parameter that is
    // absent. A quoted value runs to its closing quote, or to the end without one, and so may hold
    // blanks; an unquoted one ends at a blank or semicolon. Charsets come back in upper case,
    // boundaries exactly as written.
    struct Row {
        const char* name;
        const char* contentType;
        const char* charset;
        const char* boundary;
    } rows[] = {
        {"quoted", "text/plain; charset=\"utf-8\"", "UTF-8", ""},
        {"unquoted then parameter", "text/plain; charset=koi8-r; format=flowed", "KOI8-R", ""},
        {"quoted boundary", "multipart/mixed; boundary=\"=_a b\"", "", "=_a b"},
        {"unquoted boundary ends at ;", "multipart/mixed; boundary=simple; charset=us-ascii", "US-ASCII", "simple"},
        {"unquoted boundary ends at a blank", "multipart/mixed; boundary=simple (comment)", "", "simple"},
        {"no parameters", "text/plain", "", ""},
        {"unclosed quote", "multipart/mixed; boundary=\"open", "", "open"},
        {"blanks around the equals sign", "text/plain; charset = \"iso-8859-2\"", "ISO-8859-2", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CharSetFromContentType(row.contentType), row.charset) << row.name;
        EXPECT_EQ(TLwMIMEBoundary::BoundaryFromContentType(row.contentType), row.boundary) << row.name;
    }
}

TEST(LwMessage, BoundaryStack)
{
    TLwMIMEBoundary stack;
    // An empty stack answers with an empty string instead of failing, so an empty boundary on the
    // stack could not be told from no boundary; pushing one is ignored.
    EXPECT_EQ(stack.CurrentBoundary(), "");
    stack.PushBoundary("A");
    stack.PushBoundary("A");  // equal to the top: not pushed
    stack.PushBoundary("");
    EXPECT_EQ(stack.Count(), 1);
    stack.PushBoundary("a");  // boundaries compare case-sensitively
    EXPECT_EQ(stack.Count(), 2);
    // Takes off "a", leaving "A". "B" then goes on top and comes off again, so "A" is current once
    // more.
    stack.PopBoundary();
    stack.PushBoundary("B");
    EXPECT_EQ(stack.CurrentBoundary(), "B");
    stack.PopBoundary();
    EXPECT_EQ(stack.CurrentBoundary(), "A");
    stack.Clear();
    EXPECT_EQ(stack.Count(), 0);

    TLwMessage m;
    // ApplyHeaders pushes the boundary of a multipart message itself.
    Apply(m, {"Content-Type: multipart/mixed; boundary=\"Outer\""});
    EXPECT_EQ(m.BoundaryStack().CurrentBoundary(), "Outer");
}

TEST(LwMessage, ResetKeepsMessageIdAndEncodingButClearsTheRest)
{
    RegisterStandardCoders();
    TLwMessage m;
    Apply(m, {"Subject: s", "Message-Id: <keep@x>", "Priority: 1", "Content-Type: multipart/mixed; boundary=b"});
    m.Body().Add("line");
    m.Parts().AddText();
    m.ExtraHeaders().Add("X-Extra: 1");
    // Choosing the encoding by enumerator also changes the encoder's name, which reads "UUE"
    // below.
    m.SetEncoding(TLwMessageEncoding::meUU);
    m.NoDecode = true;
    // Settings of the message object outlive a reset, while what was read or added as content does
    // not. Each value checked below was changed first, or it would prove nothing.
    m.ResetMessage();
    EXPECT_EQ(m.MessageId(), "<keep@x>");
    EXPECT_EQ(m.Encoding(), TLwMessageEncoding::meUU);
    EXPECT_EQ(m.AttachmentEncoding(), "UUE");
    EXPECT_TRUE(m.NoDecode);
    EXPECT_EQ(m.Subject(), "");
    EXPECT_EQ(m.Priority(), TLwMessagePriority::mpNormal);
    EXPECT_EQ(m.RawHeaders().Count(), 0);
    EXPECT_EQ(m.ExtraHeaders().Count(), 0);
    EXPECT_EQ(m.Body().Count(), 0);
    EXPECT_EQ(m.Parts().Count(), 0);
    EXPECT_EQ(m.BoundaryStack().Count(), 0);
    EXPECT_TRUE(m.UseNowForDate());
}

TEST(LwMessage, AttachmentEncodingMustBeRegistered)
{
    RegisterStandardCoders();
    TLwMessage m;
    EXPECT_EQ(m.AttachmentEncoding(), "MIME");
    // The name is kept as written but looked up without regard to case: the addresses compared
    // below show that "xxe" and "XXE" reach the same registered encoder.
    m.SetAttachmentEncoding("xxe");
    EXPECT_EQ(m.Parts().EncodingName(), "xxe");
    EXPECT_EQ(&m.Parts().EncoderInfo(), &FindEncoder("XXE"));
    try {
        m.SetAttachmentEncoding("BinHex");
        // Reached only when nothing was thrown, so a silently accepted name fails the test.
        FAIL() << "no error";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Message encoder not found: BinHex");
    }
    EXPECT_EQ(m.AttachmentEncoding(), "xxe");  // unchanged
}

TEST(LwMessage, PartsAndTheirCounts)
{
    TLwMessage m;
    TLwText& text = m.Parts().AddText();
    text.SetContentType("text/plain");
    text.SetContentTransfer("");
    // FindField gives -1 for a field that is not there.
    EXPECT_EQ(text.PartHeaders().FindField("Content-Transfer-Encoding"), -1);  // empty value: no field
    m.Parts().AddAttachment("/tmp/folder/file.bin");
    TLwAttachment& related = m.Parts().AddAttachment();
    related.ExtraHeaders().Add("Content-ID: <img1>");
    // The counts are checked after a recount, which comes once the Content-ID is set, since that
    // field makes an attachment a related part. Such a part still counts as an attachment, hence 2
    // and 1.
    m.Parts().RecountParts();
    EXPECT_EQ(m.Parts().NumTextParts(), 1);
    EXPECT_EQ(m.Parts().NumAttachments(), 2);
    EXPECT_EQ(m.Parts().NumRelatedParts(), 1);
    auto& withPath = dynamic_cast<TLwAttachment&>(m.Parts()[1]);
    EXPECT_EQ(withPath.StoredPath(), "/tmp/folder/file.bin");
    EXPECT_EQ(withPath.Filename(), "file.bin");
    // Three parts give the valid indexes 0 to 2, so 3 is the first one outside.
    EXPECT_THROW((void)m.Parts()[3], std::out_of_range);

    TLwAttachment copy;
    withPath.SetContentDisposition("attachment");
    withPath.SetContentType("application/pdf");
    copy.Assign(withPath);
    EXPECT_EQ(copy.ContentType(), "application/pdf");
    EXPECT_EQ(copy.ContentDisposition(), "attachment");
    EXPECT_EQ(copy.Filename(), "file.bin");
    // A path shared by two parts would let both refer to one temporary file.
    EXPECT_EQ(copy.StoredPath(), "");  // not copied
}

TEST(LwMessage, CopyStoredFileToNeverOverwrites)
{
    test::TempDir dir;
    {
        // The unnamed stream is closed at the end of the statement, so the content is on disk
        // before the copy starts. Binary mode keeps the CR LF as written.
        std::ofstream(dir.File("stored"), std::ios::binary) << "content\r\n";
    }
    TLwAttachment part(dir.File("stored"));
    part.CopyStoredFileTo(dir.File("copy"));
    EXPECT_EQ(TFileStream(dir.File("copy"), TFileMode::fmOpenRead).ReadRemaining(), "content\r\n");

    {
        std::ofstream(dir.File("existing"), std::ios::binary) << "mine";
    }
    try {
        part.CopyStoredFileTo(dir.File("existing"));
        FAIL() << "no error";
    } catch (const ELwException& e) {
        EXPECT_STREQ(e.what(), "Error saving attachment.");
    }
    // The refused copy must leave the user's file as it was, not cut to zero length.
    EXPECT_EQ(TFileStream(dir.File("existing"), TFileMode::fmOpenRead).ReadRemaining(), "mine");

    TLwAttachment missing(dir.File("absent"));
    EXPECT_THROW(missing.CopyStoredFileTo(dir.File("copy2")), ELwException);
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("copy2")));
}

}  // namespace
}  // namespace lw
