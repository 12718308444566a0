// The message display frame: messages read from sample files (tests/fixtures/viewer)
// through the real reader, shown offscreen; widgets found by object name, modal
// dialogs answered through the scripted seam.
#include "viewer/frameMailMessage.h"

#include <QAction>
#include <QDesktopServices>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "message/LwMessageReadHelpers.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"
#include "support/gui/LwModalWatcher.h"
#include "viewer/frmMailMessage.h"
#include "viewer/frmMessageSource.h"
#include "viewer/untSaveDialogs.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using Kind = test::TScriptedModalUi::TKind;

// Replaces any file of that name. The temporary stream is closed when the statement ends, so the
// bytes are on disk for whoever reads the file next, and binary mode keeps line ends as given.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator returns names in no fixed order, so they are sorted before tests
    // compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Pins a locale with "," as thousands separator, so sizes read the same everywhere.
class EnglishLocale {
public:
    // The old default is saved in the initialiser, before the body replaces it; the destructor
    // puts it back, since the default locale applies to the whole process.
    EnglishLocale() : FSaved(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

// Collects what reaches the application's error handler.
class ErrorCatcher {
public:
    ErrorCatcher()
    {
        // The handler keeps a pointer to this object. That is why the destructor removes it and
        // why copying is disabled: a copy would not be the one collecting errors, and its end
        // would take the handler away from the first.
        SetApplicationExceptionHandler([this](const std::exception& e) { Errors.emplace_back(e.what()); });
    }
    ~ErrorCatcher() { SetApplicationExceptionHandler(nullptr); }
    ErrorCatcher(const ErrorCatcher&) = delete;
    ErrorCatcher& operator=(const ErrorCatcher&) = delete;
    std::vector<std::string> Errors;
};

// Holds one frame and one message for a test. Show fills the message from a sample and displays
// it, after which the helpers look at the frame's widgets by object name. Tests that must change
// the message or its files before the display call Read and then DisplayMessage themselves.
class MailMessageFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame is shown before the tests begin, because they send real mouse events to its
        // widgets and ask for their visibility.
        Frame.resize(700, 450);
        Frame.show();
        Start();
    }
    void TearDown() override
    {
        Frame.ClearDisplay();  // deletes the files the frame listed (and the test did not)
        // The preferences are global, so they are dropped after each test and the next one starts
        // with its own.
        AppPreferences.reset();
    }

    // New preferences (with "-DEBUG" when debug) and InitDisplay, as the windows do.
    void Start(bool debug = false, bool preventViruses = false)
    {
        // The first argument stands for the program name, as on a command line; the switch, when
        // wanted, comes after it.
        std::vector<std::string> args{"letterwell"};
        if (debug) args.push_back("-DEBUG");
        // Each call makes a new preferences object on the same file. Calling Start again within a
        // test is thus like the next run of the program: what was saved in the file is still
        // known.
        AppPreferences = std::make_unique<TZelPreferences>(args, FIniDir.File("letterwell.ini"));
        AppPreferences->SetPreventViruses(preventViruses);
        // Comes last, because the frame sets itself up from the preferences created just above.
        Frame.InitDisplay();
    }

    // Reads a sample into Message (reset first) and shows it.
    TLwMessage& Show(const std::string& fixture)
    {
        Read(fixture);
        Frame.DisplayMessage(Message);
        return Message;
    }
    void Read(const std::string& fixture)
    {
        // The message object is used again for each sample, so what the previous one left has to
        // go first. The frame keeps pointing to the same object, which some tests use to change a
        // message behind its back.
        Message.ResetMessage();
        test::TStreamReader reader(test::ReadFixture("viewer/" + fixture));
        reader.ReadMessage(Message);
    }

    // Searches the frame's children at every depth by type and object name, so renaming a widget
    // in the frame makes the tests fail here with the name in the report.
    template <class T>
    T* Find(const char* name)
    {
        T* found = Frame.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTabWidget& Pages() { return *Find<QTabWidget>("pgcntrlMain"); }
    QTreeWidget& Attachments() { return *Find<QTreeWidget>("lstvwAttachments"); }
    QString TextPage() { return Find<QPlainTextEdit>("mText")->toPlainText(); }
    // The text as drawn, without tags, so rows compare what a reader sees and not the HTML source.
    QString HtmlPage() { return Find<QTextBrowser>("wbrwsrHTML")->toPlainText(); }
    QString Label(const char* name) { return Find<QLabel>(name)->text(); }
    // Needs exactly one entry with this caption. A failed ASSERT only leaves this helper, not the
    // test that called it, and it demands a function without a return value.
    void SelectAttachment(const QString& caption)
    {
        const auto found = Attachments().findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        Attachments().setCurrentItem(found.first());
    }
    // Triggering a disabled action does nothing, so a test that expects an effect also relies on
    // the action being enabled at that moment.
    void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
    // The number counts all parts of the message, text parts and containers included, and is not
    // the row in the attachment list: report.pdf is in row 1 but is part 4. A part that is no
    // attachment makes the cast throw.
    std::string StoredPathOf(int part) const
    {
        return dynamic_cast<const TLwAttachment&>(Message.Parts()[part]).StoredPath();
    }

    // Separate from Dir, so the preferences file never turns up when a test lists the folder its
    // attachments were saved to.
    test::TempDir FIniDir;
    test::TempDir Dir;  // where attachments are saved
    TLwMessage Message;
    test::TAttachmentFileCleanup Cleanup{Message};
    // Declared last and so destroyed first, while the message it points to still exists.
    TMailMessageFrame Frame;
};

// --- Which page shows what -------------------------------------------------------

TEST_F(MailMessageFrameTest, ChoosesTheBodyPageByPartsTypesAndPreventViruses)
{
    // Samples appear in pairs, with and without Prevent Viruses, to show what the switch changes:
    // the HTML page disappears, and a message that has only HTML gets a text version of it on the
    // text page.
    const struct {
        const char* name;
        const char* fixture;
        bool preventViruses;
        bool textTab;
        bool htmlTab;
        int current;  // -1: not checked (neither page is shown)
        const char* text;
        const char* html;
    } rows[] = {
        {"plain and html parts: both, HTML active", "alternative-plain-html-and-attachments.eml", false, true, true,
         TMailMessageFrame::pgHTML, "Plain f\u00fcr you.\n\n[image: logo.png]", "Rich text"},
        {"plain and html parts, Prevent Viruses: plain only", "alternative-plain-html-and-attachments.eml", true, true,
         false, TMailMessageFrame::pgText, "Plain f\u00fcr you.\n\n[image: logo.png]", ""},
        {"multipart with only html", "multipart-html-only.eml", false, false, true, TMailMessageFrame::pgHTML, "",
         "Only HTML"},
        {"multipart with only html, Prevent Viruses: the html as text", "multipart-html-only.eml", true, true, false,
         TMailMessageFrame::pgText, "Only HTML", ""},
        {"html without parts", "html-without-parts.eml", false, false, true, TMailMessageFrame::pgHTML, "",
         "Hello HTML"},
        {"html without parts, Prevent Viruses: a text rendering, not the source", "html-without-parts.eml", true, true,
         false, TMailMessageFrame::pgText, "Hello HTML", ""},
        {"no Content-Type: the body as text", "no-content-type.eml", false, true, false, TMailMessageFrame::pgText,
         "Just a body.", ""},
        {"Text/Plain in other letter case: shown as text", "text-plain-other-case.eml", false, true, false,
         TMailMessageFrame::pgText, "Hidden by case.", ""},
        {"two plain parts: both, in order", "two-text-parts.eml", false, true, false, TMailMessageFrame::pgText,
         "first part\n\nsecond part without a type", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The switch is set anew for each row, so a row does not inherit it from the one before.
        Start(false, row.preventViruses);
        Show(row.fixture);
        EXPECT_EQ(Pages().isTabVisible(TMailMessageFrame::pgText), row.textTab);
        EXPECT_EQ(Pages().isTabVisible(TMailMessageFrame::pgHTML), row.htmlTab);
        if (row.current >= 0) {
            EXPECT_EQ(Pages().currentIndex(), row.current);
        }
        // Compared exactly even when the text page is hidden, so that page must not keep text from
        // the row before.
        EXPECT_EQ(TextPage().toStdString(), row.text);
        EXPECT_TRUE(HtmlPage().contains(QString::fromUtf8(row.html))) << HtmlPage().toStdString();
        // A row without HTML text cannot fail the check above, since an empty text is contained in
        // any other. This check makes sure the hidden page is really blank.
        if (!row.htmlTab) {
            EXPECT_EQ(HtmlPage().trimmed(), "");
        }
    }
}

// The window shows what the core's displayed body holds: every inline text in
// order, the best version of each alternative, and every other part listed.
TEST_F(MailMessageFrameTest, ShowsEveryTextPartAndListsEveryOtherPart)
{
    // The text of each inline part must appear in its order, with a marker where a picture stands.
    // That picture is in the attachment list as well, and parts sent without a name are listed
    // under a made-up one such as "part4.pdf".
    const struct {
        const char* name;
        const char* fixture;
        bool preventViruses;
        const char* text;
        const char* html;
        QStringList listed;
    } rows[] = {
        {"a phone's text, photo and text",
         "phone-text-photo-text.eml",
         false,
         "Look at this:\n\n[image: IMG_0001.PNG]\n\nSent from my iPhone",
         "",
         {"IMG_0001.PNG"}},
        {"a list footer after the body, unnamed parts listed",
         "list-footer-unnamed-parts.eml",
         false,
         "Minutes attached.\n\n-- \nlist footer: unsubscribe at lists.example.org",
         "list footer",
         {"part4.pdf", "invite.ics"}},
        {"the same under Prevent Viruses",
         "list-footer-unnamed-parts.eml",
         true,
         "Minutes attached.\n\n-- \nlist footer: unsubscribe at lists.example.org",
         "",
         {"part4.pdf", "invite.ics"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start(false, row.preventViruses);
        Show(row.fixture);
        EXPECT_TRUE(Pages().isTabVisible(TMailMessageFrame::pgText));
        EXPECT_EQ(TextPage().toStdString(), row.text);
        // Looks at the first character: rows with no HTML text skip the checks of the HTML page.
        if (*row.html != 0) {
            EXPECT_TRUE(HtmlPage().contains("Minutes attached")) << HtmlPage().toStdString();
            EXPECT_TRUE(HtmlPage().contains(row.html)) << HtmlPage().toStdString();
        }
        // The captions are collected in list order, so the comparison covers order and number as
        // well as the names.
        QStringList listed;
        for (int i = 0; i < Attachments().topLevelItemCount(); ++i) listed << Attachments().topLevelItem(i)->text(0);
        EXPECT_EQ(listed, row.listed);
    }
}

// Text without a charset is read as UTF-8 if its bytes allow that and otherwise as Windows-1252. A
// single bad byte in UTF-8 text becomes the replacement character and the rest stays readable. In
// the flowed sample the line "-- " ends with a blank, which elsewhere marks a line to be joined to
// the next; as the signature separator it has to stay on its own.
TEST_F(MailMessageFrameTest, ShowsTextInItsCharsetOrElseUtf8OrWindows1252)
{
    const struct {
        const char* fixture;
        const char* shown;
    } rows[] = {
        {"utf8-without-charset.eml", "Caf\u00e9 \u2013 ok"},
        {"cp1252-without-charset.eml", "\u201cCaf\u00e9\u201d"},
        {"latin1-message-charset.eml", "cr\u00e8me br\u00fbl\u00e9e"},
        {"utf8-with-one-bad-byte.eml", "Gr\u00fc\ufffde \ufffd und \u20ac"},
        {"latin1-label-windows-bytes.eml", "\u201cPrice\u201d: 5 \u20ac"},
        {"flowed-delsp.eml", "This paragraph goes on here.\n> Quoted text goes on.\n>not a quote\n\n-- \nAnn"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        Show(row.fixture);
        EXPECT_EQ(TextPage(), QString::fromUtf8(row.shown));
    }
}

// --- Summary ---------------------------------------------------------------------

TEST_F(MailMessageFrameTest, SummaryShowsNamesAndSubjectAsPlainTextWithHintsOnlyWhileShowing)
{
    // Before any message is shown there is nothing behind the address lines, so they offer no
    // hints.
    EXPECT_FALSE(Frame.ShowHint());
    EXPECT_EQ(Find<QLabel>("lblTo")->toolTip(), "");
    const TLwMessage& m = Show("alternative-plain-html-and-attachments.eml");
    EXPECT_EQ(Label("lblFrom"), "Tom & Jerry");
    EXPECT_EQ(Label("lblTo"), "Ann; bob@example.org; Carol C.");
    EXPECT_EQ(Label("lblCC"), "a=b");
    EXPECT_EQ(Label("lblSubject"), "Fish & Chips");
    // Compared with the formatter's own result, so the test does not depend on the time zone or
    // locale. The next check rules out that both are empty.
    EXPECT_EQ(Label("lblDateSent"), FormatDateSent(m.Date()));
    EXPECT_NE(Label("lblDateSent"), "");
    // With plain text format a subject or name containing markup is shown as typed, and the label
    // does not have to guess whether it holds HTML.
    for (const char* name : {"lblFrom", "lblTo", "lblCC", "lblSubject"})
        EXPECT_EQ(Find<QLabel>(name)->textFormat(), Qt::PlainText) << name;
    EXPECT_TRUE(Frame.ShowHint());
    EXPECT_EQ(Find<QLabel>("lblFrom")->toolTip(), "Double click to see ");
    EXPECT_EQ(Find<QLabel>("lblCC")->toolTip(), "Double click to see full list");

    Frame.ClearDisplay();
    for (const char* name : {"lblFrom", "lblTo", "lblCC", "lblSubject", "lblDateSent"})
        EXPECT_EQ(Label(name), "") << name;
    EXPECT_EQ(TextPage(), "");
    EXPECT_FALSE(Frame.ShowHint());
    EXPECT_EQ(Frame.Message(), &Message);  // the message stays
    // Clearing also brings back the pages: the HTML page is visible and in front again, whatever
    // the last message had hidden.
    EXPECT_TRUE(Pages().isTabVisible(TMailMessageFrame::pgHTML));
    EXPECT_EQ(Pages().currentIndex(), TMailMessageFrame::pgHTML);
}

// --- Attachments and their files -------------------------------------------------

TEST_F(MailMessageFrameTest, ListsAttachmentsWithSizesAndClearDisplayDeletesTheirFiles)
{
    // The list shows sizes formatted for the locale, so it is fixed before the sizes are filled
    // in.
    EnglishLocale locale;
    Show("alternative-plain-html-and-attachments.eml");
    QTreeWidget& list = Attachments();
    EXPECT_EQ(list.columnCount(), 2);  // no "Stored Path" without DEBUG
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), "logo.png");
    EXPECT_EQ(list.topLevelItem(1)->text(0), "report.pdf");
    EXPECT_EQ(list.topLevelItem(1)->text(1), "2 KB");
    EXPECT_EQ(list.topLevelItem(1)->data(0, Qt::UserRole).toInt(), 4);  // the part's index

    // A copy of the list, since the frame replaces its own with the next message while the test
    // still has to check these paths.
    const std::vector<std::string> files = Frame.AttachmentFiles();
    // The two attachments are parts 3 and 4; the parts before them are a container and the two
    // text versions.
    ASSERT_EQ(files, (std::vector<std::string>{StoredPathOf(3), StoredPathOf(4)}));
    for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;

    // Showing another message clears first: the first message's files go, the new ones are listed.
    TLwMessage other;
    // Covers the files of the second message, which the fixture's own cleanup does not know.
    test::TAttachmentFileCleanup otherCleanup(other);
    {
        test::TStreamReader reader(test::ReadFixture("viewer/hostile-attachment-names.eml"));
        reader.ReadMessage(other);
    }
    Frame.DisplayMessage(other);
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_EQ(Frame.AttachmentFiles().size(), 6u);
    EXPECT_EQ(list.topLevelItemCount(), 6);

    const std::vector<std::string> second = Frame.AttachmentFiles();
    Frame.ClearDisplay();
    for (const auto& f : second) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(Frame.AttachmentFiles().empty());
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST_F(MailMessageFrameTest, AnAttachmentWhoseFileIsGoneIsListedAsUnknownAndNotDeletedAgain)
{
    // Read without being shown, so the file can be removed before the frame looks at it for the
    // first time.
    Read("alternative-plain-html-and-attachments.eml");
    ::unlink(StoredPathOf(4).c_str());
    Frame.DisplayMessage(Message);
    QTreeWidgetItem* item = Attachments().topLevelItem(1);
    // The attachment keeps its row and its part index; only the size cannot be told.
    EXPECT_EQ(item->text(1), "Unknown");
    EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), 4);
    // The missing file is left out of the list of files to delete, so clearing the display does
    // not try to remove it.
    EXPECT_EQ(Frame.AttachmentFiles(), std::vector<std::string>{StoredPathOf(3)});
}

TEST_F(MailMessageFrameTest, SaveActionsFollowTheSelectionAndTheList)
{
    auto* saveAs = Find<QAction>("actnSaveAttachment");
    auto* saveAll = Find<QAction>("actnSaveAllAttachments");
    EXPECT_EQ(saveAs->text(), "Save &As...");
    EXPECT_EQ(saveAll->text(), "Save A&ll...");
    EXPECT_FALSE(saveAs->isEnabled());
    EXPECT_FALSE(saveAll->isEnabled());
    Show("alternative-plain-html-and-attachments.eml");
    // Save As needs a selected row, Save All only a list with something in it, so after the
    // display one is enabled and the other is not.
    EXPECT_FALSE(saveAs->isEnabled());
    EXPECT_TRUE(saveAll->isEnabled());
    SelectAttachment("report.pdf");
    EXPECT_TRUE(saveAs->isEnabled());
    Frame.ClearDisplay();
    // Clearing empties the list and with it the selection, so both actions are disabled again.
    EXPECT_FALSE(saveAs->isEnabled());
    EXPECT_FALSE(saveAll->isEnabled());
}

// --- Save As ---------------------------------------------------------------------

TEST_F(MailMessageFrameTest, SaveAsProposesTheNameCopiesAndConfirms)
{
    test::TScriptedModalUi ui;
    Show("alternative-plain-html-and-attachments.eml");
    SelectAttachment("report.pdf");
    const std::string target = Dir.File("saved.pdf");
    // The answer must be in place before the action runs, since the scripted dialog returns at
    // once.
    ui.SaveFileAnswers = {target};
    Trigger("actnSaveAttachment");

    // The file dialog and then the confirmation: no question in between, because the target did
    // not exist.
    ASSERT_EQ(ui.Calls.size(), 2u);
    EXPECT_EQ(ui.Calls[0].Kind, Kind::SaveFile);
    EXPECT_EQ(ui.Calls[0].Request.Title, "Save Attachment");
    EXPECT_EQ(ui.Calls[0].Request.Filter, "Any file (*.*)|*.*");
    EXPECT_EQ(ui.Calls[0].Request.FileName, "report.pdf");
    // Compares the contents with the stored file, so a file that is empty or cut short would be
    // noticed.
    EXPECT_EQ(test::ReadFileText(target), test::ReadFileText(StoredPathOf(4)));
    EXPECT_EQ(ui.Calls[1].Text, "Attachment saved to file " + target);
    EXPECT_EQ(ui.Calls[1].Caption, "Letterwell");
    EXPECT_EQ(ui.Calls[1].Flags, mb::IconInformation);

    // Cancelled: no copy, no message.
    ui.Calls.clear();
    // An answer without a value stands for a cancelled dialog.
    ui.SaveFileAnswers = {std::nullopt};
    Trigger("actnSaveAttachment");
    EXPECT_EQ(ui.Calls.size(), 1u);
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"saved.pdf"});
}

TEST_F(MailMessageFrameTest, SaveAsOntoAnExistingFileReplacesItOnlyWhenTheUserSaysYes)
{
    test::TScriptedModalUi ui;
    Show("alternative-plain-html-and-attachments.eml");
    SelectAttachment("report.pdf");
    const std::string target = Dir.File("report.pdf");
    WriteFile(target, "mine");

    // The dialog returns a file that already exists, so the frame itself has to ask before it
    // writes.
    ui.SaveFileAnswers = {target};
    ui.MessageBoxAnswers = {id::No};
    Trigger("actnSaveAttachment");
    EXPECT_EQ(test::ReadFileText(target), "mine");
    ASSERT_EQ(ui.CallsOf(Kind::MessageBox).size(), 1u);  // the question, no success message
    // The second button of Yes and No is the default, so pressing Enter without reading keeps the
    // user's file.
    EXPECT_EQ(ui.Calls[1].Flags, mb::YesNo | mb::IconWarning | mb::DefButton2);
    EXPECT_NE(ui.Calls[1].Text.find(target + " already exists."), std::string::npos);

    ui.Calls.clear();
    ui.SaveFileAnswers = {target};
    ui.MessageBoxAnswers = {id::Yes};
    Trigger("actnSaveAttachment");
    EXPECT_EQ(test::ReadFileText(target), test::ReadFileText(StoredPathOf(4)));
    // This time there are two boxes: the question and then the confirmation.
    ASSERT_EQ(ui.CallsOf(Kind::MessageBox).size(), 2u);
    EXPECT_EQ(ui.Calls.back().Text, "Attachment saved to file " + target);
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"report.pdf"});  // no copy left beside it
}

TEST_F(MailMessageFrameTest, SaveAsProposesOnlySafeNames)
{
    test::TScriptedModalUi ui;
    Show("hostile-attachment-names.eml");
    // 196 letters and the four characters of ".txt" make 200, so a long name is shortened in front
    // of its extension and the extension survives.
    const std::string longName = std::string(196, 'A') + ".txt";
    // Both attachments named "notes.txt" are proposed under that name. Save As does not number
    // them, unlike Save All, since the user picks the final name in the dialog.
    const std::vector<std::string> proposed{"_bashrc", "passwd", "part4.bin", longName, "notes.txt", "notes.txt"};
    ASSERT_EQ(Attachments().topLevelItemCount(), 6);
    for (int row = 0; row < 6; ++row) {
        Attachments().setCurrentItem(Attachments().topLevelItem(row));
        // Each dialog is cancelled, so nothing is written and each turn adds exactly one call to
        // the record; that is why the count must be the row plus one.
        ui.SaveFileAnswers = {std::nullopt};
        Trigger("actnSaveAttachment");
        ASSERT_EQ(ui.Calls.size(), static_cast<std::size_t>(row + 1));
        EXPECT_EQ(ui.Calls[row].Request.FileName, proposed[row]) << row;
    }
    EXPECT_EQ(Attachments().topLevelItem(0)->text(0), "../../.bashrc");  // the list shows the name as sent
}

TEST_F(MailMessageFrameTest, SavingAnItemWhoseMessageWasRefilledReportsAnErrorAndWritesNothing)
{
    ErrorCatcher errors;
    test::TScriptedModalUi ui;
    Show("alternative-plain-html-and-attachments.eml");
    // The row remembers the part index of the first message. After the refill that index leads
    // into the second, so going by the index alone would store the wrong bytes under the old name.
    SelectAttachment("report.pdf");
    Read("hostile-attachment-names.eml");  // the object now holds another message, index 3 among its attachments
    // Both dialogs have a usable answer ready, so the empty folder below proves that the frame
    // refused and not that a dialog was cancelled.
    ui.SaveFileAnswers = {Dir.File("x")};
    ui.FolderAnswers = {Dir.Path()};
    Trigger("actnSaveAttachment");
    Trigger("actnSaveAllAttachments");
    // Two entries, one for each action: both report the error, and the first failure does not keep
    // the second action from running.
    EXPECT_EQ(errors.Errors, (std::vector<std::string>{"Error saving attachment.", "Error saving attachment."}));
    EXPECT_TRUE(FolderEntries(Dir.Path()).empty());
    EXPECT_TRUE(ui.CallsOf(Kind::MessageBox).empty());
}

// --- Save All --------------------------------------------------------------------

TEST_F(MailMessageFrameTest, SaveAllWritesSafeNamesOnlyInsideTheChosenFolder)
{
    test::TScriptedModalUi ui;
    Show("hostile-attachment-names.eml");
    // The chosen folder lies two levels down, so "../../.bashrc" would land in Dir itself;
    // it is saved as "_bashrc": no hidden file (say .profile in the home folder) is ever made.
    const std::string folder = Dir.File("a/b");
    fs::create_directories(folder);
    ui.FolderAnswers = {folder};
    // Asked before the action, because a save changes the folder the next dialog starts in.
    const std::string start = SaveDialogFolder();  // the download folder (or home) until a save went elsewhere
    Trigger("actnSaveAllAttachments");

    EXPECT_EQ(ui.Calls[0].Kind, Kind::BrowseFolder);
    EXPECT_EQ(ui.Calls[0].Text, "Save attachments folder");
    EXPECT_EQ(ui.Calls[0].Value, start);
    // These two checks look above the chosen folder: a name with "../" that was followed would
    // have left a file in one of them.
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"a"});
    EXPECT_EQ(FolderEntries(Dir.File("a")), std::vector<std::string>{"b"});
    const std::string longName = std::string(196, 'A') + ".txt";
    // Sorted by byte value: capitals come before "_", that before small letters, and the blank in
    // "notes (2).txt" before the dot in "notes.txt".
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{longName, "_bashrc", "notes (2).txt", "notes.txt", "part4.bin", "passwd"}));
    EXPECT_EQ(test::ReadFileText(folder + "/_bashrc"), "content 0\n");
    EXPECT_EQ(test::ReadFileText(folder + "/part4.bin"), "content 2\n");
    // The contents tell the twins apart: the earlier attachment keeps the name and the later one
    // gets the number.
    EXPECT_EQ(test::ReadFileText(folder + "/notes.txt"), "content 4\n");
    EXPECT_EQ(test::ReadFileText(folder + "/notes (2).txt"), "content 5\n");
    ASSERT_EQ(ui.Calls.size(), 2u);  // no question: nothing existed
    // The two "notes.txt" are both kept: the box says under which name the second went.
    EXPECT_EQ(ui.Calls[1].Text, "File attachments save to " + folder +
                                    "\n\n6 files saved.\n\nSaved under another name, since a file of its name was "
                                    "there:\nnotes.txt as notes (2).txt");
    EXPECT_EQ(ui.Calls[1].Flags, mb::IconInformation);
}

TEST_F(MailMessageFrameTest, SaveAllAsksBeforeReplacingAnExistingFile)
{
    // Attachment 1 of the six is "passwd", which the folder already holds. The columns thus
    // describe the file in question itself and the attachments that come after it.
    const struct {
        const char* name;
        int answer;
        const char* passwd;   // content of "passwd" afterwards
        bool numberedCopy;    // "passwd (2)" written
        bool laterOnesSaved;  // attachments after it saved
        bool successMessage;
    } rows[] = {
        {"Yes replaces", id::Yes, "content 1\n", false, true, true},
        {"No saves under a numbered name", id::No, "mine", true, true, true},
        {"Cancel stops", id::Cancel, "mine", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, so files saved in one row do not raise further questions
        // in the next.
        test::TempDir folder;
        WriteFile(folder.File("passwd"), "mine");
        test::TScriptedModalUi ui;
        Show("hostile-attachment-names.eml");
        ui.FolderAnswers = {folder.Path()};
        // A single answer is enough: only "passwd" is there beforehand, and the second "notes.txt"
        // is numbered without a question.
        ui.MessageBoxAnswers = {row.answer};
        Trigger("actnSaveAllAttachments");

        EXPECT_EQ(test::ReadFileText(folder.File("passwd")), row.passwd);
        EXPECT_EQ(fs::exists(folder.File("passwd (2)")), row.numberedCopy);
        if (row.numberedCopy) {
            EXPECT_EQ(test::ReadFileText(folder.File("passwd (2)")), "content 1\n");
        }
        EXPECT_TRUE(fs::exists(folder.File("_bashrc")));  // saved before the question
        // "notes.txt" comes after "passwd" in the list, so it shows whether saving went on. Cancel
        // ends the run but keeps what was already written.
        EXPECT_EQ(fs::exists(folder.File("notes.txt")), row.laterOnesSaved);
        const auto boxes = ui.CallsOf(Kind::MessageBox);
        // Cancel leaves only the question; with the other answers the summary follows as a second
        // box.
        ASSERT_EQ(boxes.size(), row.successMessage ? 2u : 1u);
        EXPECT_EQ(boxes[0].Flags, mb::YesNoCancel | mb::IconWarning | mb::DefButton2);
        // The question already names the file that No would create, so the user knows what each
        // button does.
        EXPECT_NE(boxes[0].Text.find(folder.File("passwd (2)")), std::string::npos);
        // No half-written file with ".part" in its name may remain, whichever button was pressed.
        for (const auto& name : FolderEntries(folder.Path())) EXPECT_EQ(name.find(".part"), std::string::npos);
    }
}

TEST_F(MailMessageFrameTest, SaveAllCancelledOrIntoAFolderEndingWithASlash)
{
    test::TScriptedModalUi ui;
    Show("alternative-plain-html-and-attachments.eml");
    ui.FolderAnswers = {std::nullopt};
    Trigger("actnSaveAllAttachments");
    // Cancelling the folder dialog ends the action: one call is recorded and no box follows.
    EXPECT_EQ(ui.Calls.size(), 1u);
    EXPECT_TRUE(FolderEntries(Dir.Path()).empty());

    // The slash at the end must not disturb the file names, and the summary repeats the folder
    // just as it was chosen.
    ui.FolderAnswers = {Dir.Path() + "/"};
    Trigger("actnSaveAllAttachments");
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"logo.png", "report.pdf"}));
    EXPECT_EQ(ui.Calls.back().Text, "File attachments save to " + Dir.Path() + "/\n\n2 files saved.");
}

// Qt's real message boxes; only the file and folder dialogs answer from a script.
class TRealMessageBoxes : public TQtModalUi {
public:
    // One entry is used up by each file dialog, so a test has to supply as many as it opens.
    std::deque<std::string> Files;
    std::string Folder;

    using TQtModalUi::SaveFile;
    // Declaring this override would hide the base class's other SaveFile functions; the using line
    // above keeps them callable.
    bool SaveFile(const TSaveFileRequest&, std::string& fileName, int& filterIndex) override
    {
        filterIndex = 0;
        fileName = Files.front();
        Files.pop_front();
        return true;
    }
    bool BrowseFolder(const std::string&, const std::string&, std::string& folder) override
    {
        folder = Folder;
        return true;
    }

private:
    // Passes this object on as the one that answers the dialogs for as long as it lives. It comes
    // after the answers in the class and is therefore destroyed before them.
    TModalUiOverride FOverride{*this};
};

// An attachment's name is the sender's text: the success messages and both replace questions
// show it as it stands, never drawn as HTML (a label showing HTML also loads local images).
TEST_F(MailMessageFrameTest, MessageBoxesShowAttachmentNamesAsPlainText)
{
    const std::string name = "<img src=x.png><i>report.pdf";
    const std::string path = Dir.File(name);
    // Checks the test's own premise. If Qt did not take this text for HTML, a label left to choose
    // its format would show it plainly too, and the checks below would prove nothing.
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString("Attachment saved to file " + path)));
    TRealMessageBoxes ui;
    ui.Files = {path, path};
    ui.Folder = Dir.Path();
    Show("markup-in-attachment-name.eml");
    SelectAttachment(QString::fromStdString(name));

    std::vector<QString> texts;
    test::TModalWatcher watcher([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        // The name Qt itself gives the label inside a message box, so this lookup depends on Qt
        // and not on the program.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << box->text().toStdString();
        EXPECT_EQ(label->text(), box->text());
        texts.push_back(box->text());
        // Only the replace questions have a Yes button; the other boxes are just recorded.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();  // replace
    });
    Trigger("actnSaveAttachment");      // a new file
    Trigger("actnSaveAttachment");      // the same file again: replaced after the question
    Trigger("actnSaveAllAttachments");  // into the same folder: replaced after the question

    // The first save gives one box, the second a question and a confirmation, and Save All a
    // question and a summary: five together.
    ASSERT_EQ(texts.size(), 5u);
    const QString shown = QString::fromStdString(path);
    EXPECT_EQ(texts[0], "Attachment saved to file " + shown);
    EXPECT_TRUE(texts[1].startsWith(shown + " already exists.")) << texts[1].toStdString();
    EXPECT_EQ(texts[2], "Attachment saved to file " + shown);
    EXPECT_TRUE(texts[3].startsWith(shown + " already exists.")) << texts[3].toStdString();
    EXPECT_EQ(texts[4], QString::fromStdString("File attachments save to " + Dir.Path() + "\n\n1 file saved."));
    // One file remains after three saves, so each later one replaced it instead of adding a
    // numbered copy.
    EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{name});
}

// The page's buttons run Save and Save All; every save dialog starts where the last save
// went (remembered in the preferences file), and Save All names what it renamed.
TEST_F(MailMessageFrameTest, SaveButtonsStartInTheLastFolderUsedAndSaveAllSaysWhatItRenamed)
{
    test::TScriptedModalUi ui;
    Show("alternative-plain-html-and-attachments.eml");
    // The two buttons belong to this page, so it is brought to the front before they are clicked.
    Pages().setCurrentIndex(TMailMessageFrame::pgAttachments);
    auto& save = *Find<QPushButton>("btnSaveAttachment");
    auto& saveAll = *Find<QPushButton>("btnSaveAllAttachments");
    EXPECT_FALSE(save.isEnabled());  // nothing selected
    EXPECT_TRUE(saveAll.isEnabled());
    SelectAttachment("report.pdf");
    ASSERT_TRUE(save.isEnabled());
    // Read before the first save, since that save moves the starting folder to Dir.
    const std::string downloads = SaveDialogFolder();  // nothing saved yet: the download folder (or home)
    EXPECT_FALSE(downloads.empty());
    ui.SaveFileAnswers = {Dir.File("report.pdf")};
    QTest::mouseClick(&save, Qt::LeftButton);
    ASSERT_EQ(ui.CallsOf(Kind::SaveFile).size(), 1u);
    EXPECT_EQ(ui.CallsOf(Kind::SaveFile)[0].Request.Folder, downloads);
    EXPECT_EQ(ui.CallsOf(Kind::SaveFile)[0].Value, "report.pdf");

    // Save All starts in that folder; report.pdf is there, so No saves it under a new name.
    ui.FolderAnswers = {Dir.Path()};
    // One answer suffices: logo.png is not in the folder yet, so the only question is about
    // report.pdf.
    ui.MessageBoxAnswers = {id::No};
    QTest::mouseClick(&saveAll, Qt::LeftButton);
    ASSERT_EQ(ui.CallsOf(Kind::BrowseFolder).size(), 1u);
    EXPECT_EQ(ui.CallsOf(Kind::BrowseFolder)[0].Value, Dir.Path());
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"logo.png", "report (2).pdf", "report.pdf"}));
    EXPECT_EQ(ui.Calls.back().Text, "File attachments save to " + Dir.Path() +
                                        "\n\n2 files saved.\n\nSaved under another name, since a file of its "
                                        "name was there:\nreport.pdf as report (2).pdf");

    // The folder outlives the window: the next run's dialogs start there too.
    const std::string other = Dir.File("other");
    fs::create_directories(other);
    // New preferences on the same file stand in for a restart, so the folder expected below must
    // have been written to that file.
    Start();
    Show("alternative-plain-html-and-attachments.eml");
    SelectAttachment("logo.png");
    ui.SaveFileAnswers = {other + "/logo.png"};
    Trigger("actnSaveAttachment");
    // The dialog still starts in Dir, because the folder is changed by the save and not by opening
    // the dialog. The save into "other" then moves it, which the following Save All shows even
    // though it is cancelled.
    EXPECT_EQ(ui.CallsOf(Kind::SaveFile).back().Request.Folder, Dir.Path());
    ui.FolderAnswers = {std::nullopt};
    Trigger("actnSaveAllAttachments");
    EXPECT_EQ(ui.CallsOf(Kind::BrowseFolder).back().Value, other);
}

// A double-click hands a copy of the attachment, in a folder only this user can enter, to
// the desktop's program; a program or script (by its name, or by its first bytes behind a
// harmless name) is never opened: the user is told, and may save it.
TEST_F(MailMessageFrameTest, DoubleClickOpensAPrivateCopyButNeverAProgram)
{
    test::TScriptedModalUi ui;
    Show("program-attachments.eml");
    // Emits the list's signal directly instead of sending mouse events, so it does not matter
    // where the row is drawn.
    const auto doubleClick = [&](const QString& caption) {
        SelectAttachment(caption);
        emit Attachments().itemDoubleClicked(Attachments().currentItem(), 0);
    };

    doubleClick("minutes.txt");
    ASSERT_EQ(ui.OpenedFiles.size(), 1u);
    const fs::path copy = ui.OpenedFiles[0];
    EXPECT_EQ(copy.filename(), "minutes.txt");
    EXPECT_EQ(test::ReadFileText(copy.string()), "Minutes of the meeting.\n");
    // Masked to the permission bits, the copy is readable and writable by its owner alone, and the
    // folder check below it allows nobody else to enter.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(ui.CallsOf(Kind::MessageBox).empty());
    // Opened again: a copy of its own; with no program for it, the user is told.
    ui.OpenFileAnswer = false;
    doubleClick("minutes.txt");
    // The attempt is recorded even though the answer was that no program exists, so a second entry
    // is expected along with the box.
    ASSERT_EQ(ui.OpenedFiles.size(), 2u);
    // The first copy may still be open in a program, so it is left alone and the next one gets a
    // number.
    EXPECT_EQ(fs::path(ui.OpenedFiles[1]).filename(), "minutes (2).txt");
    ASSERT_EQ(ui.CallsOf(Kind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(Kind::MessageBox)[0].Text,
              "No program to open minutes.txt was found. Save it, then open it yourself.");

    const struct {
        const char* name;
        const char* caption;
        int answer;
        bool saveDialog;
    } programs[] = {
        {"a program by its name, not saved", "setup.exe", id::No, false},
        {"a script behind a harmless name, saved", "notes.txt", id::Yes, true},
    };
    for (const auto& row : programs) {
        SCOPED_TRACE(row.name);
        ui.Calls.clear();
        ui.MessageBoxAnswers = {row.answer};
        // A file name is ready in both rows. When the user says No it stays unused, so a missing
        // file shows that the save was not even started.
        ui.SaveFileAnswers = {Dir.File(row.caption)};
        doubleClick(row.caption);
        // The two entries come from minutes.txt; the number must not grow for either row.
        EXPECT_EQ(ui.OpenedFiles.size(), 2u);  // nothing more opened
        ASSERT_FALSE(ui.Calls.empty());
        EXPECT_EQ(ui.Calls[0].Text, std::string(row.caption) +
                                        " is a program or script, and Letterwell never opens or runs one: opening it "
                                        "could harm this computer.\n\nDo you want to save it instead?");
        EXPECT_EQ(ui.Calls[0].Flags, mb::YesNo | mb::IconWarning | mb::DefButton2);
        // Yes leads on to the normal save dialog, No ends the matter there.
        EXPECT_EQ(ui.CallsOf(Kind::SaveFile).size(), row.saveDialog ? 1u : 0u);
        EXPECT_EQ(fs::exists(Dir.File(row.caption)), row.saveDialog);
    }
}

TEST_F(MailMessageFrameTest, SaveAllStopsAtTheFirstFailingCopy)
{
    ErrorCatcher errors;
    test::TScriptedModalUi ui;
    Show("hostile-attachment-names.eml");
    ::unlink(StoredPathOf(3).c_str());  // the third attachment's file vanishes after the display
    ui.FolderAnswers = {Dir.Path()};
    Trigger("actnSaveAllAttachments");
    EXPECT_EQ(errors.Errors, std::vector<std::string>{"Error saving attachment."});
    // The first two attachments were copied before the failure and are kept. The third fails and
    // the ones after it are not tried, so no "notes.txt" appears.
    EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"_bashrc", "passwd"}));
    // The error takes the place of the summary, which would otherwise claim a finished job.
    EXPECT_TRUE(ui.CallsOf(Kind::MessageBox).empty());
}

// --- HTML is inert -----------------------------------------------------------------

// Receives the links the frame hands to the system browser.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    LinkCatcher()
    {
        // Qt finds the slot by its name at run time, which is why the class needs Q_OBJECT and the
        // moc file included at the end. The "file" scheme is caught too, so a local link handed
        // over by mistake would be recorded and not opened.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~LinkCatcher() override
    {
        // The handlers are registered for the whole application and would otherwise point to a
        // destroyed object.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList Opened;

public slots:
    void Open(const QUrl& url) { Opened << url.toString(); }
};

TEST_F(MailMessageFrameTest, HtmlImagesComeOnlyFromTheMessageAndLinksOpenOnlyOnClick)
{
    LinkCatcher links;
    Show("alternative-plain-html-and-attachments.eml");
    // The test asks the browser for resources itself, so it sees the answer for addresses that do
    // not occur in the sample.
    auto* browser = Find<TLwHtmlBrowser>("wbrwsrHTML");
    const QImage logo =
        browser->loadResource(QTextDocument::ImageResource, QUrl("cid:logo@example.com")).value<QImage>();
    // The size and the red pixel prove that the picture came from the message and is not the 16 by
    // 16 placeholder.
    EXPECT_EQ(logo.size(), QSize(2, 2));
    EXPECT_EQ(logo.pixelColor(0, 0), QColor(255, 0, 0));
    // One address on the network, one on the local disk and one content id the message does not
    // have: all three get the placeholder.
    for (const char* url :
         {"http://tracker.example.net/pixel.png", "file:///etc/hostname", "cid:unknown@example.com"}) {
        const QImage image = browser->loadResource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
        EXPECT_EQ(image.size(), QSize(16, 16)) << url;  // the placeholder
    }
    EXPECT_TRUE(links.Opened.isEmpty());  // showing opened nothing

    emit browser->anchorClicked(QUrl("https://example.com/offer"));
    emit browser->anchorClicked(QUrl("file:///etc/passwd"));
    // Both links were clicked, but only the web link is passed on; the one to a local file is
    // dropped.
    EXPECT_EQ(links.Opened, QStringList{"https://example.com/offer"});
}

// --- DEBUG mode ------------------------------------------------------------------

TEST_F(MailMessageFrameTest, DebuggingPageOnlyInDebugMode)
{
    EXPECT_FALSE(Pages().isTabVisible(TMailMessageFrame::pgDebugging));
    EXPECT_EQ(Attachments().columnCount(), 2);

    TMailMessageFrame debugFrame;
    // Has to come before InitDisplay, where the frame reads the switch. The frame was created
    // while debugging was still off, and that must make no difference.
    Start(true);
    debugFrame.InitDisplay();
    auto& pages = *debugFrame.findChild<QTabWidget*>("pgcntrlMain");
    EXPECT_TRUE(pages.isTabVisible(TMailMessageFrame::pgDebugging));
    EXPECT_EQ(pages.tabText(TMailMessageFrame::pgDebugging), "Debugging");
    auto& list = *debugFrame.findChild<QTreeWidget*>("lstvwAttachments");
    EXPECT_EQ(list.columnCount(), 3);
    Read("alternative-plain-html-and-attachments.eml");
    debugFrame.DisplayMessage(Message);
    // The third column exists only in this mode and shows where the attachment's file is kept.
    EXPECT_EQ(list.topLevelItem(1)->text(2).toStdString(), StoredPathOf(4));
    // The fixture's TearDown clears only its own frame, so this one has to delete its files here.
    debugFrame.ClearDisplay();
}

TEST_F(MailMessageFrameTest, DebuggingPageShowsHeadersInStylesAndThePartList)
{
    Start(true);
    Show("alternative-plain-html-and-attachments.eml");
    auto* headers = Find<QTextEdit>("rchedtHeaders");
    const QString text = headers->toPlainText();
    EXPECT_TRUE(text.startsWith("Headers: \nFrom: \"Tom & Jerry\" <tj@example.com>\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n\nExtra Headers: \n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nBody: \n")) << text.toStdString();
    // After the text is filled in, the cursor must be back at the start with nothing selected, so
    // the page opens at its top.
    EXPECT_EQ(headers->textCursor().position(), 0);
    EXPECT_FALSE(headers->textCursor().hasSelection());

    // A heading is bold at 10 points, a header line plain at 8.
    const auto formatAt = [&](const QString& piece) {
        // A cursor reports the format of the character before it. The position is therefore one
        // past the start of the piece: for "Headers: " at index 0 the cursor stands at 1 and
        // describes the "H".
        QTextCursor cursor(headers->document());
        cursor.setPosition(static_cast<int>(text.indexOf(piece)) + 1);
        return cursor.charFormat();
    };
    for (const char* heading : {"Headers: ", "Extra Headers: ", "Body: "}) {
        const QTextCharFormat f = formatAt(heading);
        EXPECT_EQ(f.fontWeight(), QFont::Bold) << heading;
        EXPECT_EQ(f.fontPointSize(), 10) << heading;
    }
    const QTextCharFormat line = formatAt("Subject: Fish");
    EXPECT_EQ(line.fontWeight(), QFont::Normal);
    EXPECT_EQ(line.fontPointSize(), 8);

    auto* parts = Find<QListWidget>("lstbxMsgParts");
    // All parts are listed here, containers and texts included, unlike in the attachment list;
    // rows and part indexes therefore agree.
    ASSERT_EQ(parts->count(), 5);  // the multipart/alternative container is part 0
    EXPECT_EQ(parts->item(1)->text(),
              "1: ContentType: \"text/plain; charset=iso-8859-1\" ContentTransfer: \"quoted-printable\" "
              "IsEncoded: \"False\"");
    EXPECT_EQ(parts->item(4)->data(Qt::UserRole).toInt(), 4);

    auto* part = Find<QPlainTextEdit>("mMsgPart");
    // Selecting a row fills the box below the list: the decoded text for a text part, a one-line
    // description for an attachment.
    parts->setCurrentRow(1);
    EXPECT_EQ(part->toPlainText(), QString::fromUtf8("Plain f\u00fcr you."));
    parts->setCurrentRow(4);
    EXPECT_EQ(part->toPlainText().toStdString(),
              "Attachment - Filename: report.pdf Boundary: mixed ContentType: application/pdf; name=\"report.pdf\" "
              "ContentTransfer: base64 ContentDisposition: attachment; filename=\"report.pdf\"");

    Frame.ClearDisplay();
    EXPECT_EQ(headers->toPlainText(), "");
    EXPECT_EQ(parts->count(), 0);
    EXPECT_EQ(part->toPlainText(), "");
}

// --- Address lists ---------------------------------------------------------------

TEST_F(MailMessageFrameTest, DoubleClickOnAnAddressLineListsItsAddresses)
{
    // The dialog is gone when its double-click returns, so its title and rows are copied while it
    // is open and compared afterwards.
    struct Seen {
        QString title;
        std::vector<std::pair<QString, QString>> rows;
    };
    std::vector<Seen> seen;
    test::TModalWatcher watcher([&](QDialog* dialog) {
        Seen s{dialog->windowTitle(), {}};
        auto* grid = dialog->findChild<QTableWidget*>("vlstdtrAddresses");
        for (int r = 0; r < grid->rowCount(); ++r)
            s.rows.emplace_back(grid->item(r, 0)->text(), grid->item(r, 1)->text());
        seen.push_back(std::move(s));
    });
    Show("alternative-plain-html-and-attachments.eml");
    // Real mouse events this time, so the labels' own handling of the double-click is tested too.
    QTest::mouseDClick(Find<QLabel>("lblTo"), Qt::LeftButton);
    QTest::mouseDClick(Find<QLabel>("lblCC"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "E-Mail Address List (To)");
    EXPECT_EQ(seen[0].rows,
              (std::vector<std::pair<QString, QString>>{
                  {"Ann", "ann@example.org"}, {"", "bob@example.org"}, {"Carol C.", "carol@example.org"}}));
    EXPECT_EQ(seen[1].title, "E-Mail Address List (CC)");
    EXPECT_EQ(seen[1].rows, (std::vector<std::pair<QString, QString>>{{"a=b", "ab@example.org"}}));

    Show("no-content-type.eml");  // From without a name, no CC line
    QTest::mouseDClick(Find<QLabel>("lblFrom"), Qt::LeftButton);
    QTest::mouseDClick(Find<QLabel>("lblCC"), Qt::LeftButton);
    // Three and not four: the message has no CC line, so the double-click on it opens no dialog.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].title, "E-Mail Address List (From)");
    EXPECT_EQ(seen[2].rows, (std::vector<std::pair<QString, QString>>{{"", "solo@example.com"}}));
}

TEST_F(MailMessageFrameTest, ASenderPosingAsAnotherShowsItsRealAddressEverywhere)
{
    std::vector<std::vector<std::pair<QString, QString>>> seen;
    test::TModalWatcher watcher([&](QDialog* dialog) {
        auto* grid = dialog->findChild<QTableWidget*>("vlstdtrAddresses");
        std::vector<std::pair<QString, QString>> rows;
        for (int r = 0; r < grid->rowCount(); ++r)
            rows.emplace_back(grid->item(r, 0)->text(), grid->item(r, 1)->text());
        seen.push_back(std::move(rows));
    });
    Show("spoofed-sender.eml");
    EXPECT_EQ(Label("lblFrom"), "evil@x.test (\"PayPal <service@paypal.com> Bcc: x\")");
    // The look-alike domain keeps its encoded form and brings the address to the front, while Bob,
    // whose domain decodes to a single script, is shown by name.
    EXPECT_EQ(Label("lblTo"), QString::fromUtf8("ann@xn--pypal-4ve.com (\"Ann\"); Bob"));
    EXPECT_EQ(Label("lblSubject"), "Invoice fdp.exe");
    QTest::mouseDClick(Find<QLabel>("lblFrom"), Qt::LeftButton);
    QTest::mouseDClick(Find<QLabel>("lblTo"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 2u);
    // In the dialog, name and address have a column each, so both are shown plainly without the
    // address-first form. The name is still cleaned to a single line.
    EXPECT_EQ(seen[0],
              (std::vector<std::pair<QString, QString>>{{"PayPal <service@paypal.com> Bcc: x", "evil@x.test"}}));
    EXPECT_EQ(seen[1], (std::vector<std::pair<QString, QString>>{{"Ann", "ann@xn--pypal-4ve.com"},
                                                                 {"Bob", QString::fromUtf8("bob@m\u00fcnchen.de")}}));

    // The verdict line under the subject: shown with its text, gone with the display.
    auto* verdict = Find<QLabel>("lblVerdict");
    // Measured before the verdict appears, so the check below can show that the panel grew to make
    // room for the line.
    const int plainHeight = Find<QWidget>("pnlTop")->height();
    Frame.ShowVerdict("Suspect: The name names another sender");
    EXPECT_FALSE(verdict->isHidden());
    EXPECT_EQ(verdict->text(), "Suspect: The name names another sender");
    EXPECT_GT(Find<QWidget>("pnlTop")->minimumHeight(), plainHeight);
    // The caption beside the verdict must disappear together with the text, or an empty label
    // would remain for the next message.
    Frame.ClearDisplay();
    EXPECT_TRUE(verdict->isHidden());
    EXPECT_TRUE(Find<QLabel>("lblVerdictCaption")->isHidden());
}

// --- HTML as text, the message as received, forwarded messages ----------------------

TEST_F(MailMessageFrameTest, HtmlUnderPreventVirusesIsAReadableTextNeverTheSource)
{
    Start(false, true);
    Show("html-newsletter-only.eml");
    EXPECT_FALSE(Pages().isTabVisible(TMailMessageFrame::pgHTML));
    ASSERT_TRUE(Pages().isTabVisible(TMailMessageFrame::pgText));
    const QString text = TextPage();
    // The entity is decoded to "&", and the link's target follows its text in angle brackets, so
    // the reader sees where it leads before using it.
    EXPECT_TRUE(
        text.startsWith(QString::fromUtf8("Caf\u00e9 & more\n\nRead our offer <https://example.org/n?a=1&b=2>.\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("<3 \u20ac5 \u263a\n\n\u2022 one\n\u2022 two\n\nann@example.org")))
        << text.toStdString();
    // Neither tags nor text from scripts and styles may show through, nor an entity that was left
    // undecoded.
    for (const char* hidden : {"<p>", "<h1>", "alert", "color: red", "News", "&amp;"})
        EXPECT_FALSE(text.contains(hidden)) << hidden;
}

// The bytes a sample's server sends, as the source window shows them.
QString AsReceived(const std::string& transmission)
{
    std::string text;
    std::size_t at = 0;
    while (at < transmission.size()) {
        // Relies on every line ending with CR LF up to the closing dot or the end of the text.
        const std::size_t end = transmission.find("\r\n", at);
        std::string line = transmission.substr(at, end - at);
        at = end + 2;
        // Tested before the doubled dot is reduced. A text line consisting of one dot is sent as
        // ".." and would otherwise be taken for the end of the message.
        if (line == ".") break;
        // Undoes the dot stuffing of the transfer: a line sent as "..x" was ".x" in the message.
        if (line.starts_with("..")) line.erase(0, 1);
        text += line + "\n";
    }
    return QString::fromStdString(text);
}

TEST_F(MailMessageFrameTest, ViewSourceShowsTheMessageAsReceivedInAWindowOfItsOwn)
{
    QAction* viewSource = Find<QAction>("actnViewSource");
    EXPECT_FALSE(viewSource->isEnabled());
    Show("html-newsletter-only.eml");  // without the DEBUG switch
    ASSERT_TRUE(viewSource->isEnabled());
    viewSource->trigger();
    // The window is a child of the frame, which is how it is found here, and yet a window of its
    // own on the screen.
    auto* window = Frame.findChild<TMessageSourceForm*>("MessageSourceForm");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    // Both sides are trimmed, so blank lines at the very end make no difference; everything
    // between is compared exactly.
    EXPECT_EQ(window->SourceText()->toPlainText().trimmed(),
              AsReceived(test::ReadFixture("viewer/html-newsletter-only.eml")).trimmed());
    EXPECT_TRUE(window->SourceText()->isReadOnly());

    // The pages' pop-up menus offer it too.
    emit Find<QPlainTextEdit>("mText")->customContextMenuRequested(QPoint(5, 5));
    // The menus are children of the text page. The same action object must be in one of them, so
    // the menu entry is enabled and disabled together with the action.
    bool offered = false;
    for (QMenu* menu : Find<QPlainTextEdit>("mText")->findChildren<QMenu*>())
        offered = offered || menu->actions().contains(viewSource);
    EXPECT_TRUE(offered);

    // A header block alone has no source to show.
    Message.ResetMessage();
    test::TStreamReader top(test::ReadFixture("viewer/no-content-type.eml"));
    // Reads the headers only, as for a message whose body was not fetched.
    top.Client.ReadHeaderBlock(Message, ".");
    Frame.DisplayMessage(Message);
    EXPECT_FALSE(viewSource->isEnabled());
}

TEST_F(MailMessageFrameTest, AForwardedMessageOpensInAMessageWindowOfItsOwn)
{
    // The sample itself has no attachments; two are added to the message by hand, so it is
    // displayed only after that.
    Read("two-text-parts.eml");
    const std::string inner = Dir.File("inner.tmp");
    WriteFile(inner, "From: Inner Sender <inner@example.org>\r\nSubject: Inner subject\r\n\r\nThe inner text.\r\n");
    TLwAttachment& forwarded = Message.Parts().AddAttachment(inner);
    forwarded.SetContentType("message/rfc822");
    forwarded.SetFilename("Inner subject.eml");
    const std::string other = Dir.File("other.tmp");
    WriteFile(other, "bytes");
    Message.Parts().AddAttachment(other).SetFilename("other.bin");
    Frame.DisplayMessage(Message);

    SelectAttachment("other.bin");
    // Asks for the context menu as a right click would; by then the action must have adapted to
    // the selected row and be hidden for "other.bin".
    emit Find<QTreeWidget>("lstvwAttachments")->customContextMenuRequested(QPoint(1, 1));
    EXPECT_FALSE(Find<QAction>("actnOpenAttachedMessage")->isVisible());
    Frame.OpenAttachedMessage(1);  // not a message: nothing opens
    EXPECT_EQ(Frame.findChild<TMailMessageForm*>(), nullptr);

    SelectAttachment("Inner subject.eml");
    QTreeWidgetItem* item = Attachments().currentItem();
    // For an attached message the double-click opens the program's own window instead of handing a
    // file to the desktop.
    emit Attachments().itemDoubleClicked(item, 0);
    auto* window = Frame.findChild<TMailMessageForm*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLabel*>("lblSubject")->text(), "Inner subject");
    EXPECT_EQ(window->findChild<QLabel*>("lblFrom")->text(), "Inner Sender");
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("mText")->toPlainText(), "The inner text.");
    EXPECT_EQ(window->Frame()->Message()->Subject(), "Inner subject");
    // The window must not share the frame's message, since it would change or vanish when another
    // message is shown.
    EXPECT_NE(window->Frame()->Message(), &Message) << "the window reads its own copy";
    window->close();
    // A window that deletes itself on closing does so through a posted event. No event loop runs
    // in the test, so the event is delivered by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame.findChild<TMailMessageForm*>(), nullptr);
}

TEST_F(MailMessageFrameTest, AMessageShownInPartSaysSoAndItsCutAttachmentsCannotBeSavedOrOpened)
{
    // The message is first shown as complete, to prove that the notice starts hidden and saving is
    // possible; the notice alone then changes that.
    Show("alternative-plain-html-and-attachments.eml");
    auto* notice = Frame.findChild<QLabel*>("lblPartial");
    ASSERT_NE(notice, nullptr);
    // Asks whether the label would be visible if the frame is, so the answer does not depend on
    // the window around it.
    EXPECT_FALSE(notice->isVisibleTo(&Frame));
    auto* list = Frame.findChild<QTreeWidget*>("lstvwAttachments");
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(Frame.findChild<QAction*>("actnSaveAttachment")->isEnabled());

    Frame.ShowPartialNotice("Only the start of this message is shown (3 MB in all) & more.");
    EXPECT_TRUE(Frame.ShowsPartialMessage());
    EXPECT_TRUE(notice->isVisibleTo(&Frame));
    // The notice contains a link and is therefore HTML, so the "&" in the given text must be
    // escaped or it could be read as markup.
    EXPECT_TRUE(notice->text().contains("(3 MB in all) &amp; more.")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(">Download All</a>"));
    // The size column says so because the file on disk holds at most the start of the attachment;
    // both save actions are disabled for the same reason.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Not downloaded");
    EXPECT_FALSE(Frame.findChild<QAction*>("actnSaveAttachment")->isEnabled());
    EXPECT_FALSE(Frame.findChild<QAction*>("actnSaveAllAttachments")->isEnabled());
    int asked = 0;
    QObject::connect(&Frame, &TMailMessageFrame::DownloadAllRequested, [&asked] { ++asked; });
    // Clicking the link does not load anything itself: the frame only emits its signal, once, and
    // leaves the download to whoever is connected.
    emit notice->linkActivated(QStringLiteral("download"));
    EXPECT_EQ(asked, 1);

    Frame.ClearDisplay();
    EXPECT_FALSE(notice->isVisibleTo(&Frame));
    // The partial state belongs to the message shown, so clearing must reset it, or the next
    // complete message could not be saved.
    EXPECT_FALSE(Frame.ShowsPartialMessage());
}

}  // namespace
}  // namespace lw

#include "frameMailMessageGuiTest.moc"
