/*
 * Runs the application's Qt utility functions and its exception guard against fixed inputs and
 * compares exact results. The formatting tests pin a locale first, because the expected texts
 * depend on its separators. The dialog tests either put a scripted UI in place, which hands out
 * prepared answers and records the calls, or let a real message box open and press its button from
 * a timer. The guard tests install an application-wide exception handler that appends to a local
 * vector, and they remove it before the comparison so that no later error reaches a dead
 * reference.
 */
#include "app/util/untUtilities.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/util/untBrowseForFolder.h"
#include "app/util/untGuarded.h"
#include "app/util/untModalUi.h"
#include "net/LwException.h"
#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"

namespace lw {
namespace {

// Pins a locale whose thousands separator is a comma.
class CommaLocale {
public:
    // The current default is copied in the initializer list, before setDefault replaces it, so the
    // destructor can put back exactly what was there. The default locale is process-wide, and
    // without the restore it would leak into later tests.
    CommaLocale() : FSaved(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~CommaLocale() { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

TEST(untUtilities, FormatByteSizeChoosesTheUnitThenRoundsHalfToEven)
{
    CommaLocale locale;
    // Halves go to the even neighbour: 1536 / 1024 = 1.5 and 2560 / 1024 = 2.5 both give 2 KB,
    // while 3584 / 1024 = 3.5 gives 4 KB. The unit is chosen before rounding, so 1048575, one byte
    // short of a megabyte, stays in KB and shows as 1,024 KB. TB is the largest unit here, and
    // negative sizes stay in bytes.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},
        {3584, "4 KB"},
        {1048575, "1,024 KB"},
        {1048576, "1 MB"},
        {5LL << 30, "5 GB"},
        {3LL << 40, "3 TB"},
        {(1LL << 40) * 2000, "2,000 TB"},
        {-1, "-1 bytes"},
        {-5000, "-5,000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatByteSize(c.bytes), c.text);
    }
    // The first argument is the upper 32 bits: 1 there means 2^32 bytes, or 4 GB. The next line
    // sets the top bit of the lower half, 2^31 bytes, which must count as 2 GB and not as a
    // negative number.
    EXPECT_EQ(FormatByteSizeHiLo(1, 0), "4 GB");
    EXPECT_EQ(FormatByteSizeHiLo(0, 0x80000000u), "2 GB");
    EXPECT_EQ(FormatWholeNumber(-1234567), "-1,234,567");
}

TEST(untUtilities, WordTables)
{
    EXPECT_STREQ(BoolToText[false], "False");
    EXPECT_STREQ(BoolToText[true], "True");
    EXPECT_STREQ(BoolToOnOff[false], "Off");
    EXPECT_STREQ(BoolToOnOff[true], "On");
}

TEST(untUtilities, MessageBoxesGoThroughTheSeamWithTheApplicationTitle)
{
    test::TScriptedModalUi ui;
    // Two boxes are shown but only one answer is queued. The first call uses it up, and the second
    // gets id::Ok, which fits its single-button flags.
    ui.MessageBoxAnswers = {id::No};
    EXPECT_EQ(ShowMessageBox("Delete?", mb::YesNo | mb::IconQuestion), id::No);
    EXPECT_EQ(ShowFormattedMessageBox(mb::IconError, "Socket Error", "%s%s%s%d", "refused", "\r\n", "\r\n", 7), id::Ok);
    ASSERT_EQ(ui.Calls.size(), 2u);
    EXPECT_EQ(ui.Calls[0].Caption, "Letterwell");
    EXPECT_EQ(ui.Calls[0].Flags, mb::YesNo | mb::IconQuestion);
    EXPECT_EQ(ui.Calls[1].Text, "refused\r\n\r\n7");
    EXPECT_EQ(ui.Calls[1].Caption, "Socket Error");
}

TEST(untUtilities, QtMessageBoxHonoursButtonsAndDefaultButton)
{
    TQtModalUi qt;
    // MessageBox blocks until the box closes, so the click has to be queued beforehand. The zero
    // timer fires inside the box's own event loop, when the box is already the active modal
    // widget.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->buttons().size(), 3);
        box->defaultButton()->click();
    });
    // DefButton2 picks the second button in the order Yes, No, Cancel. Clicking the default button
    // must therefore return id::No.
    EXPECT_EQ(qt.MessageBox("Save?", "Letterwell", mb::YesNoCancel | mb::IconQuestion | mb::DefButton2), id::No);
}

TEST(untUtilities, DisplayTextTakesUtf8OrWindows1252)
{
    EXPECT_EQ(DisplayText("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    // 0xE9 followed by a space is not valid UTF-8, so the text is read as Windows-1252, where 0xE9
    // is an accented e and 0x80 is the euro sign.
    EXPECT_EQ(DisplayText("caf\xE9 \x80"), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(DisplayText(""), QString());
}

TEST(untUtilities, CharsetTextIsConvertedWhenTheCharsetFitsAndLeftForDisplayTextOtherwise)
{
    // The last two rows cover the fallback: an unknown charset, or a byte the declared one cannot
    // hold (0xE9 is beyond 7-bit ASCII), leaves the text to the same UTF-8 or Windows-1252 choice
    // as a missing charset.
    const struct {
        const char* name;
        const char* text;
        const char* charset;
        const char* shown;  // UTF-8
    } rows[] = {
        {"declared Latin-1", "cr\xE8me", "ISO-8859-1", "cr\xC3\xA8me"},
        {"declared KOI8-R", "\xF0\xD2\xC9", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"no charset, UTF-8", "caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"no charset, Windows-1252", "\x93x\x94", "", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"unknown charset", "caf\xE9", "x-no-such-charset", "caf\xC3\xA9"},
        {"bytes invalid in the declared charset", "caf\xE9", "US-ASCII", "caf\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplayTextInCharset(row.text, row.charset), QString::fromUtf8(row.shown));
    }
    EXPECT_EQ(CharsetTextToUtf8("caf\xE9", "ISO-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(CharsetTextToUtf8("caf\xE9", ""), "caf\xC3\xA9");  // always valid UTF-8 now: per-run fallback
}

TEST(untUtilities, FormatDateSentShowsDayDateAndTimeOrNothingWithoutADate)
{
    CommaLocale locale;  // English (United States)
    // Day and time are added because a TDateTime holds both in one number. The value 0 in the last
    // check stands for a missing date and gives an empty text, not a formatted day zero.
    const TDateTime value = EncodeDate(2026, 12, 15) + EncodeTime(14, 5, 9, 0);
    EXPECT_EQ(FormatDateSent(value), "Tue 12/15/26 2:05:09 PM");
    EXPECT_EQ(FormatDateSent(0), "");
}

TEST(untUtilities, HtmlViewReadsNothingOutsideTheMessage)
{
    // Each image has its own size so that the result shows where it came from: 3x5 is the file on
    // disk, 7x9 the image inside the message, and 16x16 the placeholder for a source that was not
    // read.
    test::TempDir dir;
    const std::string imagePath = dir.File("local.png");
    ASSERT_TRUE(QImage(3, 5, QImage::Format_RGB32).save(QString::fromStdString(imagePath)));
    QByteArray cidPng;
    {
        QBuffer buffer(&cidPng);
        buffer.open(QIODevice::WriteOnly);
        QImage(7, 9, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const QString fileUrl = QUrl::fromLocalFile(QString::fromStdString(imagePath)).toString();
    const std::string html = "<html><head><link rel=stylesheet href=\"" + fileUrl.toStdString() +
                             "\"></head><body><img src=\"" + fileUrl.toStdString() +
                             "\"><img src=\"cid:logo@x\"><img src=\"http://example.org/t.gif\">"
                             "<a href=\"http://example.org/\">link</a></body></html>";

    TLwHtmlBrowser browser;
    QString askedFor;
    // The resolver gets the bare content id without the "cid:" prefix, as the check on askedFor
    // below confirms. It must be set before the HTML is loaded, since loading is what asks for the
    // images.
    browser.SetCidResolver([&](const QString& cid) {
        askedFor = cid;
        return cidPng;
    });
    LoadHTMLIntoBrowser(browser, html);
    EXPECT_FALSE(browser.openLinks());
    EXPECT_TRUE(browser.toPlainText().contains("link"));

    const auto imageOf = [&](const QString& url) {
        return browser.document()->resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
    };
    EXPECT_EQ(imageOf(fileUrl).size(), QSize(16, 16));  // placeholder, not the 3x5 file
    EXPECT_EQ(imageOf("http://example.org/t.gif").size(), QSize(16, 16));
    EXPECT_EQ(imageOf("cid:logo@x").size(), QSize(7, 9));
    EXPECT_EQ(askedFor, "logo@x");
    // The style sheet leaves no image to measure, so loadResource is called directly and must
    // return no bytes for a local file.
    EXPECT_TRUE(browser.loadResource(QTextDocument::StyleSheetResource, QUrl(fileUrl)).toByteArray().isEmpty());
}

TEST(untUtilities, BrowseForFolderDropsAMissingFolderAndKeepsItOnCancel)
{
    test::TempDir dir;
    test::TScriptedModalUi ui;
    // The first dialog is cancelled (nullopt) and the second picks the temporary directory.
    ui.FolderAnswers = {std::nullopt, dir.Path()};

    std::string folder = dir.File("does-not-exist");
    EXPECT_FALSE(BrowseForFolder("Save attachments folder", "", folder));
    // The missing folder is cleared from the caller's variable even though the dialog was
    // cancelled. The second call therefore starts from an empty folder.
    EXPECT_EQ(folder, "");
    ASSERT_EQ(ui.Calls.size(), 1u);
    EXPECT_EQ(ui.Calls[0].Value, "");  // opened without a preselection
    EXPECT_EQ(ui.Calls[0].Text, "Save attachments folder");

    EXPECT_TRUE(BrowseForFolder("Pick", "", folder));
    EXPECT_EQ(folder, dir.Path());
}

TEST(untGuarded, ExceptionsReachTheHandlerAndTheSilentAbortDoesNot)
{
    std::vector<std::string> seen;
    SetApplicationExceptionHandler(
        [&](const std::exception& e) { seen.push_back(Format("%s (%s)", e.what(), ExceptionClassName(e).c_str())); });

    // guarded returns a callable that passes its arguments on, so it can serve as a slot with
    // parameters: the 10061 given below reaches the lambda as code.
    auto slot = guarded([](int code) { throw ELwSocketError(code, "Socket Error # 10061"); });
    slot(10061);
    // EAbort ends an action silently and leaves no entry. The thrown int is no std::exception, so
    // the handler receives a runtime_error with the text "Unknown exception" in its place. The
    // empty lambda shows that a normal return reports nothing.
    guarded([] { throw EAbort(); })();
    guarded([] { throw 42; })();
    guarded([] {})();
    SetApplicationExceptionHandler(nullptr);

    EXPECT_EQ(seen,
              (std::vector<std::string>{"Socket Error # 10061 (ELwSocketError)", "Unknown exception (runtime_error)"}));
}

TEST(untGuarded, AnErrorRaisedByTheHandlerIsReportedOnceMore)
{
    std::vector<std::string> seen;
    // The handler fails on both calls. The first error makes it throw the socket error, which is
    // reported once; the runtime_error thrown during that second report is dropped. Without this
    // limit a handler that keeps failing would call itself endlessly.
    SetApplicationExceptionHandler([&](const std::exception& e) {
        seen.push_back(e.what());
        if (dynamic_cast<const ELwConnClosedGracefully*>(&e)) throw ELwSocketError(10061, "reconnect failed");
        throw std::runtime_error("handler broke again");  // no third report
    });
    RunGuarded([] { throw ELwConnClosedGracefully(); });
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"Connection Closed Gracefully.", "reconnect failed"}));
}

}  // namespace
}  // namespace lw
