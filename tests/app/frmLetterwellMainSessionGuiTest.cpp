// The main window against the scriptable POP3 server: connect and list, preview,
// open, delete, save, the error boxes, and one network operation at a time.
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "ui/untUtilities.h"
#include "rtl/LwException.h"
#include "prefs/cboZelPreferences.h"
#include "prefs/frmPreferences.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwModalWatcher.h"
#include "support/gui/LwScriptedModalUi.h"
#include "viewer/frameMailMessage.h"
#include "viewer/frmMailMessage.h"
#include "viewer/frmMessageSource.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TScriptedModalUi;

constexpr const char* LunchMessage =
    "From: Alice Example <alice@example.org>\n"
    "To: Bob <bob@example.net>\n"
    "Subject: Lunch on Friday\n"
    "Date: Mon, 14 Dec 2026 09:30:00 +0100\n"
    "\n"
    "Lunch on Friday at noon?\n";
constexpr const char* BareAddressMessage =
    "From: big@example.com\n"
    "Subject: Only an address\n"
    "\n"
    "short\n";
constexpr const char* ReportMessage =
    "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>\n"
    "Subject: =?UTF-8?B?UmVwb3J0IGbDvHIgRGV6ZW1iZXI=?=\n"
    "Date: Tue, 15 Dec 2026 08:00:00 +0000\n"
    "\n"
    "The report is below.\n";

constexpr const char* AttachmentsMessage =
    "From: Site Office <survey@builders.example>\n"
    "Subject: Two attachments\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "--b1\n"
    "Content-Type: text/plain\n"
    "\n"
    "See the files.\n"
    "--b1\n"
    "Content-Type: text/csv; name=\"rooms.csv\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"rooms.csv\"\n"
    "\n"
    "cm9vbSx3aWR0aApoYWxsLDQuMgo=\n"
    "--b1\n"
    "Content-Type: application/octet-stream; name=\"../../escape.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"../../escape.bin\"\n"
    "\n"
    "AAECAw==\n"
    "--b1--\n";

struct TSettings {
    bool AutoOpen = true;
    bool AntiFreeze = true;
    std::string Host = "127.0.0.1";
    std::string Password = "wonderland";
};

class MainFormSessionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FForm.reset();
        AppPreferences.reset();
    }

    // Writes an account "Test" for the server, opens the window on it.
    TMainForm& Start(const TSettings& settings = {}, int port = -1)
    {
        {
            TZelPreferences writer({"letterwell"}, FDir.File("letterwell.ini"));
            writer.SetAccountInfo({"Test", settings.Host, "bob@example.net", "alice", settings.Password});
            TStringList names;
            names.Add("Test");
            writer.SetAccountNames(names);
            writer.SetLastUsedAccount("Test");
            writer.SetAutoOpenMail(settings.AutoOpen);
            writer.SetUseAntiFreeze(settings.AntiFreeze);
        }
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
        FForm = std::make_unique<TMainForm>();
        FForm->SetServerPort(port >= 0 ? port : FServer.Port());
        FForm->show();
        return *FForm;
    }

    template <class T>
    T* Find(const char* name) const
    {
        T* found = FForm->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TMessageList& List() const { return *Find<TMessageList>("lstvwMessages"); }
    void SelectRow(int row) const { List().SetSelected(List().RowAt(row).Number, true); }
    [[nodiscard]] QString RowText(int row, int column) const
    {
        return List().model()->index(row, column).data().toString();
    }
    QAction& Action(const char* name) const { return *Find<QAction>(name); }
    [[nodiscard]] std::string Status() const { return Find<QLabel>("stsbrMainPanel0")->text().toStdString(); }

    void Connect() { Action("actnConnect").trigger(); }
    // Clicks row i alone, as the user would (the preview runs inside).
    void Click(int row)
    {
        ASSERT_LT(row, List().RowsShown()) << Status();
        List().clearSelection();
        SelectRow(row);
        Settle();
    }
    // Lets the queued handlers (preview, double-click) run.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    [[nodiscard]] std::vector<int> RowNumbers() const
    {
        std::vector<int> out;
        for (int i = 0; i < List().RowsShown(); ++i) out.push_back(List().RowAt(i).Number);
        return out;
    }
    // The numbers of the rows not marked for deletion.
    [[nodiscard]] std::vector<int> KeptNumbers() const
    {
        std::vector<int> out;
        for (int i = 0; i < List().RowsShown(); ++i)
            if (!List().RowAt(i).MarkedForDeletion) out.push_back(List().RowAt(i).Number);
        return out;
    }
    [[nodiscard]] std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& call : FUi.CallsOf(TScriptedModalUi::TKind::MessageBox)) out.push_back(call.Text);
        return out;
    }
    // Runs action inside the next network wait, once the listing has appended `rows` rows.
    void DuringListing(int rows, std::function<void()> action)
    {
        auto* timer = new QTimer(FForm.get());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, rows, timer, action] {
            if (List().RowsShown() < rows) return;
            timer->stop();
            action();
        });
        timer->start();
    }

    // What happens while a question about rows is open: the keep-alive, however due, sends
    // nothing; then the server drops the session, and with reconnect another client removes
    // message 1 ("uid-lunch"), a message "uid-new" arrives and the window connects again
    // (listing anew, with other numbers).
    void DropWhileAsked(test::TPop3TestServer& server, bool reconnect)
    {
        auto* keepAlive = Find<QTimer>("tmrKeepAlive");
        keepAlive->setInterval(20);
        keepAlive->start();
        QTest::qWait(150);
        EXPECT_EQ(server.CountOf("NOOP"), 0);
        FForm->POP3().DropConnection();
        if (!reconnect) return;
        ASSERT_TRUE(server.WaitUntilIdle());
        TLwPOP3 other;
        other.SetHost("127.0.0.1");
        other.SetPort(server.Port());
        other.SetUsername(server.User());
        other.SetPassword(server.Password());
        other.Connect();
        other.DeleteMessage(1);
        other.Quit();
        server.AddMessage(BareAddressMessage, "uid-new");
        FForm->ActionListUpdate();
        Connect();
    }
    [[nodiscard]] static std::vector<std::string> RemovedUids(const test::TPop3TestServer& server)
    {
        std::vector<std::string> uids;
        for (const auto& entry : server.Removed()) uids.push_back(entry.Uid);
        return uids;
    }

    test::TempDir FDir;
    TScriptedModalUi FUi;
    test::TPop3TestServer FServer;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MainFormSessionTest, ConnectListsEveryMessageByItsHeaderAlone)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(BareAddressMessage);
    FServer.AddMessage(std::string(ReportMessage) + std::string(3000, 'x') + "\n");
    Start();
    Connect();

    ASSERT_EQ(List().RowsShown(), 3);
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));
    const auto row = [&](int i, int column) { return RowText(i, column).toStdString(); };
    EXPECT_EQ(row(0, 0), "Alice Example");
    EXPECT_EQ(row(0, 1), "Lunch on Friday");
    EXPECT_FALSE(row(0, 2).empty());
    EXPECT_EQ(row(1, 0), "big@example.com");  // no display name: the bare address
    EXPECT_EQ(row(1, 2), "");                 // no Date header
    EXPECT_EQ(row(2, 0), "Jörg Müller");
    EXPECT_EQ(row(2, 1), "Report für Dezember");
    const std::vector<test::TPop3MailboxEntry> served = FServer.Remaining();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i, 3), FormatByteSize(static_cast<std::int64_t>(served[i].Size)));
    EXPECT_EQ(row(2, 3), "3 KB");
    EXPECT_EQ(Status(), "Status: Successfully retreived 3 messages");
    EXPECT_TRUE(Boxes().empty());

    // Headers only: CAPA before and after the log-in, one LIST for every size, UIDL,
    // then the TOP n 0 commands (pipelined); no RETR.
    const std::vector<std::string> commands = FServer.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "CAPA");
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 3, commands.end()),
              (std::vector<std::string>{"CAPA", "LIST", "UIDL", "TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    // Each row keeps its message number and, beside it, its UIDL id.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(List().RowAt(i).Number, i + 1);
        EXPECT_EQ(List().RowAt(i).Uid.toStdString(), served[i].Uid);
    }
    EXPECT_FALSE(Action("actnConnect").isEnabled());
    EXPECT_TRUE(Action("actnRetrieve").isEnabled());

    // Retrieve lists again from scratch.
    Action("actnRetrieve").trigger();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));
}

TEST_F(MainFormSessionTest, RefusedHeaderIsLeftOutAndAnUnparsableSenderStillGetsItsRow)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(BareAddressMessage);
    FServer.AddMessage("From: \"Unclosed <broken@@bad..example\nSubject: Broken sender\n\nbody\n");
    FServer.On("TOP 2").Reply("-ERR no such message");
    Start();
    Connect();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(RowText(1, 1), "Broken sender");
    EXPECT_EQ(RowText(1, 0), "\"Unclosed <broken@@bad..example");
    EXPECT_EQ(Status(), "Status: Successfully retreived 3 messages");
    EXPECT_EQ(FUi.Beeps, 0);
}

TEST_F(MainFormSessionTest, EmptyMailboxSaysSoAndDisconnects)
{
    Start();
    Connect();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"No messages found on server"}));
    EXPECT_EQ(FUi.Calls[0].Caption, "Letterwell");
    EXPECT_EQ(FUi.Calls[0].Flags, mb::IconInformation | mb::Ok);
    EXPECT_EQ(Status(), "Status: Disconnected");
    EXPECT_TRUE(Action("actnConnect").isEnabled());
}

TEST_F(MainFormSessionTest, SelectingARowPreviewsItAndCountsTheBytes)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start();
    Connect();
    Click(1);
    const std::string size = FormatByteSize(static_cast<std::int64_t>(FServer.Remaining()[1].Size));
    EXPECT_EQ(Status(), "Status: Message Downloaded (" + size + " of " + size + ")");
    EXPECT_EQ(FServer.CountOf("RETR 2"), 1);
    EXPECT_EQ(FForm->Message().Subject(), "Report für Dezember");
    auto* text = Find<QPlainTextEdit>("mText");
    EXPECT_EQ(text->toPlainText().trimmed(), "The report is below.");
    EXPECT_EQ(Find<QLabel>("lblSubject")->text(), "Report für Dezember");

    // A double-click with auto open on opens the previewed message in a window, without a download.
    emit List().doubleClicked(List().model()->index(1, 0));
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR"), 1);
    const auto windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->findChild<QPlainTextEdit*>("mText")->toPlainText().trimmed(), "The report is below.");
    windows[0]->close();
}

TEST_F(MainFormSessionTest, AttachmentsOfAPreviewAreSavedWithSaveAllUnderSafeNames)
{
    FServer.AddMessage(AttachmentsMessage);
    Start();
    Connect();
    Click(0);
    auto* attachments = Find<QTreeWidget>("lstvwAttachments");
    ASSERT_EQ(attachments->topLevelItemCount(), 2);
    test::TempDir target;
    FUi.FolderAnswers.push_back(target.Path());
    Find<QAction>("actnSaveAllAttachments")->trigger();
    EXPECT_EQ(test::ReadFileText(target.File("rooms.csv")), "room,width\nhall,4.2\n");
    EXPECT_EQ(test::ReadFileText(target.File("escape.bin")), std::string("\0\1\2\3", 4));
    EXPECT_EQ(Boxes().back(), "File attachments save to " + target.Path() + "\n\n2 files saved.");
}

TEST_F(MainFormSessionTest, WithoutAutoOpenASelectionDownloadsNothingAndADoubleClickDoes)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start({.AutoOpen = false});
    Connect();
    Click(0);
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    emit List().doubleClicked(List().model()->index(0, 0));
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
    EXPECT_EQ(FForm->Message().Subject(), "Lunch on Friday");
    const std::string size = FormatByteSize(static_cast<std::int64_t>(FServer.Remaining()[0].Size));
    EXPECT_EQ(Status(), "Status: Message Downloaded (" + size + " of " + size + ")");
}

TEST_F(MainFormSessionTest, DeletingOneRowAsksAboutItAndTheServerConfirmsAtDisconnect)
{
    for (int i = 0; i < 3; ++i) FServer.AddMessage(i == 1 ? BareAddressMessage : LunchMessage);
    Start({.AutoOpen = false});
    Connect();
    SelectRow(2);
    FUi.MessageBoxAnswers = {id::No};
    Action("actnDeleteMsg").trigger();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));  // answered No

    FUi.MessageBoxAnswers = {id::Yes};
    Action("actnDeleteMsg").trigger();
    const auto boxes = FUi.CallsOf(TScriptedModalUi::TKind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Text,
              "Are you sure you want to delete this message?\r\n\r\nFrom: Alice Example\r\nSubject: Lunch on Friday");
    EXPECT_EQ(boxes[1].Caption, "Letterwell");
    EXPECT_EQ(boxes[1].Flags, mb::IconQuestion | mb::YesNo);
    EXPECT_EQ(FServer.CountOf("DELE"), 1);
    EXPECT_EQ(FServer.CountOf("DELE 3"), 1);
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));  // the row stays, marked
    EXPECT_EQ(KeptNumbers(), (std::vector<int>{1, 2}));

    // The deletion takes effect at QUIT, whose reply the window reads: the status says so.
    Action("actnDisconnect").trigger();
    EXPECT_EQ(Status(), "Status: Disconnected; the server removed 1 message");
    EXPECT_EQ(FUi.CallsOf(TScriptedModalUi::TKind::MessageBox).size(), 2u);
    ASSERT_TRUE(FServer.WaitUntilIdle());
    ASSERT_EQ(FServer.Removed().size(), 1u);
    EXPECT_EQ(FServer.Removed()[0].Number, 3);
}

// A deleted row stays, struck through, until the session ends: the preview moves on to
// the next row kept, a marked row is neither downloaded nor deleted again, and the
// status bar counts the marks. Undo Deletes (its link in the status bar) sends RSET and
// takes every mark back, so QUIT removes nothing.
TEST_F(MainFormSessionTest, DeletedRowsStayStruckThroughUntilUndoSendsRset)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(BareAddressMessage);
    FServer.AddMessage(ReportMessage);
    Start();
    Connect();
    auto& frame = *Find<TMailMessageFrame>("MailMessageFrame1");
    auto& marks = *Find<QLabel>("stsbrMarks");
    Click(0);
    EXPECT_TRUE(frame.ShowHint());
    EXPECT_FALSE(Action("actnUndoDeletes").isEnabled());  // nothing to undo
    EXPECT_EQ(Action("actnUndoDeletes").shortcut(), QKeySequence(QKeySequence::Undo));

    Action("actnDeleteMsg").trigger();  // answered Yes
    Settle();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(KeptNumbers(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(List().model()->index(0, 1).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_FALSE(List().model()->index(1, 1).data(Qt::FontRole).value<QFont>().strikeOut());
    // The preview went on to the next row, and the status still says what was marked.
    EXPECT_EQ(FServer.CountOf("RETR 2"), 1);
    EXPECT_EQ(FForm->Message().Subject(), "Only an address");
    EXPECT_EQ(Status(), "Status: Marked for deletion: Lunch on Friday");
    EXPECT_TRUE(marks.isVisible());
    EXPECT_NE(
        marks.text().indexOf(QString::fromUtf8("1 message marked for deletion \u2014 removed when you disconnect")), -1)
        << marks.text().toStdString();
    EXPECT_EQ(List().Totals().Count, 2);  // what stays on the server
    EXPECT_TRUE(Action("actnUndoDeletes").isEnabled());

    // A marked row: not downloaded, the preview of the row it replaced is cleared, and
    // Delete asks nothing and sends nothing.
    const std::size_t boxes = Boxes().size();
    Click(0);
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);  // the first preview only
    EXPECT_FALSE(frame.ShowHint());
    EXPECT_EQ(Status(), "Status: This message is marked for deletion; Undo Deletes keeps it");
    Action("actnDeleteMsg").trigger();
    EXPECT_EQ(Boxes().size(), boxes);
    EXPECT_EQ(FServer.CountOf("DELE"), 1);

    // Select All, Delete: asked about the two rows kept; no row is left to preview.
    Action("actnSelectAll").trigger();
    Action("actnDeleteMsg").trigger();  // answered Yes
    Settle();
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back(), "Delete these 2 messages from the server?");
    EXPECT_TRUE(KeptNumbers().empty());
    EXPECT_TRUE(List().VisibleSelectedRows().empty());
    EXPECT_FALSE(frame.ShowHint());
    EXPECT_EQ(Status(), "Status: Marked 2 messages for deletion");
    EXPECT_NE(marks.text().indexOf("3 messages marked for deletion"), -1) << marks.text().toStdString();

    emit marks.linkActivated("undo");
    Settle();
    EXPECT_EQ(FServer.CountOf("RSET"), 1);
    EXPECT_EQ(KeptNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(List().model()->index(0, 1).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_FALSE(marks.isVisible());
    EXPECT_FALSE(Action("actnUndoDeletes").isEnabled());
    EXPECT_EQ(Status(), "Status: Deletes undone: the 3 messages stay on the server");
    EXPECT_EQ(List().Totals().Count, 3);

    FForm->close();  // no marks: no question
    EXPECT_EQ(Boxes().size(), boxes + 1);
    ASSERT_TRUE(FServer.WaitUntilIdle());
    EXPECT_TRUE(FServer.Removed().empty());
    EXPECT_EQ(FServer.CountOf("QUIT"), 1);
}

// Closing the window with marks asks once. Remove: QUIT removes them. Keep on server:
// RSET, then QUIT, and nothing goes. Cancel: the window and the session stay.
TEST_F(MainFormSessionTest, ClosingWithMarksAsksRemoveKeepOrCancel)
{
    const struct {
        const char* Name;
        int Answer;
        bool Closed;
        std::vector<std::string> Tail;  // the last commands the server saw (DELEs go from the last row up)
        std::size_t Removed;
    } cases[] = {
        {"remove", id::Yes, true, {"DELE 1", "QUIT"}, 2},
        {"keep on server", id::No, true, {"DELE 1", "RSET", "QUIT"}, 0},
        {"cancel", id::Cancel, false, {"DELE 2", "DELE 1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TPop3TestServer server;
        server.AddMessage(LunchMessage);
        server.AddMessage(ReportMessage);
        server.AddMessage(BareAddressMessage);
        Start({.AutoOpen = false}, server.Port());
        Connect();
        SelectRow(0);
        SelectRow(1);
        Action("actnDeleteMsg").trigger();  // answered Yes
        FUi.Calls.clear();
        FUi.MessageBoxAnswers = {c.Answer};
        FForm->close();
        Settle();
        ASSERT_EQ(FUi.Calls.size(), 1u);
        const auto& box = FUi.Calls[0];
        EXPECT_EQ(box.Text, "Remove the 2 marked messages from the server now?");
        EXPECT_EQ(box.Labels, (std::vector<std::string>{"Remove", "Keep on server", "Cancel"}));
        EXPECT_EQ(box.Flags, mb::IconQuestion | mb::YesNoCancel);
        EXPECT_NE(box.Details.find("Report für Dezember"), std::string::npos) << box.Details;
        EXPECT_EQ(FForm->isVisible(), !c.Closed);
        EXPECT_EQ(FForm->POP3().Connected(), !c.Closed);
        if (!c.Closed) {
            EXPECT_EQ(KeptNumbers(), (std::vector<int>{3}));
            FForm->POP3().Noop();  // the session goes on
            EXPECT_TRUE(Action("actnUndoDeletes").isEnabled());
        }
        FForm.reset();
        AppPreferences.reset();
        ASSERT_TRUE(server.WaitUntilIdle());
        std::vector<std::string> commands = server.Commands();
        if (!c.Closed) commands.resize(commands.size() - 1);  // the NOOP
        ASSERT_GE(commands.size(), c.Tail.size());
        EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<std::ptrdiff_t>(c.Tail.size()), commands.end()),
                  c.Tail);
        EXPECT_EQ(server.Removed().size(), c.Removed);
        FUi.Calls.clear();
    }
}

// Several rows: one question, with the senders and subjects in its details; the Delete
// key does what the command does.
TEST_F(MainFormSessionTest, DeletingSeveralRowsAsksOnceAndTheDeleteKeyDeletesTheSelection)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(BareAddressMessage);
    FServer.AddMessage(ReportMessage);
    Start({.AutoOpen = false});
    Connect();
    SelectRow(0);
    SelectRow(2);
    FUi.MessageBoxAnswers = {id::No};
    Action("actnDeleteMsg").trigger();
    ASSERT_EQ(FUi.Calls.size(), 1u);
    EXPECT_EQ(FUi.Calls[0].Text, "Delete these 2 messages from the server?");
    EXPECT_EQ(FUi.Calls[0].Caption, "Letterwell");
    EXPECT_EQ(FUi.Calls[0].Flags, mb::IconQuestion | mb::YesNo);
    EXPECT_NE(FUi.Calls[0].Details.find("Alice Example"), std::string::npos) << FUi.Calls[0].Details;
    EXPECT_NE(FUi.Calls[0].Details.find("Lunch on Friday"), std::string::npos) << FUi.Calls[0].Details;
    EXPECT_NE(FUi.Calls[0].Details.find("Report für Dezember"), std::string::npos) << FUi.Calls[0].Details;
    EXPECT_EQ(FUi.Calls[0].Details.find("Only an address"), std::string::npos) << FUi.Calls[0].Details;
    EXPECT_EQ(FServer.CountOf("DELE"), 0);

    FForm->activateWindow();
    QApplication::setActiveWindow(FForm.get());
    List().setFocus();
    FUi.MessageBoxAnswers = {id::Yes};
    QTest::keyClick(&List(), Qt::Key_Delete);
    ASSERT_EQ(FUi.Calls.size(), 2u);
    EXPECT_EQ(FUi.Calls[1].Text, "Delete these 2 messages from the server?");
    EXPECT_EQ(FServer.CountOf("DELE 1"), 1);
    EXPECT_EQ(FServer.CountOf("DELE 3"), 1);
    EXPECT_EQ(KeptNumbers(), (std::vector<int>{2}));

    FForm->close();  // closing ends the session like Disconnect, once asked (Remove)
    ASSERT_TRUE(FServer.WaitUntilIdle());
    ASSERT_EQ(FServer.Removed().size(), 2u);
    ASSERT_EQ(FUi.Calls.size(), 3u);
    EXPECT_EQ(FUi.Calls[2].Text, "Remove the 2 marked messages from the server now?");
}

TEST_F(MainFormSessionTest, ARefusedDeleteAmongSeveralIsNamedAndOnlyTheMarkedRowsGo)
{
    for (int i = 0; i < 3; ++i) FServer.AddMessage(LunchMessage);
    FServer.On("DELE 3").Reply("-ERR message is locked");
    // Rows are deleted from the last up. Without PIPELINING the refusal stops the rest
    // before they leave; with it, the DELEs already sent are answered and their rows go.
    const struct {
        bool pipelining;
        std::vector<int> rowsLeft;
        const char* marked;
    } rows[] = {{false, {1, 2, 3}, "0 of the 3 messages chosen"}, {true, {3}, "2 of the 3 messages chosen"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pipelining ? "pipelined" : "one at a time");
        FServer.HideCapabilities(row.pipelining ? std::vector<std::string>{} : std::vector<std::string>{"PIPELINING"});
        Start({.AutoOpen = false});
        Connect();
        for (int i = 0; i < 3; ++i) SelectRow(i);
        FUi.Calls.clear();
        FUi.MessageBoxAnswers = {id::Yes, id::Ok};
        Action("actnDeleteMsg").trigger();
        const auto boxes = FUi.CallsOf(TScriptedModalUi::TKind::MessageBox);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].Text.find("The server refused to delete this message: message is locked"), std::string::npos)
            << boxes[1].Text;
        EXPECT_NE(boxes[1].Text.find("Subject: Lunch on Friday"), std::string::npos) << boxes[1].Text;
        EXPECT_NE(boxes[1].Text.find(row.marked), std::string::npos) << boxes[1].Text;
        EXPECT_EQ(KeptNumbers(), row.rowsLeft);
        EXPECT_FALSE(FForm->Busy());
        Action("actnDisconnect").trigger();
        ASSERT_TRUE(FServer.WaitUntilIdle());
    }
    EXPECT_EQ(FServer.Removed().size(), 2u);  // 1 and 2, by the second session's QUIT
}

TEST_F(MainFormSessionTest, SaveDownloadsTheSelectedMessageWhenTheObjectHoldsAnother)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start({.AutoOpen = false});
    Connect();  // the message object now holds the last header fetched (message 2)
    Click(0);
    const std::string file = FDir.File("saved.msg");
    FUi.SaveFileAnswers.push_back(file);
    Action("actnSaveMsg").trigger();

    const auto dialogs = FUi.CallsOf(TScriptedModalUi::TKind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Value, "Lunch on Friday");
    EXPECT_EQ(dialogs[0].Request.Filter,
              "Message File (*.msg)|*.msg|Original message (*.eml)|*.eml|Any File (*.*)|*.*");
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
    const std::string saved = test::ReadFileText(file);
    EXPECT_EQ(FUi.Beeps, 0);
    EXPECT_NE(saved.find("Subject: Lunch on Friday"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Lunch on Friday at noon?"), std::string::npos) << saved;

    // Saved again: the object holds that message now, nothing is downloaded.
    FUi.SaveFileAnswers.push_back(FDir.File("again.msg"));
    Action("actnSaveMsg").trigger();
    EXPECT_EQ(FServer.CountOf("RETR"), 1);
}

TEST_F(MainFormSessionTest, SaveOffersTheOriginalMessageAndViewSourceShowsIt)
{
    const std::string sent = "From: a@example.org\r\nSubject: Original\r\n\r\n.dot line\r\n..\r\nend\r\n";
    FServer.AddMessage(sent);
    Start();
    Connect();
    QAction& viewSource = Action("actnViewSource");
    Click(0);  // previewed: the object holds the message as received
    FForm->ActionListUpdate();
    ASSERT_TRUE(viewSource.isEnabled());
    viewSource.trigger();
    auto* window = FForm->findChild<TMessageSourceForm*>("MessageSourceForm");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->SourceText()->toPlainText().trimmed(),
              "From: a@example.org\nSubject: Original\n\n.dot line\n..\nend");

    const std::string file = FDir.File("original.eml");
    FUi.SaveFileAnswers.push_back(file);
    FUi.SaveFileFilterAnswers.push_back(1);  // "Original message (*.eml)"
    Action("actnSaveMsg").trigger();
    EXPECT_EQ(FUi.Beeps, 0);
    EXPECT_EQ(test::ReadFileText(file), sent);
}

TEST_F(MainFormSessionTest, SaveWithTwoRowsSelectedAsksForOne)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start({.AutoOpen = false});
    Connect();
    List().selectAll();
    Action("actnSaveMsg").trigger();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please select just one message to be saved."}));
    EXPECT_EQ(FUi.Calls[0].Flags, mb::IconError | mb::Ok);
    EXPECT_TRUE(FUi.CallsOf(TScriptedModalUi::TKind::SaveFile).empty());
}

TEST_F(MainFormSessionTest, AServerCloseEmptiesTheListAndReconnects)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    FServer.On("RETR 2").Once().CloseBeforeReply();
    Start();
    Connect();
    Click(1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Connection lost and re-established, please try opertion again."}));
    EXPECT_EQ(FUi.Calls[0].Flags, mb::IconError | mb::Ok);
    EXPECT_EQ(List().RowsShown(), 0);
    EXPECT_EQ(Status(), "Status: Disconnected");
    EXPECT_TRUE(Action("actnRetrieve").isEnabled());
    EXPECT_EQ(FServer.Connections(), 2);

    Action("actnRetrieve").trigger();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2}));
}

TEST_F(MainFormSessionTest, AFailedReconnectionIsReportedAndTheProgramGoesOn)
{
    FServer.AddMessage(LunchMessage);
    FServer.On("RETR 1").CloseBeforeReply();
    Start();
    Connect();
    FServer.OnGreeting().Reply("-ERR too busy, try later");
    Click(0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FUi.Beeps, 1);
    EXPECT_TRUE(Action("actnConnect").isEnabled());
    EXPECT_FALSE(FForm->Busy());
}

TEST_F(MainFormSessionTest, LogInFailuresGetTheLoginBox)
{
    FServer.AddMessage(LunchMessage);
    Start({.Password = "wrong"});
    Connect();  // the server answers "-ERR [AUTH] Invalid userid/password"
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Login failed, please check username and password."}));
    EXPECT_EQ(Status(), "Status: Connection failed");
    EXPECT_EQ(List().RowsShown(), 0);
}

TEST_F(MainFormSessionTest, TodaysWrongPasswordReplyIsRecognisedByItsResponseCode)
{
    FServer.AddMessage(LunchMessage);
    FServer.On("PASS").Reply("-ERR [AUTH] Authentication failed.");
    Start();
    Connect();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Login failed, please check username and password."}));
}

TEST_F(MainFormSessionTest, RefusedConnectionAndUnknownHostBoxes)
{
    int closedPort = 0;
    {
        test::TPop3TestServer gone;
        closedPort = gone.Port();
    }
    Start({.AntiFreeze = false}, closedPort);
    Connect();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Found host but could not connect to POP3 server on host. Please "
                                                 "check connection information or consult ISP."}));
    EXPECT_EQ(Status(), "Status: Connection failed");
    FForm.reset();
    AppPreferences.reset();
    FUi.Calls.clear();

    Start({.AntiFreeze = false, .Host = "no-such-host.invalid"});
    Connect();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  "Mail server \"no-such-host.invalid\" could not be found. Please check connection information."}));
    EXPECT_EQ(Status(), "Status: Connection failed");
}

// Every branch of the error handler, by the exception that reaches it.
TEST_F(MainFormSessionTest, ErrorHandlerBranches)
{
    Start({.Host = "mail.example"});
    const struct {
        const char* name;
        std::function<void(TMainForm&)> raise;
        std::string box;  // empty: beep only
        const char* caption;
        int flags;
    } cases[] = {
        {"refused", [](TMainForm& f) { f.ApplicationEventsException(ELwSocketError(10061, "Socket Error # 10061")); },
         "Found host but could not connect to POP3 server on host. Please check connection information or consult ISP.",
         "Letterwell", mb::IconError | mb::Ok},
        {"unknown host",
         [](TMainForm& f) { f.ApplicationEventsException(ELwSocketError(11001, "Socket Error # 11001")); },
         "Mail server \"mail.example\" could not be found. Please check connection information.", "Letterwell",
         mb::IconError | mb::Ok},
        {"other socket error",
         [](TMainForm& f) {
             f.ApplicationEventsException(ELwSocketError(10054, "Socket Error # 10054\r\nConnection reset by peer."));
         },
         "Connection reset by peer\r\n\r\nSocket Error # 10054\r\nConnection reset by peer.", "Socket Error",
         mb::IconError | mb::Ok},
        {"classic login text",
         [](TMainForm& f) { f.ApplicationEventsException(ELwProtocolReplyError(2, "Invalid userid/password")); },
         "Login failed, please check username and password.", "Letterwell", mb::IconError | mb::Ok},
        {"login incorrect",
         [](TMainForm& f) { f.ApplicationEventsException(ELwProtocolReplyError(2, "login incorrect")); },
         "Login failed, please check username and password.", "Letterwell", mb::IconError | mb::Ok},
        {"empty password",
         [](TMainForm& f) { f.ApplicationEventsException(ELwProtocolReplyError(2, "too few arguments")); },
         "Login failed, please check username and password.", "Letterwell", mb::IconError | mb::Ok},
        {"login text in other case",
         [](TMainForm& f) { f.ApplicationEventsException(ELwProtocolReplyError(2, "Login Incorrect")); }, "", "", 0},
        {"other refusal",
         [](TMainForm& f) { f.ApplicationEventsException(ELwProtocolReplyError(2, "no such message")); }, "", "", 0},
        {"anything else", [](TMainForm& f) { f.ApplicationEventsException(std::runtime_error("disk full")); }, "", "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FUi.Calls.clear();
        FUi.Beeps = 0;
        c.raise(*FForm);
        if (c.box.empty()) {
            EXPECT_TRUE(FUi.Calls.empty());
            EXPECT_EQ(FUi.Beeps, 1);
        } else {
            ASSERT_EQ(FUi.Calls.size(), 1u);
            EXPECT_EQ(FUi.Calls[0].Text, c.box);
            EXPECT_EQ(FUi.Calls[0].Caption, c.caption);
            EXPECT_EQ(FUi.Calls[0].Flags, c.flags);
            EXPECT_EQ(FUi.Beeps, 0);
        }
    }
}

// One network operation at a time: a row selected and Delete pressed during a
// slow listing start nothing; the row is previewed when the listing ends.
TEST_F(MainFormSessionTest, CommandsWaitWhileAListingRuns)
{
    for (int i = 0; i < 4; ++i) FServer.AddMessage(LunchMessage);
    FServer.On("TOP").Slowly(300ms);  // longer than a wait slice of the anti-freeze
    Start();
    bool deleteEnabled = true;
    DuringListing(1, [&] {
        SelectRow(0);
        deleteEnabled = Action("actnDeleteMsg").isEnabled();
        Action("actnDeleteMsg").trigger();
        Action("actnRetrieve").trigger();
    });
    Connect();
    EXPECT_FALSE(deleteEnabled);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FServer.CountOf("DELE"), 0);
    EXPECT_EQ(FServer.CountOf("LIST"), 1);
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3, 4}));
    // The selection made meanwhile is previewed once the listing has ended.
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(FServer.CountOf("RETR 1"), 1, 5000);
    const std::vector<std::string> commands = FServer.Commands();
    EXPECT_EQ(commands.back(), "RETR 1");
    EXPECT_EQ(commands[commands.size() - 2], "LIST 1");
    EXPECT_EQ(commands[commands.size() - 3], "TOP 4 0");
}

TEST_F(MainFormSessionTest, DisconnectDuringAListingEndsItWithoutAnErrorBox)
{
    for (int i = 0; i < 4; ++i) FServer.AddMessage(LunchMessage);
    FServer.On("TOP").Slowly(300ms);  // longer than a wait slice of the anti-freeze
    Start();
    DuringListing(2, [&] { Action("actnDisconnect").trigger(); });
    Connect();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FUi.Beeps, 0);
    EXPECT_EQ(List().RowsShown(), 0);
    EXPECT_EQ(Status(), "Status: Disconnected");
    EXPECT_FALSE(FForm->Busy());
    EXPECT_TRUE(Action("actnConnect").isEnabled());
    EXPECT_LT(FServer.CountOf("TOP"), 4);
}

// The server drops the connection, without answering, at each command of a whole session in
// the window (log-in, listing, preview, delete, quit): the window ends idle, the user hears of
// it (the window reconnects), and no message is removed, since no QUIT completed on the
// connection that marked one.
TEST_F(MainFormSessionTest, ADropAtAnyCommandIsReportedAndRemovesNothing)
{
    const char* const cuts[] = {"greeting", "USER",   "PASS",   "CAPA",   "LIST", "UIDL",
                                "TOP 2",    "LIST 1", "RETR 1", "DELE 2", "QUIT"};
    for (const char* cut : cuts) {
        SCOPED_TRACE(cut);
        test::TPop3TestServer server;
        server.AddMessage(LunchMessage);
        server.AddMessage(ReportMessage);
        if (std::string_view(cut) == "greeting") {
            server.OnGreeting().Once().CloseBeforeReply();
        } else {
            server.On(cut).Once().CloseBeforeReply();
        }
        Start({}, server.Port());
        Connect();
        if (List().RowsShown() == 2) Click(0);
        if (List().RowsShown() == 2) {
            List().clearSelection();
            SelectRow(1);
            FUi.MessageBoxAnswers = {id::Yes};
            Action("actnDeleteMsg").trigger();
        }
        Action("actnDisconnect").trigger();
        Settle();

        EXPECT_FALSE(FForm->Busy());
        EXPECT_FALSE(FForm->POP3().Connected());
        // A lost QUIT reply goes unreported (the session is ending anyway); the message
        // stays on the server and is listed again at the next connection.
        if (std::string_view(cut) != "QUIT") {
            const std::vector<std::string> boxes = Boxes();
            EXPECT_EQ(boxes.back(), "Connection lost and re-established, please try opertion again.");
        }
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_TRUE(server.Removed().empty());
        FForm.reset();
        AppPreferences.reset();
        FUi.Calls.clear();
        FUi.Beeps = 0;
    }
}

// Marks are removed only when the server confirms QUIT: Disconnect and closing the window
// read its reply. A QUIT that never left, or was refused, leaves the marked messages on
// the server; one that was sent and not answered may have removed them, and says so.
TEST_F(MainFormSessionTest, AnUnconfirmedQuitReportsWhatBecameOfTheMarks)
{
    constexpr const char* kStill = "The 2 messages marked for deletion are still on the server";
    constexpr const char* kMaybe =
        "The server did not confirm the end of the session; the 2 marked messages may have been removed - the next "
        "listing will show.";
    struct TCase {
        const char* Name;
        std::function<void(test::TPop3TestServer&)> Script;
        bool Close;          // close the window instead of Disconnect
        const char* Reason;  // in the box; nullptr: confirmed, no box
        const char* Head;    // how the box begins
        std::size_t Removed;
    } cases[] = {
        {"confirmed", [](auto&) {}, false, nullptr, nullptr, 2},
        {"confirmed at closing", [](auto&) {}, true, nullptr, nullptr, 2},
        {"refused", [](auto& s) { s.On("QUIT").Reply("-ERR [SYS/TEMP] cannot expunge"); }, false,
         "The server refused to end the session: [SYS/TEMP] cannot expunge", kStill, 0},
        {"refused at closing", [](auto& s) { s.On("QUIT").Reply("-ERR [SYS/TEMP] cannot expunge"); }, true,
         "The server refused to end the session", kStill, 0},
        {"dropped before the reply", [](auto& s) { s.On("QUIT").CloseBeforeReply(); }, false,
         "The connection broke before the server confirmed", kMaybe, 0},
        {"never answered", [](auto& s) { s.On("QUIT").NeverAnswer(); }, true, "did not answer QUIT in time", kMaybe, 0},
        {"carried out, the reply late", [](auto& s) { s.On("QUIT").Slowly(std::chrono::milliseconds(6000)); }, false,
         "did not answer QUIT in time", kMaybe, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TPop3TestServer server;
        for (int i = 0; i < 3; ++i) server.AddMessage(i == 1 ? ReportMessage : LunchMessage);
        c.Script(server);
        Start({.AutoOpen = false}, server.Port());
        Connect();
        SelectRow(0);
        SelectRow(1);
        Action("actnDeleteMsg").trigger();  // answered Yes
        ASSERT_EQ(KeptNumbers(), (std::vector<int>{3}));
        FUi.Calls.clear();
        if (c.Close) {
            FForm->close();  // asked first: Remove
            ASSERT_FALSE(FUi.Calls.empty());
            EXPECT_EQ(FUi.Calls[0].Text, "Remove the 2 marked messages from the server now?");
            FUi.Calls.erase(FUi.Calls.begin());
        } else {
            Action("actnDisconnect").trigger();
        }
        Settle();
        EXPECT_FALSE(FForm->POP3().Connected());
        EXPECT_FALSE(FForm->Busy());
        ASSERT_TRUE(server.WaitUntilIdle());
        if (c.Reason == nullptr) {
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(server.Removed().size(), c.Removed);
            if (!c.Close) {
                EXPECT_EQ(Status(), "Status: Disconnected; the server removed 2 messages");
            }
        } else {
            ASSERT_EQ(FUi.Calls.size(), 1u);
            const auto& box = FUi.Calls[0];
            EXPECT_EQ(box.Text.rfind(c.Head, 0), 0u) << box.Text;
            EXPECT_NE(box.Text.find(c.Reason), std::string::npos) << box.Text;
            EXPECT_EQ(box.Flags, mb::IconWarning | mb::Ok);
            EXPECT_NE(box.Details.find("Lunch on Friday"), std::string::npos) << box.Details;
            EXPECT_NE(box.Details.find("Report für Dezember"), std::string::npos) << box.Details;
            EXPECT_EQ(server.Removed().size(), c.Removed);
            EXPECT_EQ(Status(), "Status: Disconnected");
        }
        FForm.reset();
        AppPreferences.reset();
        FUi.Calls.clear();
    }
}

// A drop after messages were marked: the automatic reconnection lists the mailbox again,
// so the rows of the marked messages come back, and its box says so. A drop at each later
// step of the session (preview, another delete, the keep-alive) is handled alike.
TEST_F(MainFormSessionTest, AfterADropTheMarkedRowsComeBackAndTheReconnectionBoxSaysSo)
{
    const char* const drops[] = {"RETR 2", "DELE 3", "NOOP"};
    for (const char* drop : drops) {
        SCOPED_TRACE(drop);
        test::TPop3TestServer server;
        for (int i = 0; i < 3; ++i) server.AddMessage(i == 1 ? ReportMessage : LunchMessage);
        server.On(drop).Once().CloseBeforeReply();
        Start({.AutoOpen = true}, server.Port());
        Connect();
        SelectRow(0);
        Settle();
        Action("actnDeleteMsg").trigger();  // answered Yes
        ASSERT_EQ(KeptNumbers(), (std::vector<int>{2, 3}));
        FUi.Calls.clear();
        if (std::string_view(drop) == "RETR 2") {
            Click(1);
        } else if (std::string_view(drop) == "DELE 3") {
            Click(2);
            Action("actnDeleteMsg").trigger();
        } else {
            auto* keepAlive = Find<QTimer>("tmrKeepAlive");
            keepAlive->setInterval(20);
            keepAlive->start();
            QTRY_VERIFY_WITH_TIMEOUT(!Boxes().empty(), 5000);
        }
        Settle();
        ASSERT_FALSE(Boxes().empty());
        const std::string box = Boxes().back();
        EXPECT_EQ(box.rfind("Connection lost and re-established, please try opertion again.", 0), 0u) << box;
        EXPECT_NE(box.find("The message marked for deletion is still on the server"), std::string::npos) << box;
        EXPECT_NE(box.find("It is listed again."), std::string::npos) << box;
        EXPECT_EQ(KeptNumbers(), (std::vector<int>{1, 2, 3}));  // listed again, unmarked
        EXPECT_TRUE(FForm->POP3().Connected());
        // Reported once: no second box once the window is idle.
        const std::size_t reported = Boxes().size();
        QTest::qWait(300);
        EXPECT_EQ(Boxes().size(), reported);

        FForm.reset();  // closing: QUIT confirmed, nothing marked any more
        AppPreferences.reset();
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_TRUE(server.Removed().empty());
        FUi.Calls.clear();
    }
}

// An idle session is kept alive with NOOP at the interval of the setting.
TEST_F(MainFormSessionTest, AnIdleSessionIsKeptAliveWithNoop)
{
    FServer.AddMessage(LunchMessage);
    Start({.AutoOpen = false});
    auto* keepAlive = Find<QTimer>("tmrKeepAlive");
    EXPECT_EQ(keepAlive->interval(), 60000);  // the default of the setting
    EXPECT_FALSE(keepAlive->isActive());
    Connect();
    EXPECT_TRUE(keepAlive->isActive());
    keepAlive->setInterval(20);
    keepAlive->start();
    QTRY_VERIFY_WITH_TIMEOUT(FServer.CountOf("NOOP") >= 2, 5000);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FUi.Beeps, 0);
    Action("actnDisconnect").trigger();
    EXPECT_FALSE(keepAlive->isActive());
}

// A double-click that arrives while the same row's preview is still downloading opens
// the message window once the download has ended.
TEST_F(MainFormSessionTest, ADoubleClickDuringThePreviewOpensTheWindowWhenTheDownloadEnds)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    FServer.On("RETR 2").Slowly(300ms);  // longer than a wait slice of the anti-freeze
    Start();
    Connect();
    auto* timer = new QTimer(FForm.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
        if (!FForm->Busy()) return;
        timer->stop();
        emit List().doubleClicked(List().model()->index(1, 0));
    });
    timer->start();
    Click(1);
    Settle();
    EXPECT_FALSE(timer->isActive());
    const auto windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->findChild<QLabel*>("lblSubject")->text(), "Report für Dezember");
    EXPECT_EQ(FServer.CountOf("RETR"), 1);
}

// A message window keeps the message it opened: a later preview in the main window changes
// nothing in it, and its attachments can still be saved.
TEST_F(MainFormSessionTest, AMessageWindowKeepsItsMessageWhenAnotherIsPreviewed)
{
    FServer.AddMessage(AttachmentsMessage);
    FServer.AddMessage(LunchMessage);
    Start();
    Connect();
    Click(0);
    emit List().doubleClicked(List().model()->index(0, 0));
    Settle();
    const auto windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    TMailMessageForm& window = *windows[0];
    Click(1);  // the main window's message object now holds message 2
    EXPECT_EQ(FForm->Message().Subject(), "Lunch on Friday");
    EXPECT_EQ(window.findChild<QLabel*>("lblSubject")->text(), "Two attachments");
    const std::vector<std::string> files = window.Frame()->AttachmentFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;

    test::TempDir target;
    FUi.FolderAnswers.push_back(target.Path());
    window.findChild<QAction*>("actnSaveAllAttachments")->trigger();
    EXPECT_EQ(test::ReadFileText(target.File("rooms.csv")), "room,width\nhall,4.2\n");
    EXPECT_EQ(FUi.Beeps, 0);

    window.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

// A message window's Delete goes through the list's own delete: its question, the
// UIDL check and DELE; the row is marked and the window closes. A window whose message
// has left the list deletes nothing.
TEST_F(MainFormSessionTest, AMessageWindowDeletesItsMessageThroughTheListsQuestion)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start();
    Connect();
    Click(1);
    emit List().doubleClicked(List().model()->index(1, 0));
    Settle();
    auto windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    QPointer<TMailMessageForm> window = windows[0];
    QAction* remove = window->findChild<QAction*>("actnDeleteMsg");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());

    FUi.MessageBoxAnswers = {id::No};
    remove->trigger();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0],
              "Are you sure you want to delete this message?\r\n\r\nFrom: J\u00f6rg M\u00fcller\r\n"
              "Subject: Report f\u00fcr Dezember");
    EXPECT_EQ(FServer.CountOf("DELE"), 0);
    ASSERT_FALSE(window.isNull());

    FUi.MessageBoxAnswers = {id::Yes};
    remove->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(FServer.CountOf("DELE 2"), 1);
    EXPECT_EQ(KeptNumbers(), (std::vector<int>{1}));

    // A window opened in an earlier session whose message number now names another message.
    Click(0);
    emit List().doubleClicked(List().model()->index(0, 0));
    Settle();
    windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    window = windows[0];
    Action("actnDisconnect").trigger();
    FServer.On("UIDL").Reply("+OK\n1 another-message\n.");
    Connect();
    Settle();
    ASSERT_EQ(List().RowsShown(), 1);
    FUi.Calls.clear();
    window->findChild<QAction*>("actnDeleteMsg")->trigger();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("This message is no longer in the list, so nothing was deleted.", 0), 0u);
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(FServer.CountOf("DELE"), 1);
}

// Between two sessions another client deletes a message and a new one arrives, so the
// numbers move: the window deletes exactly the message chosen in its new listing.
TEST_F(MainFormSessionTest, AfterAnotherClientChangedTheMailboxTheChosenMessageIsDeleted)
{
    FServer.AddMessage(LunchMessage, "uid-lunch");
    FServer.AddMessage(BareAddressMessage, "uid-bare");
    FServer.AddMessage(ReportMessage, "uid-report");
    Start({.AutoOpen = false});
    Connect();
    Action("actnDisconnect").trigger();
    {
        TLwPOP3 other;
        other.SetHost("127.0.0.1");
        other.SetPort(FServer.Port());
        other.SetUsername(FServer.User());
        other.SetPassword(FServer.Password());
        other.Connect();
        other.DeleteMessage(1);
        other.Quit();
    }
    FServer.AddMessage(LunchMessage, "uid-new");
    Connect();
    ASSERT_EQ(List().RowsShown(), 3);
    int report = -1;
    for (int i = 0; i < List().RowsShown(); ++i)
        if (RowText(i, 1) == "Report für Dezember") report = i;
    ASSERT_GE(report, 0);
    SelectRow(report);
    Action("actnDeleteMsg").trigger();  // answered Yes
    Action("actnDisconnect").trigger();
    ASSERT_TRUE(FServer.WaitUntilIdle());
    std::vector<std::string> removed;
    for (const auto& entry : FServer.Removed()) removed.push_back(entry.Uid);
    EXPECT_EQ(removed, (std::vector<std::string>{"uid-lunch", "uid-report"}));
}

// The question "Delete these 2 messages?" stays open while the session ends: no keep-alive
// runs meanwhile, and Yes acts only on the chosen messages still in the session now, found
// by their UIDL ids; what it cannot do is said.
TEST_F(MainFormSessionTest, AQuestionAboutRowsOutlivesNoSession)
{
    const struct {
        const char* Name;
        bool Reconnect;
        bool Uidl;
        const char* Box;  // the box after Yes (its start)
        std::vector<std::string> Removed;
        std::vector<int> Kept;  // rows left unmarked
    } cases[] = {
        {"dropped", false, true, "The connection to the server has ended, so nothing was deleted.", {}, {}},
        {"listed anew",
         true,
         true,
         "This message is no longer on the server, so nothing was deleted:\r\n\r\nFrom: Alice Example\r\nSubject: "
         "Lunch on Friday",
         {"uid-lunch", "uid-report"},
         {1, 3}},
        {"listed anew without ids",
         true,
         false,
         "The list is from an earlier connection and the server gives no unique ids (UIDL)",
         {"uid-lunch"},
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TPop3TestServer server;
        server.AddMessage(LunchMessage, "uid-lunch");
        server.AddMessage(BareAddressMessage, "uid-bare");
        server.AddMessage(ReportMessage, "uid-report");
        if (!c.Uidl) server.HideCapabilities({"UIDL"});
        Start({.AutoOpen = false}, server.Port());
        Connect();
        SelectRow(0);
        SelectRow(2);
        FUi.Calls.clear();
        FUi.WhileOpen = [&](const TScriptedModalUi::TCall& call) {
            if (call.Text == "Delete these 2 messages from the server?") DropWhileAsked(server, c.Reconnect);
        };
        Action("actnDeleteMsg").trigger();  // answered Yes
        FUi.WhileOpen = nullptr;
        const std::vector<std::string> boxes = Boxes();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes.back().rfind(c.Box, 0), 0u) << boxes.back();
        EXPECT_EQ(KeptNumbers(), c.Kept);
        if (c.Reconnect) {
            // The keep-alive is back once the question has been answered.
            QTRY_VERIFY_WITH_TIMEOUT(server.CountOf("NOOP") > 0, 5000);
        }
        FUi.MessageBoxAnswers = {id::Yes};  // closing with a mark: Remove
        FForm->close();
        FForm.reset();
        AppPreferences.reset();
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(RemovedUids(server), c.Removed);
        EXPECT_EQ(server.CountOf("DELE 3"), 0);  // the report was message 3 only in the first session
        FUi.Calls.clear();
    }
}

// Save asks for a file first; the session may end meanwhile. The chosen message is saved by
// its UIDL id in the new session (another number), and one that is gone is said, not saved.
TEST_F(MainFormSessionTest, SaveAcrossAReconnectionSavesTheChosenMessageOrSaysItIsGone)
{
    const struct {
        int Row;
        const char* Saved;  // nullptr: nothing saved
    } cases[] = {{2, "The report is below."}, {0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        test::TPop3TestServer server;
        server.AddMessage(LunchMessage, "uid-lunch");
        server.AddMessage(BareAddressMessage, "uid-bare");
        server.AddMessage(ReportMessage, "uid-report");
        Start({.AutoOpen = false}, server.Port());
        Connect();
        Click(c.Row);
        FUi.Calls.clear();
        const std::string file = FDir.File("saved-" + std::to_string(c.Row) + ".msg");
        FUi.SaveFileAnswers.push_back(file);
        FUi.WhileOpen = [&](const TScriptedModalUi::TCall& call) {
            if (call.Kind == TScriptedModalUi::TKind::SaveFile) DropWhileAsked(server, true);
        };
        Action("actnSaveMsg").trigger();
        FUi.WhileOpen = nullptr;
        if (c.Saved != nullptr) {
            EXPECT_TRUE(Boxes().empty());
            EXPECT_NE(test::ReadFileText(file).find(c.Saved), std::string::npos);
            EXPECT_EQ(server.CountOf("RETR 2"), 1);  // the report's number in the new session
        } else {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].rfind("This message is no longer on the server, so nothing was saved:", 0), 0u)
                << Boxes()[0];
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(server.CountOf("RETR"), 0);
        }
        FForm.reset();
        AppPreferences.reset();
        ASSERT_TRUE(server.WaitUntilIdle());
        FUi.Calls.clear();
    }
}

// Open under Auto Open shows the chosen row's message, also when it was never previewed
// (Select All previews nothing): it is downloaded first.
TEST_F(MainFormSessionTest, OpenShowsTheChosenMessageEvenWhenThePreviewHoldsAnother)
{
    FServer.AddMessage(LunchMessage);
    FServer.AddMessage(ReportMessage);
    Start({.AutoOpen = true});
    Connect();
    Action("actnSelectAll").trigger();
    Settle();
    EXPECT_EQ(FServer.CountOf("RETR"), 0);
    Action("actnOpenMsg").trigger();
    Settle();
    const auto windows = FForm->findChildren<TMailMessageForm*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->findChild<QLabel*>("lblSubject")->text(), "Lunch on Friday");
    EXPECT_EQ(FServer.CountOf("RETR 1"), 1);
}

// Preferences -> OK while connected: the live session keeps the port and user Connect used
// (its cache key, its automatic reconnection); the next Connect after Disconnect takes the change.
TEST_F(MainFormSessionTest, AnAccountChangedWhileConnectedAppliesAfterDisconnect)
{
    FServer.AddMessage(LunchMessage);
    test::TPop3TestServer other("mallory", "wonderland");
    other.AddMessage(ReportMessage);
    Start({.AutoOpen = false});
    Connect();
    ASSERT_EQ(List().RowsShown(), 1);
    {
        test::TModalWatcher watcher([&](QDialog* dialog) {
            auto* form = qobject_cast<TPreferencesForm*>(dialog);
            ASSERT_NE(form, nullptr);
            form->lblddtUsername->setText("mallory");
            form->spnedtPort->setValue(other.Port());
            form->actnOK->trigger();
        });
        Action("actnPreferences").trigger();
        ASSERT_EQ(watcher.Titles.size(), 1u);
    }
    EXPECT_EQ(AppPreferences->GetAccountInfo("Test").Username, "mallory");
    EXPECT_EQ(FForm->POP3().Username(), "alice");
    EXPECT_EQ(FForm->POP3().Port(), FServer.Port());

    // A drop: the automatic reconnection goes where Connect went.
    FServer.On("NOOP").Once().CloseBeforeReply();
    auto* keepAlive = Find<QTimer>("tmrKeepAlive");
    keepAlive->setInterval(20);
    keepAlive->start();
    QTRY_VERIFY_WITH_TIMEOUT(!Boxes().empty(), 5000);
    EXPECT_EQ(Boxes().back(), "Connection lost and re-established, please try opertion again.");
    EXPECT_EQ(FServer.Connections(), 2);
    EXPECT_EQ(other.Connections(), 0);
    keepAlive->stop();
    Action("actnRetrieve").trigger();
    EXPECT_EQ(RowText(0, TMessageListModel::colSubject), "Lunch on Friday");
    EXPECT_EQ(FForm->POP3().Username(), "alice");

    Action("actnDisconnect").trigger();
    FForm->ActionListUpdate();
    Connect();
    EXPECT_EQ(other.Connections(), 1);
    EXPECT_EQ(FForm->POP3().Username(), "mallory");
    ASSERT_EQ(List().RowsShown(), 1);
    EXPECT_EQ(RowText(0, TMessageListModel::colSubject), "Report für Dezember");
}

// A server that claims PIPELINING and drops TOP commands sent together: the listing costs
// one read time-out, then completes on a fresh connection; no box.
TEST_F(MainFormSessionTest, AFalsePipeliningServerStillGetsItsListing)
{
    for (int i = 0; i < 3; ++i) FServer.AddMessage(i == 1 ? ReportMessage : LunchMessage);
    FServer.DropCommandsSentTogether({"TOP"});
    Start({.AutoOpen = false});
    FForm->POP3().SetReadTimeout(400);
    Connect();
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(RowText(1, TMessageListModel::colSubject), "Report für Dezember");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FUi.Beeps, 0);
    EXPECT_EQ(FServer.Connections(), 2);
    Action("actnRetrieve").trigger();  // one at a time now: no time-out, no new connection
    EXPECT_EQ(RowNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(FServer.Connections(), 2);
}

}  // namespace
}  // namespace lw
