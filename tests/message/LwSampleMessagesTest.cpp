// Sample messages shaped like what common mailers and mailing lists send
// (tests/fixtures/samples, written by make-samples.py there), read by the
// message reader. Each row names the parts it must give (kind, media type,
// charset, file name, SHA-256 of the decoded bytes; a text part's bytes are its
// lines, each followed by CR LF) and the sender.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <string>
#include <vector>

#include "coders/LwMessageCoderMIME.h"
#include "message/LwMessageReadHelpers.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::ReadFixture;
using test::StoredBytes;
using test::TAttachmentFileCleanup;
using test::TStreamReader;

constexpr auto kText = TLwPartKind::pkText;
constexpr auto kAttachment = TLwPartKind::pkAttachment;
// The hash of no bytes at all. As the default for a row's body it demands that no line lies
// outside the parts; even one empty line would differ, because it counts as CR LF.
const char* const kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string Sha256(std::string_view bytes)
{
    // Sized for the largest digest the library offers; EVP_Digest stores the real size in length,
    // 32 bytes for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits with a leading zero, so byte 10 gives "0a" and the text is always 64 characters
    // long, lower case like the literals in the rows.
    for (unsigned int i = 0; i < length; ++i) hex += Format("%02x", digest[i]);
    return hex;
}

// The last line gets a CR LF too: the lines "a" and "b" give "a\r\nb\r\n". The hash thus depends
// on the decoded lines and not on the line ends used in the sample.
std::string LinesWithCrLf(const TStringList& lines)
{
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// What one part must look like after reading. An empty MediaType, CharSet or FileName is itself an
// expectation, namely that the part has none. In the rows media types are in lower case and
// charsets in upper case, and both are compared exactly.
struct TExpectedPart {
    TLwPartKind Kind;
    std::string MediaType;
    std::string CharSet;
    std::string FileName;
    std::string Sha256;
};

struct TSampleRow {
    // The constructor lets a row stop after its parts. The defaults go from right to left, so a
    // row that states a priority must also state a body hash and a date.
    TSampleRow(std::string file, std::string senderName, std::string senderAddress, std::vector<TExpectedPart> parts,
               std::string bodySha256 = kEmptySha, std::string utcDate = "",
               TLwMessagePriority priority = TLwMessagePriority::mpNormal)
        : File(std::move(file)),
          SenderName(std::move(senderName)),
          SenderAddress(std::move(senderAddress)),
          Parts(std::move(parts)),
          BodySha256(std::move(bodySha256)),
          UtcDate(std::move(utcDate)),
          Priority(priority)
    {
    }
    std::string File;
    std::string SenderName;
    std::string SenderAddress;
    // In the order the reader lists them, since parts are compared by index.
    std::vector<TExpectedPart> Parts;
    std::string BodySha256;  // the lines outside parts
    std::string UtcDate;     // "YYYY-MM-DD hh:mm:ss" when the row checks the date
    // Compared for each row, so leaving it out demands normal priority.
    TLwMessagePriority Priority;
};

// The first list is taken by value, so it can be extended and returned while the caller's own
// list, such as the shared one from WinmailFiles, stays as it was.
std::vector<TExpectedPart> Joined(std::vector<TExpectedPart> first, const std::vector<TExpectedPart>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

const char* const kWinmailSha = "ffc1f64efbd7cbaabeb6b1421520e4b64ff79393cf4f1321b01eed93f7b90c18";

// The hash is a parameter because the damaged sample holds different winmail.dat bytes under the
// same name and type.
TExpectedPart WinmailPart(const std::string& sha256)
{
    return {kAttachment, "application/ms-tnef", "", "winmail.dat", sha256};
}

// The files inside the samples' winmail.dat, as listed after it.
const std::vector<TExpectedPart>& WinmailFiles()
{
    // The order matters: it is the order in which the files must follow winmail.dat, and the
    // damaged sample expects just the first entry through front().
    static const std::vector<TExpectedPart> files = {
        {kAttachment, "application/octet-stream", "", "REPORT.TXT",
         "36a4003175bcdfe7886f0cdf49f7b65be496f8b1625f7e17341098a2b22fe43c"},
        {kAttachment, "application/octet-stream", "", "Caf\xC3\xA9 photo.png",
         "8650fa3ad33b680c77fdf3067057857d38ade7f3ce31806131530d3a4d027052"},
        {kAttachment, "application/octet-stream", "", "invoicetxt.exe",
         "9f2981a7cc4d40a2a409dc895de64253acd819d7c0011c8e80b86fe899464e31"},
    };
    return files;
}

const std::vector<TSampleRow>& Rows()
{
    // Built on the first call, when the Sha256 calls in the rows are run, and shared by both tests
    // afterwards. Some rows pin choices that are easy to break. "begin 100 push-ups" stays in the
    // body and gives no attachment, while a real uuencoded file becomes a part without a media
    // type and the lines around it stay in the body. For an inner multipart that is never closed,
    // the container itself is listed as a text part with no lines, ahead of its two texts.
    static const std::vector<TSampleRow> rows = {
        {"newsletter-qp-html.eml",
         "News",
         "news@shop.example",
         {{kText, "text/html", "UTF-8", "", "584528f3cdf1c84ebcc59c6a5fe8474ca13107a854235302fd8a0e87bb59f59b"}}},
        {"cyrillic-base64-text.eml",
         "",
         "ivan@example.ru",
         {{kText, "text/plain", "WINDOWS-1251", "",
           "ddef06ee0e87b1049d859783ac972d2f581856c895ca3b0759dc1ede3804ccd4"}}},
        {"latin2-qp-text.eml",
         "",
         "jan@example.pl",
         {{kText, "text/plain", "ISO-8859-2", "", "306033a0096d0a22a8515cab704debad02361381d6e0656f096e6f0357dd2001"}}},
        {"minified-html-long-line.eml",
         "",
         "shop@example.com",
         {{kText, "text/plain", "US-ASCII", "", Sha256("Your order\r\n")},
          {kText, "text/html", "US-ASCII", "", "2a662f30d233aac1d7410bc5e89919c768717d5222d70e20b678ba957f1d6eef"}}},
        {"base64-one-line-attachment.eml",
         "",
         "scanner@example.com",
         {{kText, "text/plain", "", "", Sha256("Scan attached\r\n")},
          {kAttachment, "application/pdf", "", "scan.pdf",
           "b2cb7476c5bfda317095f50af24562c7a1c83bab4d8ff7c08795cc07407b6826"}}},
        {"damaged-base64.eml",
         "",
         "old-mailer@example.com",
         {{kText, "text/plain", "", "", Sha256("see file\r\n")},
          {kAttachment, "application/octet-stream", "", "a.bin",
           "18a5c7d6bc2bb13092b60ae926671809b8e20f9cd544b0df4ac01de8051a4c03"},
          {kAttachment, "application/octet-stream", "", "b.bin", kEmptySha}}},
        {"begin-line-in-text.eml",
         "",
         "coach@example.org",
         {},
         Sha256("Monday:\r\nbegin 100 push-ups\r\nthen 50 sit-ups\r\n")},
        {"uu-small-file.eml",
         "",
         "usenet@example.org",
         {{kAttachment, "", "", "pets.txt", "48663847b7269938d376c65f46a54c7cab141c909a60ecb63b8e375c22e4dc65"}},
         Sha256("here it is\r\nbye\r\n")},
        {"encoded-name-with-address.eml",
         "support@bank.example <support@bank.example> (",
         "phish@evil.example",
         {},
         Sha256("Click here\r\n")},
        {"part-header-no-blank.eml",
         "",
         "bot@example.com",
         {{kText, "text/plain", "UTF-8", "", "f8fbdfd084c81ce414609285cee8818a09e0a6f63cc70c565a128bfc0fc5dab2"}}},
        {"forwarded-message.eml",
         "",
         "alice@example.org",
         {{kText, "text/plain", "", "", Sha256("See below.\r\n")},
          {kAttachment, "message/rfc822", "", "Lunch on Friday.eml",
           "885eab76669c6d3519763fcab3327e9c683361984f9f742d6505263485bf431f"}}},
        {"inline-photo.eml",
         "",
         "phone@example.com",
         {{kText, "text/plain", "", "", Sha256("Look!\r\n")},
          {kAttachment, "image/jpeg", "", "IMG_0001.JPG",
           "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"}}},
        {"boundary-trailing-blanks.eml",
         "",
         "list@lists.example.org",
         {{kText, "text/plain", "", "", Sha256("Hello list\r\n")},
          {kText, "text/plain", "", "", Sha256("-- footer\r\n")}}},
        {"mixed-case-types.eml",
         "",
         "caps@example.com",
         {{kText, "text/plain", "UTF-8", "", "7f2adbdb77890209f13a322e75d8aa13b9169722e702a2e367250125d33e8832"},
          {kText, "text/html", "UTF-8", "", "52d16d87f57c46ea948c03208637527c095202acd74faca877805f424d77d03b"}}},
        {"raw-8bit-headers.eml", "J\xC3\xBCrgen M\xC3\xBCller", "jm@example.de", {}, Sha256("Hallo\r\n")},
        {"raw-latin1-headers.eml", "Jos\xC3\xA9 P\xC3\xA9rez", "jp@example.es", {}, Sha256("Hola\r\n")},
        {"date-zone-name.eml",
         "",
         "a@example.org",
         {},
         Sha256("x\r\n"),
         "2003-06-03 19:05:09",
         TLwMessagePriority::mpNormal},
        {"date-asctime-zone.eml", "", "a@example.org", {}, Sha256("x\r\n"), "2003-06-03 12:05:09"},
        {"date-fraction.eml",
         "",
         "a@example.org",
         {},
         Sha256("x\r\n"),
         "2003-06-03 14:05:09",
         TLwMessagePriority::mpHighest},
        {"escaped-quotes-name.eml", "Anna \"Q\" Lee", "anna@example.org", {}, Sha256("hi\r\n")},
        // Second round: the SHA-256 values below are the ones Python's email package
        // gives for the same files (make-samples.py prints them).
        {"unclosed-inner-multipart.eml",
         "",
         "billing@shop.example",
         {{kText, "multipart/alternative", "", "", kEmptySha},
          {kText, "text/plain", "", "", "b44a013c5efe7fa8d13f019661b2c233255c76666511ba1c60368aeaef43c65b"},
          {kText, "text/html", "", "", "0d0ff633f83677fa708b370b1ccd0e48daac541a475edc1b93f41b18db40953a"},
          {kAttachment, "application/pdf", "", "invoice.pdf",
           "ee008b17f0184f659dc798e138ffd0a968789fcdfc0314e4fd19760f6f50c7d6"}}},
        {"boundary-holds-name.eml",
         "",
         "news@example.com",
         {{kText, "text/plain", "", "", "8ea6051a1ecc63179889ff395ef31798046f8c32d33ad4312719dcc3d0da02a0"},
          {kText, "text/html", "", "", "835038219458ce88d25b5c7a3989d221c9b34f2a8c39e22333ebe1b19ede2a37"}}},
        {"qp-7bit-8bit-attachments.eml",
         "",
         "erp@example.com",
         {{kText, "text/plain", "", "", "3fee73e3e470af609a8f667a4799c5f95b78c3c6aeab987cbf88f42a5a806ba8"},
          {kAttachment, "text/csv", "", "data.csv", "2e293b8eb7a0cc45b955de1ce18378ed221dca6b3ae4d12697cd93a38f608d85"},
          {kAttachment, "text/plain", "", "notes.txt",
           "7d6b117b3d3bea25eb44c83be1b9f74e3c18ce7a4c50d0c2226633c340f26306"},
          {kAttachment, "text/plain", "ISO-8859-1", "gruss.txt",
           "ba23a8f8a309157d62c8b36626b6192932e6441c7bfccb45c301e713d52ba71d"}}},
        {"qp-literal-equals.eml",
         "",
         "web@example.com",
         {{kText, "text/plain", "", "", "b65496e8a9128cd12c2be9aa0f08046932d27790bfb19e18ac7dd6552f53438e"}}},
        {"base64-with-footer.eml",
         "",
         "list@lists.example.org",
         {{kText, "text/plain", "", "", "ea1759c5cc675ffb8064c52e8bfe920664d288fd94524a3c3ae760189102daab"},
          {kAttachment, "application/octet-stream", "", "f.bin",
           "f0393febe8baaa55e32f7be2a7cc180bf34e52137d99e056c817a9c07b8f239a"}}},
        {"malformed-addresses.eml", "", "j@x.example", {}, Sha256("hi\r\n")},
        // Python's email package walks into each enclosed message; the reader lists
        // each as a forwarded message, whose bytes are the enclosed message itself.
        {"digest.eml",
         "",
         "list@lists.example.org",
         {{kAttachment, "message/rfc822", "", "First.eml",
           "99a86b6479cc05055e195cc9c761e6d9c2dc7318e121f0b2a28313c1293f43d7"},
          {kAttachment, "message/rfc822", "", "Second_third.eml",
           "0506c17cb8b4db53069d95a085143118791e6f84d002992e8340960fc9a9dfaa"}}},
        // A forward sent as the whole message is listed as that message; a reference
        // to data kept elsewhere as its own header text, named after what it refers to.
        {"forward-as-message.eml",
         "",
         "boss@example.com",
         {{kAttachment, "message/rfc822", "", "Quarterly report.eml",
           "7fc92ea179b922277560e73c558c73522c06e2764c98d345b9c34e8eeb66c799"}}},
        {"external-body-reference.eml",
         "",
         "it@example.com",
         {{kText, "text/plain", "", "", "43f1a0cd488218bafbdf3a49e46f18b1300c5ec90fd86cce9759609fbe2391fe"},
          {kAttachment, "message/external-body", "", "reference to https://example.org/files/big.zip.txt",
           "3ce895c6beb6870b19719799e8996e306f2929d0a6c6bf77e66446b30ed67620"},
          {kAttachment, "message/external-body", "", "reference to data.tar on ftp.example.org.txt",
           "ff1e5547549d5540a1222f4b865db8226d6bbc916c6c1befb160044c461c2aa7"}}},
        {"single-part-csv.eml",
         "",
         "erp@example.com",
         {{kAttachment, "text/csv", "", "export.csv",
           "22698ae6b917a73bf8d0d8ce450d064933e081004459c4ba8c8de4cf467eafec"}}},
        // Every line ended by a lone CR (an old Mac mailer): the same parts as with CR LF.
        {"bare-cr-line-ends.eml",
         "Old Mac",
         "mac@example.org",
         {{kText, "text/plain", "US-ASCII", "", "ad66f8d45d4f3f62497e772904465a8053745778e8b8fa7dd42e094e7012656a"},
          {kAttachment, "image/png", "", "screen.png",
           "895a900e696d61e565f1a0eba727040f01e180a75daa8cb681a4564607e6b96e"}}},
        // Outlook's winmail.dat stays listed; the files inside it follow it (the
        // SHA-256 values are make-samples.py's, of the bytes it put inside). Sent
        // alone, its body is the message's text. Cut short inside its second
        // file, it gives its first file alone.
        {"outlook-winmail-dat.eml", "Boss", "boss@corp.example",
         Joined({{kText, "text/plain", "", "", Sha256("See the attached files.\r\n")}, WinmailPart(kWinmailSha)},
                WinmailFiles())},
        {"outlook-winmail-only.eml", "Boss", "boss@corp.example",
         Joined(Joined({WinmailPart(kWinmailSha)}, WinmailFiles()),
                {{kText, "text/plain", "UTF-8", "", Sha256("Hello from Outlook\r\n")}})},
        {"outlook-winmail-damaged.eml",
         "Boss",
         "boss@corp.example",
         {{kText, "text/plain", "", "", Sha256("See the attached files.\r\n")},
          WinmailPart("f3dcc0f78a8f29c6451fe74a4955c02d6c7e472c6d1447b3fd0a15ff4b2c8db8"),
          WinmailFiles().front()}},
    };
    return rows;
}

// The message's date in UTC, to the second.
std::string UtcDate(const TLwMessage& m)
{
    // Date() holds local time. Taking the local offset off again makes the expected values the
    // same in whatever time zone the tests run.
    const TDateTime utc = m.Date() - LocalUtcOffset();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // A time of day is a binary fraction of a day and seldom exact, so a value a hair below a full
    // second could be decoded as the second before. For 14:05:09 the fraction times 86400 comes
    // very close to 50709; rounding makes it that number before it is turned back into a day
    // fraction.
    const TDateTime rounded = std::round(utc * 86400.0) / 86400.0;
    DecodeDate(rounded, year, month, day);
    DecodeTime(rounded, hour, minute, second, msec);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

// Reads one sample and compares all that its row states. A failed ASSERT leaves this function
// alone, so the loop that calls it goes on with the next row.
void CheckRow(const TSampleRow& row)
{
    SCOPED_TRACE(row.File);
    TLwMessage m;
    // Declared after m and therefore destroyed before it, while the message and its parts still
    // exist. This also holds when one of the ASSERT lines below returns early.
    TAttachmentFileCleanup cleanup(m);
    TStreamReader reader(ReadFixture("samples/" + row.File));
    // If reading throws, the message may be half filled and the checks below would only add noise.
    ASSERT_NO_THROW(reader.ReadMessage(m));
    EXPECT_EQ(m.From().Name(), row.SenderName);
    EXPECT_EQ(m.From().Address(), row.SenderAddress);
    ASSERT_EQ(m.Recipients().Count(), 1);  // every sample has one recipient, however its name is written
    // The body is what lies outside the parts. For a message without parts it is the whole text,
    // and for most multipart rows it must be empty.
    EXPECT_EQ(Sha256(LinesWithCrLf(m.Body())), row.BodySha256);
    if (!row.UtcDate.empty()) {
        EXPECT_EQ(UtcDate(m), row.UtcDate);
    }
    EXPECT_EQ(m.Priority(), row.Priority);
    // Ends the check on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(m.Parts().Count(), static_cast<int>(row.Parts.size()));
    for (int i = 0; i < m.Parts().Count(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        const TExpectedPart& want = row.Parts[static_cast<std::size_t>(i)];
        const TLwMessagePart& part = m.Parts()[i];
        const auto* attachment = dynamic_cast<const TLwAttachment*>(&part);
        const auto* text = dynamic_cast<const TLwText*>(&part);
        // A part that is not an attachment counts as text, so the container in the unclosed
        // multipart sample is expected as kText.
        EXPECT_EQ(attachment != nullptr ? kAttachment : kText, want.Kind);
        // The content type may carry parameters, so the media type and the charset are each taken
        // out of it and compared on their own.
        EXPECT_EQ(MediaType(part.ContentType()), want.MediaType);
        EXPECT_EQ(CharSetFromContentType(part.ContentType()), want.CharSet);
        // For a text part the name is an empty text, which is why text entries in the rows have an
        // empty FileName.
        EXPECT_EQ(attachment != nullptr ? attachment->Filename() : "", want.FileName);
        // An attachment is hashed by the bytes stored for it, a text part by its decoded lines
        // with CR LF added. "Look!" in the inline photo sample is therefore hashed as seven bytes.
        EXPECT_EQ(Sha256(attachment != nullptr ? StoredBytes(part) : LinesWithCrLf(text->Body())), want.Sha256);
    }
}

TEST(LwSampleMessages, EveryRowReadsAsExpected)
{
    for (const TSampleRow& row : Rows()) CheckRow(row);
}

// The same rows with the connection's line limit at 64 bytes: every line over
// it comes in pieces, which must give the same parts.
TEST(LwSampleMessages, LinesInPiecesGiveTheSameParts)
{
    for (const TSampleRow& row : Rows()) {
        SCOPED_TRACE(row.File);
        // The same bytes are read twice into separate messages, once with the line limit as it
        // stands and once with the small one, and the first result is the standard for the second.
        TLwMessage whole;
        TLwMessage pieces;
        TAttachmentFileCleanup cleanWhole(whole);
        TAttachmentFileCleanup cleanPieces(pieces);
        const std::string wire = ReadFixture("samples/" + row.File);
        // This reader is a temporary and is gone at the end of the statement; only the filled
        // message is needed later.
        TStreamReader(wire).ReadMessage(whole);
        TStreamReader reader(wire);
        // Has to be set before reading starts. With 64 bytes a line of 150 needs at least three
        // pieces, and a decoder or boundary check that took each piece for a full line would give
        // different parts.
        reader.Client.SetMaxLineLength(64);
        ASSERT_NO_THROW(reader.ReadMessage(pieces));
        // Compares the text and not a hash, so a failure shows where the two readings differ.
        EXPECT_EQ(LinesWithCrLf(pieces.Body()), LinesWithCrLf(whole.Body()));
        // This loop is in the test body itself, so a mismatch here ends the whole test and the
        // remaining rows are not read, unlike a failure inside CheckRow.
        ASSERT_EQ(pieces.Parts().Count(), whole.Parts().Count());
        for (int i = 0; i < whole.Parts().Count(); ++i) {
            const auto* a = dynamic_cast<const TLwAttachment*>(&whole.Parts()[i]);
            const auto* t = dynamic_cast<const TLwText*>(&pieces.Parts()[i]);
            // The whole message decides which kind of content is compared for this index. Only
            // content is looked at here; kinds, types and names are checked by CheckRow in the
            // test above.
            EXPECT_EQ(a != nullptr ? StoredBytes(pieces.Parts()[i]) : LinesWithCrLf(t->Body()),
                      a != nullptr ? StoredBytes(whole.Parts()[i])
                                   : LinesWithCrLf(dynamic_cast<const TLwText&>(whole.Parts()[i]).Body()))
                << "part " << i;
        }
    }
}

}  // namespace
}  // namespace lw
