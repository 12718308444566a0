// The record of deleted messages from the main window (what a session whose QUIT the
// server confirmed removed, with full copies under the limit, and nothing else), the
// Recently Deleted window, and the preview of large messages from their start.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmLetterwellMain.h"
#include "app/frmRecentlyDeleted.h"
#include "app/untMessageList.h"
#include "net/LwDeletedRecord.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"
#include "ui/untModalUi.h"
#include "viewer/frameMailMessage.h"
#include "viewer/frmMessageSource.h"

namespace lw {
namespace {

using test::TScriptedModalUi;

// Lines end in a bare LF here; the copy test turns them into CRLF before comparing with the saved
// file. The From column is expected to show only the display name, "Offers".
constexpr const char* SpamMessage =
    "From: Offers <deals@spam.example>\n"
    "Subject: Spam offer\n"
    "Date: Mon, 14 Dec 2026 09:30:00 +0100\n"
    "\n"
    "Buy now.\n";
// Not selected for deletion in the tests that add it, so a record that also took in unselected
// messages would fail their counts.
constexpr const char* KeepMessage =
    "From: Alice Example <alice@example.org>\n"
    "Subject: Contract - keep\n"
    "\n"
    "Signed copy attached.\n";
constexpr const char* NewsletterMessage =
    "From: News <news@example.com>\n"
    "Subject: Weekly newsletter\n"
    "\n"
    "Read on.\n";

// A message of about `bytes` octets: a header and many short lines.
std::string LargeMessage(const std::string& subject, std::size_t bytes)
{
    std::string text = "From: big@example.com\nSubject: " + subject + "\n\n";
    // The size is checked before a line is added, so the text reaches at least `bytes` and
    // overshoots by less than one line. The numbering starts at 1 with the first body line, which
    // lets a test tell how far a preview reached.
    for (int line = 1; text.size() < bytes; ++line) text += "Line " + std::to_string(line) + " of the report.\n";
    return text;
}

// The defaults leave copies off. Tests set fields with designated initializers, which must follow
// the order of declaration.
struct TSettings {
    bool KeepCopies = false;
    int CopyLimitMB = 10;
    int PreviewLimitKB = TZelPreferences::DefaultPreviewLimitKB;
};

// Runs the main window against a local POP3 server, with scripted answers in place of dialogs. The
// preferences file and the record both live in a folder of the test's own. Messages have to be on
// the server before actnConnect is triggered, as the window lists what that session finds.
class RecordAndPreviewTest : public ::testing::Test {
protected:
    RecordAndPreviewTest()
    {
        const char* saved = std::getenv("XDG_DATA_HOME");
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // returned. An unset variable is remembered as an empty one and put back as such.
        FSavedDataHome = saved != nullptr ? saved : "";
        // Each test has its own record.
        ::setenv("XDG_DATA_HOME", FDir.Path().c_str(), 1);
    }
    // Runs after TearDown, so the window and the preferences are already gone when the data folder
    // changes back.
    ~RecordAndPreviewTest() override { ::setenv("XDG_DATA_HOME", FSavedDataHome.c_str(), 1); }
    void TearDown() override
    {
        // The window goes before the global preferences, the reverse of the order in which Start
        // creates them.
        FForm.reset();
        AppPreferences.reset();
    }

    // Stores the settings in the file, loads them into a fresh AppPreferences and opens the window
    // on them, without connecting. A test that calls it again must first reset FForm, or the old
    // window would still be alive while AppPreferences is replaced.
    TMainForm& Start(const TSettings& settings = {})
    {
        {
            // The writer's scope ends before AppPreferences is created on the same file, so the
            // window works with what was stored and not with the writer's state.
            TZelPreferences writer({"letterwell"}, FDir.File("letterwell.ini"));
            // The host and the user name return in RecordEntries and in the QUIT test, where they
            // help to form the path of the record; change them together.
            writer.SetAccountInfo({"Test", "127.0.0.1", "bob@example.net", "alice", "wonderland"});
            TStringList names;
            names.Add("Test");
            writer.SetAccountNames(names);
            writer.SetLastUsedAccount("Test");
            writer.SetAutoOpenMail(true);
            TLwRecordSettings record;
            record.Copies.KeepCopies = settings.KeepCopies;
            // The 64-bit factor widens the product; in a 32-bit int, 2048 MB would already
            // overflow. A limit of 1 MB gives 1048576 octets.
            record.Copies.CopyLimit = settings.CopyLimitMB * std::int64_t{1024 * 1024};
            writer.SetDeletedRecordSettings(record);
            writer.SetPreviewLimitKB(settings.PreviewLimitKB);
        }
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
        FForm = std::make_unique<TMainForm>();
        // The account is stored without a port, so the window is told the test server's port here,
        // before any connect.
        FForm->SetServerPort(FServer.Port());
        FForm->show();
        return *FForm;
    }

    template <class T>
    T* Find(const char* name) const
    {
        // Searches all descendants by Qt object name, so renaming an object in the window shows up
        // here when the test runs, not when it compiles.
        T* found = FForm->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TMessageList& List() const { return *Find<TMessageList>("lstvwMessages"); }
    QAction& Action(const char* name) const { return *Find<QAction>(name); }
    static void Settle()
    {
        // More than one round, since handling an event can queue another.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Selects the rows whose subjects contain the texts.
    void SelectBySubject(const std::vector<QString>& subjects)
    {
        // Starts from an empty selection, so rows from an earlier call do not stay selected. The
        // match is case-sensitive and accepts any part of the subject.
        List().clearSelection();
        for (int i = 0; i < List().RowsShown(); ++i)
            for (const QString& subject : subjects)
                if (List().RowAt(i).Subject.contains(subject)) List().SetSelected(List().RowAt(i).Number, true);
        // Lets the window react to the new selection, including the preview whose commands the
        // tests count.
        Settle();
    }
    // Deletes the selected rows (answering Yes) and ends the session with Disconnect.
    void DeleteAndDisconnect()
    {
        // Yes answers the question about deleting; Ok is ready for a further box.
        FUi.MessageBoxAnswers = {id::Yes, id::Ok};
        Action("actnDeleteMsg").trigger();
        Action("actnDisconnect").trigger();
        // The deletion takes effect only with QUIT, so the server has to finish the session before
        // a test looks at Removed() or the record.
        ASSERT_TRUE(FServer.WaitUntilIdle());
        Settle();
    }
    [[nodiscard]] std::vector<TLwDeletedEntry> RecordEntries() const
    {
        // Opens the record through an object of its own, so the entries are those that reached the
        // file, not those the window holds in memory.
        TLwDeletedRecord record(
            TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), "127.0.0.1", FServer.Port(), "alice"));
        return record.Entries();
    }
    TRecentlyDeletedForm& OpenRecentlyDeleted() const
    {
        Action("actnRecentlyDeleted").trigger();
        // The window is a child of the main form, so the reference returned is good only until
        // FForm is reset.
        auto* window = FForm->findChild<TRecentlyDeletedForm*>("RecentlyDeletedForm");
        EXPECT_NE(window, nullptr);
        return *window;
    }
    [[nodiscard]] static QString Cell(const TRecentlyDeletedForm& window, int row, int column)
    {
        // Reads the model the view shows, so row numbers follow the current sorting and filter.
        return window.List()->model()->index(row, column).data().toString();
    }

    // Members are destroyed in reverse order: the window, declared last, would go before the
    // server, the scripted dialogs and the folder.
    test::TempDir FDir;
    std::string FSavedDataHome;
    TScriptedModalUi FUi;
    test::TPop3TestServer FServer;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(RecordAndPreviewTest, ADeletionConfirmedByQuitIsRecordedAndShownInRecentlyDeleted)
{
    FServer.AddMessage(SpamMessage, "uid-spam");
    FServer.AddMessage(KeepMessage, "uid-keep");
    FServer.AddMessage(NewsletterMessage, "uid-news");
    Start();
    Action("actnConnect").trigger();
    SelectBySubject({"Spam offer", "Weekly newsletter"});
    DeleteAndDisconnect();
    ASSERT_EQ(FServer.Removed().size(), 2u);

    const std::vector<TLwDeletedEntry> entries = RecordEntries();
    ASSERT_EQ(entries.size(), 2u);
    for (const TLwDeletedEntry& entry : entries) {
        SCOPED_TRACE(entry.Uid);
        // Accepts either UID, as the order of the entries is not part of what is tested.
        EXPECT_TRUE(entry.Uid == "uid-spam" || entry.Uid == "uid-news");
        EXPECT_GT(entry.Size, 0);
        EXPECT_NE(entry.HeaderBlock.find("Subject: "), std::string::npos) << entry.HeaderBlock;
        EXPECT_FALSE(entry.HasCopy);  // off by default
    }

    // The window lists them from the record alone: not even a connection.
    const int commands = static_cast<int>(FServer.Commands().size());
    TRecentlyDeletedForm& window = OpenRecentlyDeleted();
    ASSERT_EQ(window.RowsShown(), 2);
    // Sorting fixes the row numbers for the checks below: "Spam offer" comes before "Weekly
    // newsletter".
    window.List()->sortByColumn(TRecentlyDeletedForm::colSubject, Qt::AscendingOrder);
    EXPECT_EQ(Cell(window, 0, TRecentlyDeletedForm::colSubject), "Spam offer");
    EXPECT_EQ(Cell(window, 0, TRecentlyDeletedForm::colFrom), "Offers");
    EXPECT_EQ(Cell(window, 1, TRecentlyDeletedForm::colSubject), "Weekly newsletter");
    // The lower-case filter has to find "Weekly newsletter", so the match must ignore case.
    window.findChild<QLineEdit*>("edtFilter")->setText("weekly");
    ASSERT_EQ(window.RowsShown(), 1);
    EXPECT_EQ(Cell(window, 0, TRecentlyDeletedForm::colFrom), "News");
    EXPECT_FALSE(window.findChild<QPushButton*>("btnSaveCopy")->isEnabled());

    // Enter opens the header block, read-only.
    window.List()->setCurrentIndex(window.List()->model()->index(0, 0));
    window.show();
    QApplication::setActiveWindow(&window);
    window.List()->setFocus();
    QTest::keyClick(window.List(), Qt::Key_Return);
    auto* header = window.findChild<TMessageSourceForm*>("DeletedHeaderForm");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->SourceText()->isReadOnly());
    EXPECT_TRUE(header->SourceText()->toPlainText().contains("Subject: Weekly newsletter"));
    // Still the count taken before the window opened: listing, filtering and showing the header
    // block sent nothing to the server.
    EXPECT_EQ(static_cast<int>(FServer.Commands().size()), commands);
}

TEST_F(RecordAndPreviewTest, NothingIsRecordedWhenQuitDoesNotConfirmOrTheMarksAreUndone)
{
    const struct {
        const char* name;
        const char* quitRule;  // "refuse", "drop", or "" with Undo Deletes
    } rows[] = {{"QUIT refused", "refuse"}, {"connection dropped at QUIT", "drop"}, {"Undo Deletes", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TPop3TestServer server;
        server.AddMessage(SpamMessage, "uid-spam");
        server.AddMessage(KeepMessage, "uid-keep");
        if (std::string(row.quitRule) == "refuse") server.On("QUIT").Reply("-ERR cannot update the mailbox");
        if (std::string(row.quitRule) == "drop") server.On("QUIT").CloseBeforeReply();
        Start();
        // Replaces the port of FServer that Start has set; each row talks to a server of its own.
        FForm->SetServerPort(server.Port());
        Action("actnConnect").trigger();
        SelectBySubject({"Spam offer"});
        FUi.MessageBoxAnswers = {id::Yes, id::Ok, id::Ok};
        Action("actnDeleteMsg").trigger();
        // Undone before the disconnect, so here QUIT succeeds and the record stays empty only
        // because no mark is left.
        if (std::string(row.quitRule).empty()) Action("actnUndoDeletes").trigger();
        Action("actnDisconnect").trigger();
        ASSERT_TRUE(server.WaitUntilIdle());
        for (int i = 0; i < 20; ++i) Settle();  // the report of unconfirmed marks
        EXPECT_TRUE(server.Removed().empty());
        TLwDeletedRecord record(
            TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), "127.0.0.1", server.Port(), "alice"));
        EXPECT_TRUE(record.Entries().empty());
        // The window must be gone before the next Start replaces AppPreferences, and before this
        // row's server goes out of scope.
        FForm.reset();
        AppPreferences.reset();
    }
}

TEST_F(RecordAndPreviewTest, AFullCopyIsKeptUnderTheLimitOnlyAndSavedAsAnEmlFile)
{
    FServer.AddMessage(SpamMessage, "uid-spam");
    // 1200 * 1024 is 1228800 octets, over the 1048576 that CopyLimitMB = 1 allows.
    FServer.AddMessage(LargeMessage("Large report", 1200 * 1024), "uid-large");
    Start({.KeepCopies = true, .CopyLimitMB = 1});
    Action("actnConnect").trigger();
    SelectBySubject({"Spam offer", "Large report"});
    // Selecting the rows may already have fetched message 1 for the preview; counting from here
    // leaves only the fetch made for the copy.
    const int previews = FServer.CountOf("RETR 1");
    DeleteAndDisconnect();
    ASSERT_EQ(FServer.Removed().size(), 2u);
    EXPECT_EQ(FServer.CountOf("RETR 1"), previews + 1);  // copied before DELE
    EXPECT_EQ(FServer.CountOf("RETR 2"), 0);             // over the limit: its header block only

    TRecentlyDeletedForm& window = OpenRecentlyDeleted();
    ASSERT_EQ(window.RowsShown(), 2);
    window.List()->sortByColumn(TRecentlyDeletedForm::colSubject, Qt::AscendingOrder);
    EXPECT_EQ(Cell(window, 0, TRecentlyDeletedForm::colCopy), "");      // Large report
    EXPECT_EQ(Cell(window, 1, TRecentlyDeletedForm::colCopy), "Kept");  // Spam offer
    auto* save = window.findChild<QPushButton*>("btnSaveCopy");
    window.List()->setCurrentIndex(window.List()->model()->index(0, 0));
    EXPECT_FALSE(save->isEnabled());
    window.List()->setCurrentIndex(window.List()->model()->index(1, 0));
    ASSERT_TRUE(save->isEnabled());
    const std::string file = FDir.File("spam.eml");
    // Queued before the click, because the save dialog is answered while click() runs.
    FUi.SaveFileAnswers.push_back(file);
    save->click();
    const auto dialogs = FUi.CallsOf(TScriptedModalUi::TKind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Value, "Spam offer.eml");
    std::string served = SpamMessage;
    // Stepping by 2 passes the inserted CRLF. In "a\nb" the LF at 1 becomes CRLF and the search
    // resumes at 3; resuming at 2 would find the same LF again and never end.
    for (std::size_t at = 0; (at = served.find('\n', at)) != std::string::npos; at += 2) served.replace(at, 1, "\r\n");
    EXPECT_EQ(test::ReadFileText(file), served);
}

TEST_F(RecordAndPreviewTest, ALargeRowIsPreviewedFromItsStartAndDownloadAllFetchesIt)
{
    // Makes the large message number 2 and gives the test another row to move to and back from.
    FServer.AddMessage(SpamMessage);
    FServer.AddMessage(LargeMessage("Quarterly figures", 600 * 1024));
    Start();
    Action("actnConnect").trigger();
    SelectBySubject({"Quarterly figures"});  // the keyboard landing on it
    EXPECT_EQ(FServer.CountOf("TOP 2 200"), 1);
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    auto* notice = Find<QLabel>("lblPartial");
    ASSERT_TRUE(notice->isVisibleTo(FForm.get()));
    EXPECT_TRUE(notice->text().contains("Only the start of this message is shown (")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains("KB in all). <a")) << notice->text().toStdString();
    const QString text = Find<QPlainTextEdit>("mText")->toPlainText();
    EXPECT_TRUE(text.contains("Line 1 of the report.")) << text.left(200).toStdString();
    EXPECT_FALSE(text.contains("Line 201 of the report."));

    // Emits the signal a click on the label's link would send, without having to hit the link with
    // the mouse.
    emit notice->linkActivated(QStringLiteral("download"));
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR 2"), 1);
    EXPECT_FALSE(notice->isVisibleTo(FForm.get()));
    EXPECT_TRUE(Find<QPlainTextEdit>("mText")->toPlainText().contains("Line 201 of the report."));

    // View Source of a preview of the start downloads it whole first.
    SelectBySubject({"Spam offer"});
    SelectBySubject({"Quarterly figures"});
    // A second TOP shows that the text downloaded before is not reused after moving to another row
    // and back.
    EXPECT_EQ(FServer.CountOf("TOP 2 200"), 2);
    // Brings the enabled states up to date with the selection; trigger() on a disabled action does
    // nothing.
    FForm->ActionListUpdate();
    ASSERT_TRUE(Action("actnViewSource").isEnabled());
    Action("actnViewSource").trigger();
    EXPECT_EQ(FServer.CountOf("RETR 2"), 2);
    EXPECT_NE(FForm->findChild<TMessageSourceForm*>("MessageSourceForm"), nullptr);
}

TEST_F(RecordAndPreviewTest, APreviewCutInsideAnAttachmentShowsNoErrorAndSaveDownloadsAllOfIt)
{
    FServer.AddMessage(test::ReadFixture("samples/multipart-attachment-300-lines.eml"));
    // A limit of 1 KB makes this message count as large, so it is fetched with TOP and ends inside
    // its attachment.
    Start({.PreviewLimitKB = 1});
    Action("actnConnect").trigger();
    SelectBySubject({"Site survey"});
    EXPECT_EQ(FServer.CountOf("TOP 1 200"), 1);
    EXPECT_TRUE(FUi.CallsOf(TScriptedModalUi::TKind::MessageBox).empty());
    EXPECT_TRUE(Find<QPlainTextEdit>("mText")->toPlainText().contains("The scans of the site are attached."));
    auto* attachments = Find<QTreeWidget>("lstvwAttachments");
    ASSERT_EQ(attachments->topLevelItemCount(), 1);
    EXPECT_EQ(attachments->topLevelItem(0)->text(1), "Not downloaded");

    const std::string file = FDir.File("survey.eml");
    FUi.SaveFileAnswers.push_back(file);
    FUi.SaveFileFilterAnswers.push_back(1);  // "Original message (*.eml)"
    Action("actnSaveMsg").trigger();
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
    // The message was not deleted, so the server still holds it; saving just the previewed part
    // would give a smaller file.
    EXPECT_EQ(test::ReadFileText(file).size(), FServer.Remaining().front().Size);
}

}  // namespace
}  // namespace lw
