// The displayed body and the list of parts not shown inline, for the shapes
// real mailers send: each row is a message on the wire (lines joined with
// CR LF, "." added) and what the window and the companion must show of it.
#include "message/LwMessageBody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/LwMessage.h"
#include "message/LwMessageReadHelpers.h"

namespace lw {
namespace {

using test::TAttachmentFileCleanup;
using test::TStreamReader;

// Builds what the server sends for one message. The lines are not dot-stuffed here, so a row whose
// line begins with a dot has to carry the second dot itself, and a line of "." would end the
// message early.
std::string Wire(const std::vector<std::string>& lines)
{
    std::string wire;
    for (const std::string& line : lines) wire += line + "\r\n";
    return wire + ".\r\n";
}

// One case of the first test. The fields text, html and listed are expected results; an empty text
// beside html true means that the text is not compared.
struct TBodyRow {
    const char* name;
    std::vector<std::string> lines;
    std::string text;
    bool html;  // an HTML page is built
    // File names behind TLwDisplayedBody::Listed, in the same order. A picture can stand here and
    // also have a placeholder in text, as IMG_1.JPG does.
    std::vector<std::string> listed;
};

// The boundary is fixed to B, so the body lines must use "--B" and "--B--", and a nested multipart
// needs a different one, such as A in the list footer row. The empty last element closes the
// header; body starts directly with its first delimiter.
std::vector<std::string> Multipart(const std::string& type, const std::vector<std::string>& body)
{
    std::vector<std::string> lines = {"From: a@example.org", "To: b@example.org", "Subject: s",
                                      "Content-Type: " + type + "; boundary=\"B\"", ""};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

TEST(LwMessageBody, ShowsEveryInlineTextAndListsEveryOtherPart)
{
    // A name can be made from the type and the 1-based position: the PDF is the second part, hence
    // part2.pdf, and the diff the fourth, hence part4.diff. Digest entries take their subject with
    // the slash replaced, so "a/b" gives a_b.eml. The bidi row loses U+202E (E2 80 AE) and U+0085
    // (C2 85); its literal is split after \xAE because the f and d that follow would be read as
    // hex digits. The URL folded over two header lines loses the blank at the fold.
    const TBodyRow rows[] = {
        {"a phone's text, photo, text",
         Multipart("multipart/mixed",
                   {"--B", "Content-Type: text/plain", "", "Hi", "--B", "Content-Type: image/jpeg",
                    "Content-Disposition: inline; filename=IMG_1.JPG", "Content-Transfer-Encoding: base64", "", "/9j/",
                    "--B", "Content-Type: text/plain", "", "Sent from my iPhone", "--B--"}),
         "Hi\n\n[image: IMG_1.JPG]\n\nSent from my iPhone",
         false,
         {"IMG_1.JPG"}},
        {"a list footer after an alternative",
         Multipart("multipart/mixed",
                   {"--B", "Content-Type: multipart/alternative; boundary=\"A\"", "", "--A", "Content-Type: text/plain",
                    "", "Body", "--A", "Content-Type: text/html", "", "<p>Body</p>", "--A--", "--B",
                    "Content-Type: text/plain", "", "-- footer", "--B--"}),
         "Body\n\n-- footer",
         true,
         {}},
        {"the best version of each alternative, not the last plain part anywhere",
         Multipart("multipart/alternative", {"--B", "Content-Type: text/plain", "", "plain version", "--B",
                                             "Content-Type: text/html", "", "<b>html version</b>", "--B--"}),
         "plain version",
         true,
         {}},
        {"a scanner's unnamed PDF",
         Multipart("multipart/mixed",
                   {"--B", "Content-Type: text/plain", "", "Scan", "--B", "Content-Type: application/pdf",
                    "Content-Transfer-Encoding: base64", "", "JVBERg==", "--B--"}),
         "Scan",
         false,
         {"part2.pdf"}},
        {"a calendar invite beside its text",
         Multipart("multipart/alternative",
                   {"--B", "Content-Type: text/plain", "", "Meeting", "--B",
                    "Content-Type: text/calendar; method=REQUEST", "", "BEGIN:VCALENDAR", "END:VCALENDAR", "--B--"}),
         "Meeting",
         false,
         {"invite.ics"}},
        {"a bounce's report and returned headers",
         Multipart(
             "multipart/report; report-type=delivery-status",
             {"--B", "Content-Type: text/plain", "", "Delivery failed", "--B", "Content-Type: message/delivery-status",
              "", "Status: 5.1.1", "--B", "Content-Type: text/rfc822-headers", "", "Subject: hello", "--B",
              "Content-Type: text/x-diff", "", "+fix", "--B--"}),
         "Delivery failed",
         false,
         {"delivery-status.txt", "rfc822-headers.txt", "part4.diff"}},
        {"an image referred to by Content-ID only",
         Multipart("multipart/related",
                   {"--B", "Content-Type: text/html", "", "<img src=\"cid:logo\">", "--B", "Content-Type: image/png",
                    "Content-ID: <logo>", "Content-Transfer-Encoding: base64", "", "iVBORw==", "--B--"}),
         "",
         true,
         {"image2.png"}},
        {"a digest of two messages",
         Multipart("multipart/digest",
                   {"--B", "", "Subject: first", "", "one", "--B", "", "Subject: a/b", "", "two", "--B--"}),
         "",
         false,
         {"first.eml", "a_b.eml"}},
        {"a name with bidi and C1 controls",
         Multipart("multipart/mixed", {"--B",
                                       "Content-Type: application/octet-stream; name=\"inv\xE2\x80\xAE"
                                       "fdp.exe\xC2\x85\"",
                                       "", "x", "--B--"}),
         "",
         false,
         {"invfdp.exe"}},
        {"a single-part invite",
         {"From: a@example.org", "To: b@example.org", "Content-Type: text/calendar",
          "Content-Transfer-Encoding: base64", "", "QkVHSU46VkNBTEVOREFS"},
         "BEGIN:VCALENDAR",
         false,
         {"invite.ics"}},
        {"a multipart without a boundary",
         {"From: a@example.org", "To: b@example.org", "Content-Type: multipart/mixed", "", "just text"},
         "just text",
         false,
         {}},
        {"a forward sent as the whole message",
         {"From: a@example.org", "Subject: Fwd", "Content-Type: message/rfc822", "", "From: c@example.org",
          "Subject: Quarterly report", "", "Numbers"},
         "",
         false,
         {"Quarterly report.eml"}},
        {"references to data kept elsewhere",
         Multipart(
             "multipart/mixed",
             {"--B", "Content-Type: text/plain", "", "See the links.", "--B",
              "Content-Type: message/external-body; access-type=URL;", " URL=\"https://example.org/files/",
              " big.zip\"", "", "Content-Type: application/zip", "", "--B",
              "Content-Type: message/external-body; access-type=anon-ftp; name=\"data.tar\"; site=\"ftp.example.org\"",
              "", "Content-Type: application/x-tar", "", "--B--"}),
         "See the links.",
         false,
         {"reference to https://example.org/files/big.zip.txt", "reference to data.tar on ftp.example.org.txt"}},
    };
    for (const TBodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        TLwMessage m;
        // Declared after m, so it is destroyed before m, while the parts and their stored paths
        // still exist.
        TAttachmentFileCleanup cleanup(m);
        TStreamReader reader(Wire(row.lines));
        // A failure here leaves the whole test, later rows included, since the checks below would
        // run on a half-read message.
        ASSERT_NO_THROW(reader.ReadMessage(m));
        const TLwDisplayedBody body = BuildDisplayedBody(m);
        // Skipped for a row that expects a page but names no text, which is the Content-ID row.
        // Where no page is expected, an empty text is compared too: a digest, for example, must
        // show nothing inline.
        if (!row.text.empty() || !row.html) {
            EXPECT_EQ(body.Text, row.text);
        }
        // Checks just whether a page exists; the last test of this group compares the markup
        // itself.
        EXPECT_EQ(!body.Html.empty(), row.html);
        std::vector<std::string> listed;
        // Listed holds indexes into m.Parts(). The cast to a reference throws std::bad_cast if a
        // listed part is not an attachment, so a text part listed by mistake fails the test.
        for (const int index : body.Listed)
            listed.push_back(dynamic_cast<const TLwAttachment&>(m.Parts()[index]).Filename());
        EXPECT_EQ(listed, row.listed);
    }
}

// One text part with the given Content-Type and 8-bit body line.
std::vector<std::string> SinglePart(const std::string& type, const std::string& body)
{
    // With 8bit the body bytes stay as written, so the charset label alone decides which
    // characters they become.
    return {"From: a@example.org", "Subject: s", "Content-Type: " + type, "Content-Transfer-Encoding: 8bit", "", body};
}

// Mailers often name a standard charset and then write bytes from its larger vendor version. The
// header rows use bytes that the two read differently, so a decoder that takes the label literally
// fails them.
TEST(LwMessageBody, ReadsCharsetLabelsAsTheSupersetsMailersWrite)
{
    // Fills the range that is searched for a meta tag, so a tag placed after it starts at byte
    // 1025.
    const std::string padding(1024, ' ');
    // The expected text is UTF-8. Byte 80 is a control in ISO-8859-1 but the euro sign in
    // Windows-1252, hence E2 82 AC. In the NEC row of ISO-2022-JP, ESC $ B switches to two-byte
    // characters, "-!" is the circled digit one, "0!" a kanji, and ESC ( B returns to ASCII for
    // the z. In the last two rows no usable label is found, and 87 40 is read as Windows-1252: a
    // double dagger and "@".
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string text;
    } rows[] = {
        {"ISO-8859-1 as Windows-1252", SinglePart("text/plain; charset=iso-8859-1", "\x80"), "\xE2\x82\xAC"},
        {"Shift_JIS as Windows-31J (NEC row)", SinglePart("text/plain; charset=Shift_JIS", "\x87\x40"), "\xE2\x91\xA0"},
        {"Shift_JIS as Windows-31J (IBM row)", SinglePart("text/plain; charset=shift_jis", "\xFA\x40"), "\xE2\x85\xB0"},
        {"ISO-2022-JP with the NEC row", SinglePart("text/plain; charset=ISO-2022-JP", "a\x1B$B-!0!\x1B(Bz"),
         "a\xE2\x91\xA0\xE4\xBA\x9Cz"},
        {"ISO-2022-JP half-width katakana", SinglePart("text/plain; charset=iso-2022-jp", "\x1B(I1\x1B(B"),
         "\xEF\xBD\xB1"},
        {"GB2312 as GB18030", SinglePart("text/plain; charset=gb2312", "\x81\x40"), "\xE4\xB8\x82"},
        {"EUC-CN as GB18030", SinglePart("text/plain; charset=euc-cn", "\x81\x40"), "\xE4\xB8\x82"},
        {"EUC-KR as CP949", SinglePart("text/plain; charset=euc-kr", "\xC6\x41"), "\xED\x9E\x8D"},
        {"Big5 as Big5-HKSCS", SinglePart("text/plain; charset=big5", "\x88\x40"), "\xE3\x87\x80"},
        {"HTML meta charset", SinglePart("text/html", "<meta charset=\"Shift_JIS\"><p>\x87\x40</p>"), "\xE2\x91\xA0"},
        {"HTML meta http-equiv",
         SinglePart("text/html", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">\x81\x40"),
         "\xE4\xB8\x82"},
        {"the header's charset wins over the meta tag",
         SinglePart("text/html; charset=utf-8", "<meta charset=shift_jis>\xE2\x91\xA0"), "\xE2\x91\xA0"},
        {"a meta tag after the first 1024 bytes is not read",
         SinglePart("text/html", padding + "<meta charset=shift_jis>\x87\x40"), "\xE2\x80\xA1@"},
        {"an unknown meta label falls back", SinglePart("text/html", "<meta charset=x-nothing>\x87\x40"),
         "\xE2\x80\xA1@"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLwMessage m;
        TStreamReader reader(Wire(row.lines));
        ASSERT_NO_THROW(reader.ReadMessage(m));
        // The HTML rows are compared by their text form as well, so the tags and the 1024 padding
        // blanks must be gone from it.
        EXPECT_EQ(BuildDisplayedBody(m).Text, row.text);
    }
}

TEST(LwMessageBody, TheHtmlPageJoinsTheFragmentsOfAMixedBody)
{
    TLwMessage m;
    TAttachmentFileCleanup cleanup(m);
    // The plain part stands between two HTML parts, so it has to become markup for the page, while
    // the HTML parts have to become text for the other form.
    TStreamReader reader(Wire(Multipart(
        "multipart/mixed", {"--B", "Content-Type: text/html", "", "<p>one</p>", "--B", "Content-Type: text/plain", "",
                            "a < b", "--B", "Content-Type: text/html", "", "<p>two</p>", "--B--"})));
    reader.ReadMessage(m);
    const TLwDisplayedBody body = BuildDisplayedBody(m);
    // Fragments follow each other without a separator. The plain part is escaped and wrapped in
    // pre; unescaped, its "<" could be taken for the start of a tag.
    EXPECT_EQ(body.Html, "<p>one</p><pre>a &lt; b</pre><p>two</p>");
    // The same three parts as text: tags removed, "<" left as it is, and an empty line between
    // parts.
    EXPECT_EQ(body.Text, "one\n\na < b\n\ntwo");
}

}  // namespace
}  // namespace lw
