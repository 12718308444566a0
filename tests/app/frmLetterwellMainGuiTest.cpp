/*
 * Tests the main window as a whole: its start, account selection, enabling rules, keyboard access,
 * debug log, certificate question and exit. A test usually writes a preferences file, calls Start
 * to create the global store and the window, and then acts through child widgets and actions found
 * by object name. Message boxes go to a scripted recorder, which supplies queued answers and keeps
 * the calls for checking. Where a connection is needed, a local POP3 test server plays the other
 * side, with a TLS front before it for certificates. The window has to be destroyed before the
 * store, both in the teardown and in tests that start more than once.
 */
#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "rtl/LwException.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <filesystem>

#include <gtest/gtest.h>

#include "diag/frmDebuggingForm.h"
#include "net/LwIOHandlerTLS.h"
#include "net/LwPOP3.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwIniFiles.h"
#include "rtl/LwSysUtils.h"
#include "support/LwFakeSecretStore.h"
#include "support/LwLocalSocket.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestCertificate.h"
#include "support/LwTlsFront.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"

namespace lw {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FForm.reset();
        AppPreferences.reset();
    }

    // Has to be called before Start to affect the start-up, since the store and the window read
    // the file there.
    void WriteIni(const std::string& content) { test::WriteFileText(IniPath(), content); }
    [[nodiscard]] std::string IniPath() const { return FDir.File("letterwell.ini"); }
    [[nodiscard]] std::string ReadIni() const { return test::ReadFileText(IniPath()); }

    // Creates the store for the given extra arguments and the window, capturing
    // what the start-up writes to the debug-string channel.
    TMainForm& Start(const std::vector<std::string>& extraArgs = {}, std::unique_ptr<TLwSecretStore> secrets = nullptr)
    {
        // The first entry stands for the program name, as in argv; switches such as "-debug"
        // follow it.
        std::vector<std::string> args{"letterwell"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        AppPreferences = std::make_unique<TZelPreferences>(args, IniPath());
        // The secret store has to be in place before the window exists, because selecting the last
        // used account at start may already ask for a password. Without one the preferences keep
        // what they have.
        if (secrets) AppPreferences->SetSecretStore(std::move(secrets));
        ::testing::internal::CaptureStderr();
        // Created while stderr is captured. GoogleTest allows one capture at a time, so a test
        // must not have its own capture running when it calls Start.
        FForm = std::make_unique<TMainForm>();
        FStartupOutput = ::testing::internal::GetCapturedStderr();
        return *FForm;
    }

    template <class T>
    T* Find(const char* name) const
    {
        // A missing child is reported by its name, but the null pointer is still returned: a fatal
        // assertion cannot be used in a function that returns a value.
        T* found = FForm->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    [[nodiscard]] QStringList ComboEntries() const
    {
        auto* combo = Find<QComboBox>("cmbxAccount");
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }

    // Chooses an account as a user would. A name that is not in the list fails the test and leaves
    // the selection alone.
    void Pick(const QString& account)
    {
        auto* combo = Find<QComboBox>("cmbxAccount");
        const int index = combo->findText(account);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        // Qt emits activated for a choice by the user, not for setCurrentIndex, so the signal is
        // sent by hand to make the window react.
        emit combo->activated(index);
    }

    // Returns the lines of the debug window, newest first, or an empty list when the program was
    // started without the debug switch.
    [[nodiscard]] QStringList DebugLines() const
    {
        if (!FForm->DebugForm()) return {};
        return FForm->DebugForm()->findChild<QPlainTextEdit*>("mDebug")->toPlainText().split('\n');
    }

    test::TempDir FDir;
    test::TScriptedModalUi FUi;
    std::unique_ptr<TMainForm> FForm;
    std::string FStartupOutput;
};

// A template for Format with two gaps: the last used account, then the scrambled password of
// "Home". "My Work" has neither server nor password, so tests can use it for the keychain path and
// as the account with little data.
const char* const TwoAccounts =
    "[General]\n"
    "Accounts=Home,\"My Work\"\n"
    "Last Used Account=%s\n"
    "Auto Open Mail=0\n"
    "[Home]\n"
    "POP3 Server=pop.home.example\n"
    "E-Mail Address=me@home.example\n"
    "POP3 Username=me\n"
    "POP3 Password=%s\n"
    "[My Work]\n"
    "E-Mail Address=me@work.example\n";

TEST_F(MainFormTest, FirstStartWithoutIniFile)
{
    TMainForm& form = Start();
    EXPECT_EQ(form.windowTitle(), "Letterwell");
    EXPECT_EQ(ComboEntries(), QStringList{"Please Select"});
    EXPECT_EQ(Find<QComboBox>("cmbxAccount")->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "");
    EXPECT_EQ(Find<QLabel>("stsbrMainPanel0")->text(), "Status: Disconnected");
    // Without a file auto open is on, so the tests that expect "Off" have to write Auto Open
    // Mail=0.
    EXPECT_EQ(Find<QLabel>("lblAutoOpenMode")->text(), "Auto Open Mode: On");
    // A menu in a menu bar is hidden through its menu action, so that is where its visibility is
    // read.
    EXPECT_FALSE(Find<QMenu>("mntmDebug")->menuAction()->isVisible());
    EXPECT_EQ(form.DebugForm(), nullptr);
    // Only the start-up line reaches the debug-string channel, and nothing is written to the file.
    EXPECT_EQ(FStartupOutput, "Debug: False\n");
    // The store writes no file of defaults just because the program was started.
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(MainFormTest, DebugSwitchAddsTheDebugWindowAndLogsTheStart)
{
    // The debug tests write the switch as "-debug", "/DEBUG" and "-DEBUG", so both prefixes and
    // either case have to keep working.
    TMainForm& form = Start({"-debug"});
    EXPECT_EQ(form.windowTitle(), "Letterwell [DEBUG]");
    EXPECT_TRUE(Find<QMenu>("mntmDebug")->menuAction()->isVisible());
    ASSERT_NE(form.DebugForm(), nullptr);
    EXPECT_FALSE(form.DebugForm()->isVisible());
    EXPECT_EQ(form.DebugForm()->windowTitle(), "Debugging Information");

    const QStringList lines = DebugLines();
    // A fatal check, as both entries are read by index below.
    ASSERT_EQ(lines.size(), 2);  // newest first
    // Matches a time with milliseconds and the source of the line, for example "12:34:56.789 -
    // Debug: ".
    const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - Debug: ");
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" - Debug: Status: Disconnected"));
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString::fromStdString(" - Debug: Net Version: " + TLwPOP3::VersionText())));
    // Each line also went to the debug-string channel, after the start-up line.
    EXPECT_EQ(FStartupOutput.rfind("Debug: True\n", 0), 0u);
    // Looks for the whole line with its time stamp, so window and channel have to carry the same
    // text and not two separately stamped ones.
    EXPECT_NE(FStartupOutput.find(lines[1].toStdString() + "\n"), std::string::npos);
}

TEST_F(MainFormTest, DebugWindowIgnoresItsCloseBoxAndFollowsViewWindow)
{
    TMainForm& form = Start({"/DEBUG"});
    auto* view = Find<QAction>("actnDebugWindow");
    view->trigger();
    EXPECT_TRUE(view->isChecked());
    EXPECT_TRUE(form.DebugForm()->isVisible());
    // close() returns false when the widget ignores the close event; hiding is left to the View
    // Window action triggered next.
    EXPECT_FALSE(form.DebugForm()->close());
    EXPECT_TRUE(form.DebugForm()->isVisible());
    view->trigger();
    EXPECT_FALSE(form.DebugForm()->isVisible());

    ::testing::internal::CaptureStderr();
    form.DebugNote("hidden but logged");
    (void)::testing::internal::GetCapturedStderr();
    // New lines go to the top, so the first one is the note just made, although the window was
    // hidden.
    EXPECT_TRUE(DebugLines().first().endsWith(" - Debug: hidden but logged"));
}

// Feeds the log handler directly, without a server. Received text appears with its line end
// written as <EOL>, and text that is sent leaves no trace, which keeps the password of a PASS
// command out of the log.
TEST_F(MainFormTest, TrafficLogShowsReceivedDataButNothingSent)
{
    TMainForm& form = Start({"-DEBUG"});
    ::testing::internal::CaptureStderr();
    form.LogEvent().Receive("+OK ready\r\n");
    std::string sent = "PASS secret\r\n";
    form.LogEvent().Send(sent);
    (void)::testing::internal::GetCapturedStderr();
    const QStringList lines = DebugLines();
    EXPECT_TRUE(lines.first().endsWith(" - Net: +OK ready<EOL>")) << lines.first().toStdString();
    // Searches the whole log, not just the newest line.
    EXPECT_FALSE(lines.join('\n').contains("secret"));
}

TEST_F(MainFormTest, AntiFreezeFollowsThePreferenceAndPumpsQtEvents)
{
    WriteIni("[Advanced]\nUseAntiFreeze=0\n");
    EXPECT_FALSE(Start().AntiFreeze().Active);
    // The old window has to go before Start replaces the store that it uses.
    FForm.reset();
    WriteIni("[Advanced]\nUseAntiFreeze=1\n");
    TMainForm& form = Start();
    EXPECT_TRUE(form.AntiFreeze().Active);
    bool ran = false;
    // A zero timer runs as soon as Qt events are processed. No event loop runs here, so the flag
    // can be set only if DoProcess handles events itself.
    QTimer::singleShot(0, [&] { ran = true; });
    TLwAntiFreeze::DoProcess(true);
    EXPECT_TRUE(ran);
}

TEST_F(MainFormTest, LastUsedAccountIsReselectedIgnoringCaseAndWrittenBackAsListed)
{
    // The file says "my WORK" while the list says "My Work": the match ignores case, and the
    // listed spelling is then written back to the file.
    WriteIni(Format(TwoAccounts, "my WORK", TZelPreferences::ScramblePassword("pw home").c_str()));
    Start();
    EXPECT_EQ(ComboEntries(), (QStringList{"Home", "My Work"}));
    EXPECT_EQ(Find<QComboBox>("cmbxAccount")->currentText(), "My Work");
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "me@work.example");
    EXPECT_NE(ReadIni().find("Last Used Account=My Work\n"), std::string::npos);
    EXPECT_EQ(Find<QLabel>("lblAutoOpenMode")->text(), "Auto Open Mode: Off");
}

TEST_F(MainFormTest, MissingLastUsedAccountAsksToSelectAndPickingRecordsIt)
{
    // "Gone" is not among the listed accounts, so the window must not silently choose another one.
    WriteIni(Format(TwoAccounts, "Gone", TZelPreferences::ScramblePassword("pw home").c_str()));
    Start();
    EXPECT_EQ(ComboEntries(), (QStringList{"Please Select", "Home", "My Work"}));
    EXPECT_EQ(Find<QComboBox>("cmbxAccount")->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "");
    // Joining the three strings checks them at once: the sum is empty only if host, user name and
    // password are all empty.
    EXPECT_EQ(FForm->POP3().Host() + FForm->POP3().Username() + FForm->POP3().Password(), "");

    Pick("Home");
    // Once a real account is picked, the "Please Select" entry is removed and the indexes of the
    // others move down by one.
    EXPECT_EQ(ComboEntries(), (QStringList{"Home", "My Work"}));
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "me@home.example");
    EXPECT_EQ(FForm->POP3().Host(), "pop.home.example");
    EXPECT_EQ(FForm->POP3().Username(), "me");
    // The file holds the scrambled form; the client gets the plain password back.
    EXPECT_EQ(FForm->POP3().Password(), "pw home");
    EXPECT_NE(ReadIni().find("Last Used Account=Home\n"), std::string::npos);
    EXPECT_EQ(AppPreferences->LastUsedAccount(), "Home");

    Pick("My Work");
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "me@work.example");
    EXPECT_NE(ReadIni().find("Last Used Account=My Work\n"), std::string::npos);

    // FillAccountList (as after the preferences dialog) keeps the choice.
    FForm->FillAccountList();
    EXPECT_EQ(ComboEntries(), (QStringList{"Home", "My Work"}));
    EXPECT_EQ(Find<QComboBox>("cmbxAccount")->currentText(), "My Work");
}

// A secret store that is never reachable (no session bus).
class TUnreachableSecretStore : public TLwSecretStore {
public:
    TLwSecretResult ReadPassword(const std::string&) override { return Unreachable(); }
    TLwSecretResult WritePassword(const std::string&, const std::string&) override { return Unreachable(); }
    TLwSecretResult DeletePassword(const std::string&) override { return Unreachable(); }

private:
    // The one answer shared by all three operations. Its message reappears in brackets in the
    // debug log, where the test below looks for it.
    static TLwSecretResult Unreachable() { return {TLwSecretStatus::ssUnavailable, {}, "no session bus"}; }
};

TEST_F(MainFormTest, AnUnreachableKeychainIsNotedOnceInTheDebugLog)
{
    // "My Work" keeps no password in the file, so selecting it asks the keychain.
    WriteIni(Format(TwoAccounts, "My Work", TZelPreferences::ScramblePassword("pw home").c_str()));
    // The start itself selects "My Work" and so makes the first request to the keychain; picking
    // it again below makes the second. Two failures and one note show that the repeat is
    // suppressed.
    Start({"-DEBUG"}, std::make_unique<TUnreachableSecretStore>());
    ::testing::internal::CaptureStderr();
    Pick("Home");
    Pick("My Work");
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(FForm->POP3().Password(), "");
    const QStringList notes = DebugLines().filter("secret service cannot be reached (no session bus)");
    EXPECT_EQ(notes.size(), 1) << DebugLines().join('\n').toStdString();
}

TEST_F(MainFormTest, ShowPreviewHidesAndRestoresTheMessageDisplay)
{
    TMainForm& form = Start();
    form.show();
    // The splitter has reliable sizes only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* preview = Find<QCheckBox>("CheckBox1");
    auto* splitter = Find<QSplitter>("Splitter1");
    auto* list = Find<QWidget>("pnlMessages");  // the filter and the list
    auto* frame = Find<QWidget>("MailMessageFrame1");
    ASSERT_TRUE(preview->isChecked());
    splitter->setSizes({140, 260});
    // Read back instead of assuming 140 and 260, because the splitter scales the requested sizes
    // to the height it has.
    const QList<int> shared = splitter->sizes();

    preview->click();
    // Lets the pending layout work run, so the heights below are current.
    QApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    // Handle 1 lies between the first and the second widget; Qt keeps handle 0 hidden.
    EXPECT_FALSE(splitter->handle(1)->isVisible());
    EXPECT_EQ(list->height(), splitter->height());

    // The list gets back the share of the height it had.
    preview->click();
    QApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(splitter->handle(1)->isVisible());
    // The restored sizes have to equal the ones read before hiding, not just be in a similar
    // proportion.
    EXPECT_EQ(splitter->sizes(), shared);
}

TEST_F(MainFormTest, EnablingRulesWhileDisconnectedAndWhileBusy)
{
    TMainForm& form = Start();
    auto* list = Find<TMessageList>("lstvwMessages");
    list->AddMessage({.Number = 1, .From = "a", .Subject = "b", .Size = 1024});
    // A message is selected on purpose: Delete and Save can then be disabled only for lack of a
    // connection, not for lack of a selection.
    list->SetSelected(1, true);
    form.ActionListUpdate();

    const auto enabled = [&](const char* name) { return Find<QAction>(name)->isEnabled(); };
    EXPECT_TRUE(enabled("actnConnect"));
    EXPECT_FALSE(enabled("actnDisconnect"));
    EXPECT_FALSE(enabled("actnRetrieve"));
    EXPECT_FALSE(enabled("actnDeleteMsg"));
    EXPECT_FALSE(enabled("actnSaveMsg"));
    EXPECT_TRUE(Find<QComboBox>("cmbxAccount")->isEnabled());
    for (const char* always : {"actnExit", "actnAbout", "actnPreferences", "actnHelp", "actnDebugWindow"})
        EXPECT_TRUE(enabled(always)) << always;

    // No ActionListUpdate follows, so SetBusy has to refresh the enabled states by itself.
    form.SetBusy(true);
    EXPECT_FALSE(enabled("actnConnect"));
    EXPECT_FALSE(Find<QComboBox>("cmbxAccount")->isEnabled());
    EXPECT_TRUE(enabled("actnPreferences"));
    form.SetBusy(false);
    EXPECT_TRUE(enabled("actnConnect"));
}

TEST_F(MainFormTest, ActionsMenusAndControlsCarryTheirNames)
{
    Start();
    // Pairs object names with captions. The names matter because the tests find the actions by
    // them, so a renamed action fails here with its name in the trace.
    const struct {
        const char* name;
        const char* caption;
    } actions[] = {
        {"actnConnect", "Connect"},
        {"actnDisconnect", "Disconnect"},
        {"actnRetrieve", "Retrieve"},
        {"actnExit", "Exit"},
        {"actnAbout", "About"},
        {"actnDeleteMsg", "Delete"},
        {"actnDebugWindow", "View Window"},
        {"actnPreferences", "Preferences..."},
        {"actnHelp", "Index..."},
        {"actnSaveMsg", "Save..."},
        {"actnSelectJunk", "Select Junk"},
        {"actnTrustSender", "Always Trust This Sender"},
        {"actnBlockSender", "Block This Sender"},
        {"actnBlockDomain", "Block Domain"},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        // The ampersands that mark Alt letters are removed, so a changed letter does not break the
        // comparison of captions.
        EXPECT_EQ(Find<QAction>(a.name)->text().remove('&'), a.caption);
    }
    EXPECT_EQ(Find<QAction>("actnConnect")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(Find<QAction>("actnConnect")->toolTip(), "Connect to Mail Server");
    EXPECT_EQ(Find<QAction>("actnSelectJunk")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
    auto* list = Find<TMessageList>("lstvwMessages");
    // Fatal, because the header checks below read columns 3 and 4 by number.
    ASSERT_EQ(list->model()->columnCount(), TMessageListModel::colCount);
    EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString(), "Size");
    EXPECT_EQ(list->model()->headerData(4, Qt::Horizontal).toString(), "Verdict");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // These belong to different classes, so they are looked up as plain QObject and just their
    // existence is checked.
    for (const char* name : {"ToolBar1", "Panel2", "Label1", "tmrProgress", "stsbrMain", "mnmnMain"})
        EXPECT_NE(FForm->findChild<QObject*>(name), nullptr) << name;
}

// The tool bar holds the window's own commands (the very actions of its menus, so a
// button is enabled exactly when its command is), each with an icon and a short text.
TEST_F(MainFormTest, TheToolBarShowsTheMenusCommandsWithIconsAndText)
{
    Start();
    auto* bar = Find<QToolBar>("ToolBar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Collects pointers, not captions: a tool bar entry has to be the same QAction as the menu's,
    // and a separate action with equal text would fail.
    QSet<QAction*> inMenus;
    for (QAction* entry : FForm->menuBar()->actions())
        for (QAction* action : entry->menu()->actions()) inMenus.insert(action);
    QStringList texts;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) continue;
        // The buttons show the icon text, which can be shorter than the menu caption:
        // "Preferences" here stands for "Preferences..." in the menu.
        texts << action->iconText();
        EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        EXPECT_TRUE(inMenus.contains(action)) << action->objectName().toStdString();
    }
    // The comparison includes the order, so moving a button means changing this list too.
    EXPECT_EQ(texts, (QStringList{"Connect", "Disconnect", "Retrieve", "Delete", "Undo", "Save", "View Source",
                                  "Preferences"}));
}

// The certificate question says what is wrong with the server's certificate, for each
// fault, and Yes lets the connection go on to the listing without a second Connect.
TEST_F(MainFormTest, TheCertificateQuestionNamesTheFaultAndYesGoesOnToTheListing)
{
    test::TempDir certs;
    test::TTestCertificateRequest authorityRequest;
    authorityRequest.CommonName = "Letterwell Test Authority";
    authorityRequest.AltNames = {};
    authorityRequest.Authority = true;
    // Issues the certificates of the rows below. It is not installed as a trusted authority, which
    // the last row uses as its fault.
    const test::TTestCertificate authority = test::MakeTestCertificate(certs.Path(), "authority", authorityRequest);
    // Starts from a certificate issued by the test authority and lets the row change what it
    // needs, so a row differs from the sound request in one respect.
    const auto request = [&](auto change) {
        test::TTestCertificateRequest r;
        r.Issuer = &authority;
        change(r);
        return r;
    };
    const struct {
        const char* name;
        test::TTestCertificateRequest request;
        const char* reason;
        // Decides which half of the checks runs: Yes has to end in a listing, No has to end
        // without a connection.
        bool answerYes;
    } rows[] = {
        {"self-signed", request([](auto& r) { r.Issuer = nullptr; }),
         "The certificate is self-signed: no trusted authority vouches for it.", true},
        {"expired", request([](auto& r) {
             // Valid from ten days ago for 86400 seconds, that is one day, so the validity ended
             // nine days ago.
             r.ValidFromSeconds = -10 * 86400;
             r.ValidForSeconds = 86400;
         }),
         "The certificate has expired.", false},
        {"not yet valid", request([](auto& r) { r.ValidFromSeconds = 86400; }), "The certificate is not yet valid.",
         false},
        {"issued for another host", request([](auto& r) { r.AltNames = {"IP:127.0.0.2"}; }),
         "The certificate is for another host, not for \"127.0.0.1\".", false},
        {"unknown authority", request([](auto&) {}),
         "The certificate's issuer is unknown: it is not one of the trusted authorities.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TPop3TestServer pop;
        pop.AddMessage("From: a@example.org\nSubject: Over TLS\n\nbody\n");
        const test::TTestCertificate certificate = test::MakeTestCertificate(certs.Path(), row.name, row.request);
        // The front speaks TLS with the row's certificate and passes the traffic on to the plain
        // POP3 server. The account below is therefore given the front's port, while the commands
        // are counted at the server behind it.
        test::TTlsFront front(certificate, pop.Port());
        WriteIni(
            Format("[General]\nAccounts=Secure\nLast Used Account=Secure\nAuto Open Mail=0\n[Secure]\n"
                   "POP3 Server=127.0.0.1\nPOP3 Port=%d\nSecurity=TLS\nPOP3 Username=alice\n"
                   "POP3 Password=%s\n",
                   front.Port(), TZelPreferences::ScramblePassword("wonderland").c_str()));
        TMainForm& form = Start();
        FUi.Calls.clear();
        // Assigning replaces any answer left from an earlier row, so the question gets exactly
        // this one.
        FUi.MessageBoxAnswers = {row.answerYes ? id::Yes : id::No};
        // This one trigger covers the failed check, the question and, after Yes, the second
        // connection with login and listing.
        Find<QAction>("actnConnect")->trigger();

        ASSERT_EQ(FUi.Calls.size(), 1u);  // the question, and no error box after it
        const std::string& question = FUi.Calls[0].Text;
        EXPECT_TRUE(question.starts_with("The server's certificate could not be verified.\n")) << question;
        EXPECT_NE(question.find(row.reason), std::string::npos) << question;
        EXPECT_NE(question.find("Trust this exact certificate for the account \"Secure\""), std::string::npos);
        auto* list = Find<TMessageList>("lstvwMessages");
        if (row.answerYes) {
            EXPECT_TRUE(form.POP3().Connected());
            EXPECT_EQ(list->RowsShown(), 1);
            EXPECT_EQ(pop.CountOf("USER"), 1);  // the second connection, trusted, logged in
            EXPECT_EQ(pop.CountOf("LIST"), 1);
            // Both fingerprints are brought to one notation first, so a difference in separators
            // or case does not count; the stored one has to belong to the certificate the server
            // showed.
            EXPECT_EQ(NormalizeFingerprint(AppPreferences->GetAccountInfo("Secure").TLSFingerprint),
                      NormalizeFingerprint(test::CertificateFingerprint(certificate.CertFile)));
        } else {
            EXPECT_FALSE(form.POP3().Connected());
            EXPECT_EQ(list->RowsShown(), 0);
            EXPECT_EQ(pop.CountOf("USER"), 0);  // nothing of the account went out
        }
        // A window that said Yes is still connected, so it has to go before the row's server and
        // front are destroyed at the end of the loop body.
        FForm.reset();
        AppPreferences.reset();
    }
}

// Passwords kept scrambled in the file (no keychain) are said once, in a line above the
// list, until the user dismisses it for good.
TEST_F(MainFormTest, PasswordsInTheFileAreSaidOnceUntilDismissed)
{
    // The second gap is filled with nothing, so "Home" has an empty password entry and there is
    // nothing to warn about.
    WriteIni(Format(TwoAccounts, "Home", ""));  // no password in the file
    Start();
    EXPECT_TRUE(Find<QLabel>("lblPasswordNote")->isHidden());
    FForm.reset();
    AppPreferences.reset();

    WriteIni(Format(TwoAccounts, "Home", TZelPreferences::ScramblePassword("pw home").c_str()));
    Start();
    auto* note = Find<QLabel>("lblPasswordNote");
    ASSERT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains("kept scrambled, not encrypted")) << note->text().toStdString();
    // The label's text is HTML, so the path is escaped in the same way before the search.
    EXPECT_TRUE(note->text().contains(QString::fromStdString(IniPath()).toHtmlEscaped()));
    // Stands for a click on the link in the note; "dismiss" is the target that the window's
    // handler gets.
    emit note->linkActivated("dismiss");
    EXPECT_TRUE(note->isHidden());
    FForm.reset();
    AppPreferences.reset();
    // Started again without rewriting the file, which still holds the password: the note can stay
    // away only if the dismissal was saved.
    Start();
    EXPECT_TRUE(Find<QLabel>("lblPasswordNote")->isHidden());
}

// Every menu and every command in it opens from the keyboard: each caption has its
// Alt+letter, and no two entries of one menu share a letter.
TEST_F(MainFormTest, EveryMenuAndEveryEntryHasAMnemonic)
{
    // The debug switch makes the Debug menu part of the check.
    Start({"-DEBUG"});
    const auto mnemonic = [](const QString& text) {
        // Gives Alt+F for "&File" and an empty sequence for a text without a marked letter.
        const QKeySequence key = QKeySequence::mnemonic(text);
        return key.isEmpty() ? QString() : key.toString();
    };
    const auto checkMenu = [&](QMenu& menu) {
        SCOPED_TRACE(menu.title().toStdString());
        // Collected for one menu at a time, as the same letter may be used again in another menu.
        QStringList letters;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            const QString key = mnemonic(action->text());
            EXPECT_FALSE(key.isEmpty()) << action->text().toStdString();
            EXPECT_FALSE(letters.contains(key)) << action->text().toStdString();
            letters << key;
        }
    };
    QStringList titles;
    for (QAction* entry : FForm->menuBar()->actions()) {
        ASSERT_NE(entry->menu(), nullptr);
        const QString key = mnemonic(entry->text());
        EXPECT_FALSE(key.isEmpty()) << entry->text().toStdString();
        EXPECT_FALSE(titles.contains(key)) << entry->text().toStdString();
        titles << key;
        checkMenu(*entry->menu());
    }
    // Counts the debug menu too; a new menu needs a new number here.
    EXPECT_EQ(titles.size(), 6);
    // The preview's own menus (attachments, message text).
    for (QMenu* menu : FForm->findChildren<QMenu*>())
        if (menu->parent() != FForm->menuBar() && !menu->actions().isEmpty()) checkMenu(*menu);
    // The labels of the window's fields take their field's focus with Alt+letter.
    for (const char* name : {"Label1", "LabeledEdit2Label"}) {
        // A label can pass its Alt letter on only if it has a buddy, the field that takes the
        // focus, so both are checked.
        auto* label = Find<QLabel>(name);
        EXPECT_FALSE(mnemonic(label->text()).isEmpty()) << name;
        EXPECT_NE(label->buddy(), nullptr) << name;
    }
}

TEST_F(MainFormTest, TabWalksAccountFilterListThenThePreview)
{
    TMainForm& form = Start();
    form.show();
    form.activateWindow();
    // Keyboard focus is reliable only in the active window; without it focusWidget() could be null
    // in the loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Find<QComboBox>("cmbxAccount")->setFocus();
    QStringList walked;
    for (int i = 0; i < 3; ++i) {
        // The key goes to the widget that has the focus at that moment, so each Tab starts where
        // the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    // Without a message the preview shows its (empty) HTML page.
    EXPECT_EQ(walked, (QStringList{"edtFilter", "lstvwMessages", "wbrwsrHTML"}));
}

TEST_F(MainFormTest, ExitEndsTheProgramWithTheDebugWindowOpen)
{
    TMainForm& form = Start({"-DEBUG"});
    // As the program entry wires it. Qt's quit first closes every window shown: one
    // that refuses (the debug window ignores its close box) keeps the program running.
    QObject::connect(&form, &TMainForm::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    Find<QAction>("actnDebugWindow")->trigger();
    ASSERT_TRUE(form.DebugForm()->isVisible());

    bool timedOut = false;
    // The exit action has to run inside the event loop, so it is posted here and fires once exec()
    // below has started.
    QTimer::singleShot(0, &form, [&] { Find<QAction>("actnExit")->trigger(); });
    QTimer timeout;
    timeout.setSingleShot(true);
    // A guard for the case the test is about: if the program refuses to quit, this ends the loop
    // after five seconds with status 1 instead of hanging the run.
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    timeout.start(5000);
    ::testing::internal::CaptureStderr();
    const int status = QApplication::exec();  // the program's own event loop
    (void)::testing::internal::GetCapturedStderr();
    // Stopped before the checks, so the guard cannot fire in a later event loop.
    timeout.stop();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormTest, EscapeOrCtrlWHidesTheDebugWindowAndUnchecksViewWindow)
{
    TMainForm& form = Start({"-DEBUG"});
    form.show();
    // The window is shown afresh for each key, so the second round also proves that it can be
    // reopened after being hidden this way.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(key.toString().toStdString());
        Find<QAction>("actnDebugWindow")->trigger();
        ASSERT_TRUE(form.DebugForm()->isVisible());
        form.DebugForm()->activateWindow();
        // Key sequences act as shortcuts in the active window, so the test waits until the debug
        // window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.DebugForm()));
        QTest::keySequence(form.DebugForm(), key);
        EXPECT_FALSE(form.DebugForm()->isVisible());
        EXPECT_FALSE(Find<QAction>("actnDebugWindow")->isChecked());
    }
}

TEST_F(MainFormTest, UnverifiedCertificateAsksAndYesTrustsExactlyItForTheAccount)
{
    WriteIni(Format(TwoAccounts, "Home", TZelPreferences::ScramblePassword("pw home").c_str()));
    TMainForm& form = Start();
    EXPECT_EQ(form.POP3().Port(), 110);  // an account written before the security existed
    EXPECT_EQ(form.POP3().Security(), TLwSecurity::secNone);
    const TLwCertificateInfo certificate{"CN=pop.home.example", "CN=pop.home.example", "2026-01-01 00:00:00 UTC",
                                         "2027-01-01 00:00:00 UTC", "AB:CD:EF"};
    // The exception is built by hand and given to the window's handler, so the question can be
    // tested without a server.
    const ELwCertificateError error("The server's certificate could not be verified.\nThe certificate is self-signed.",
                                    {"The certificate is self-signed."}, certificate);
    FUi.MessageBoxAnswers.push_back(id::No);
    form.ApplicationEventsException(error);
    ASSERT_EQ(FUi.Calls.size(), 1u);
    EXPECT_NE(FUi.Calls[0].Text.find("self-signed"), std::string::npos);
    EXPECT_NE(FUi.Calls[0].Text.find("Trust this exact certificate for the account \"Home\""), std::string::npos);
    // The flags combine several choices in one number; the mask keeps the bits for the default
    // button.
    EXPECT_EQ(FUi.Calls[0].Flags & mb::DefButtonMask, mb::DefButton2);  // No is the default
    // After No the fingerprint must not have reached the file.
    EXPECT_EQ(ReadIni().find("TLS Fingerprint=AB"), std::string::npos);

    // Yes connects again at once: here to a port where nobody listens.
    form.POP3().SetHost("127.0.0.1");
    // An unused local port makes the new connection fail quickly and without any network, which
    // gives the "Connection failed" status checked below.
    form.POP3().SetPort(test::UnusedLocalPort());
    FUi.MessageBoxAnswers.push_back(id::Yes);
    form.ApplicationEventsException(error);
    EXPECT_NE(ReadIni().find("TLS Fingerprint=AB:CD:EF"), std::string::npos);
    EXPECT_EQ(Find<QLabel>("stsbrMainPanel0")->text(), "Status: Connection failed");
    // The running client has to know the fingerprint as well as the file; otherwise the immediate
    // second connection would ask again.
    EXPECT_EQ(form.POP3().TrustedFingerprint(), "AB:CD:EF");
    EXPECT_EQ(AppPreferences->GetAccountInfo("Home").Password, "pw home");  // the rest of the account is kept

    // Any other TLS failure is explained in a box, without a question.
    FUi.Calls.clear();
    FUi.Beeps = 0;
    form.ApplicationEventsException(ELwTLSError("The server does not offer STARTTLS (STLS)."));
    ASSERT_EQ(FUi.Calls.size(), 1u);
    // The box offers OK alone, as there is no certificate here that the user could choose to
    // trust.
    EXPECT_EQ(FUi.Calls[0].Flags & mb::ButtonsMask, mb::Ok);
    EXPECT_EQ(FUi.Beeps, 0);
}

// Trusting a certificate writes the fingerprint only: a password the keychain cannot give at
// this moment (locked, prompt cancelled) is not written back as an empty one.
TEST_F(MainFormTest, TrustingACertificateKeepsAPasswordTheKeychainCouldNotGive)
{
    WriteIni(Format(TwoAccounts, "My Work", ""));  // "My Work" keeps its password in the keychain
    // Shared between the test and the store that Start takes over, so the test can still look at
    // the passwords afterwards.
    auto secrets = std::make_shared<test::TFakeSecrets>();
    secrets->Passwords["My Work"] = "pw work";
    secrets->ReadsFail = true;  // reads fail, a delete would go through
    TMainForm& form = Start({}, std::make_unique<test::TFakeSecretStore>(secrets));
    const ELwCertificateError error("The server's certificate could not be verified.", {"self-signed"},
                                    {"CN=x", "CN=x", "2026-01-01 00:00:00 UTC", "2027-01-01 00:00:00 UTC", "AB:CD"});
    form.POP3().SetHost("127.0.0.1");  // Yes connects again: to a port where nobody listens
    form.POP3().SetPort(test::UnusedLocalPort());
    FUi.MessageBoxAnswers.push_back(id::Yes);
    form.ApplicationEventsException(error);
    EXPECT_EQ(secrets->Passwords["My Work"], "pw work");
    EXPECT_EQ(TIniFile(IniPath()).ReadString("My Work", "TLS Fingerprint", ""), "AB:CD");
    // The key must be absent, not just empty: an empty entry would be a password written to the
    // file.
    EXPECT_FALSE(TIniFile(IniPath()).ValueExists("My Work", "POP3 Password"));
    EXPECT_EQ(form.POP3().TrustedFingerprint(), "AB:CD");
}

TEST_F(MainFormTest, ADamagedStoredPasswordIsNotedAndTheAccountIsAppliedWithoutIt)
{
    // A stored password that is not hexadecimal reads empty; the debug log says why.
    WriteIni(
        "[General]\nAccounts=Home\nLast Used Account=Home\n[Home]\nPOP3 Server=pop.home.example\n"
        "POP3 Password=4Z\n");
    TMainForm& form = Start({"-DEBUG"});
    EXPECT_EQ(FUi.Beeps, 0);
    EXPECT_TRUE(FUi.Calls.empty());
    // One line names the account; the damaged password causes neither a beep nor a box, and the
    // start goes on.
    EXPECT_EQ(DebugLines().filter("password stored for the account \"Home\"").size(), 1)
        << DebugLines().join('\n').toStdString();
    // The other fields of the account are still applied, so a bad password costs just the
    // password.
    EXPECT_EQ(form.POP3().Host(), "pop.home.example");
    EXPECT_EQ(form.POP3().Password(), "");
    EXPECT_EQ(form.windowTitle(), "Letterwell [DEBUG]");
}

TEST_F(MainFormTest, WhileConnectedTheAccountIsLockedAndClosingSendsQuit)
{
    test::TPop3TestServer server;
    server.AddMessage("Subject: hi\n\nbody\n");
    WriteIni(
        Format("[General]\nAccounts=Local\nLast Used Account=Local\n[Local]\nPOP3 Server=127.0.0.1\n"
               "POP3 Username=%s\nPOP3 Password=%s\n",
               server.User().c_str(), TZelPreferences::ScramblePassword(server.Password()).c_str()));
    TMainForm& form = Start({"-DEBUG"});
    // The account in the file names no port, so the test server's port is set on the client
    // directly.
    form.POP3().SetPort(server.Port());
    ::testing::internal::CaptureStderr();
    form.POP3().Connect();
    // Connect was called on the client and not through the action, so the window has to be told to
    // refresh its commands.
    form.ActionListUpdate();

    const auto enabled = [&](const char* name) { return Find<QAction>(name)->isEnabled(); };
    EXPECT_FALSE(enabled("actnConnect"));
    EXPECT_TRUE(enabled("actnDisconnect"));
    EXPECT_TRUE(enabled("actnRetrieve"));
    EXPECT_FALSE(Find<QComboBox>("cmbxAccount")->isEnabled());
    // Connected but without a selection, Delete stays off; the selection made next turns it on.
    EXPECT_FALSE(enabled("actnDeleteMsg"));
    Find<TMessageList>("lstvwMessages")->AddMessage({.Number = 1, .From = "a", .Subject = "b", .Size = 1024});
    Find<TMessageList>("lstvwMessages")->SetSelected(1, true);  // the selection change updates the actions
    EXPECT_TRUE(enabled("actnDeleteMsg"));
    EXPECT_TRUE(enabled("actnSaveMsg"));
    form.SetBusy(true);
    EXPECT_FALSE(enabled("actnRetrieve"));
    EXPECT_FALSE(enabled("actnDeleteMsg"));
    EXPECT_TRUE(enabled("actnDisconnect"));  // stays available to end a running operation
    form.SetBusy(false);

    form.close();
    (void)::testing::internal::GetCapturedStderr();
    // The server may still be reading when close() returns, so its record is read only after it
    // has become idle.
    ASSERT_TRUE(server.WaitUntilIdle());
    const auto commands = server.Commands();
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");

    // The log shows what the server said, never what was sent.
    const QString log = DebugLines().join('\n');
    EXPECT_TRUE(log.contains(" - Net: Connected.")) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(" - Net: \\+OK[^\n]*<EOL>")));
    EXPECT_FALSE(log.contains(QString::fromStdString(server.Password())));
    EXPECT_FALSE(log.contains(QString::fromStdString("USER " + server.User()))) << log.toStdString();
}

TEST_F(MainFormTest, StatusLineFormatsAndExitClosesTheWindow)
{
    TMainForm& form = Start();
    // Takes printf-style arguments of mixed types, here a number and a text; the "Status: " in
    // front is added by the window.
    form.SetStatusFmt("Retrieving %d of %s", 3, "7");
    EXPECT_EQ(Find<QLabel>("stsbrMainPanel0")->text(), "Status: Retrieving 3 of 7");

    form.show();
    // The spy has to be attached before the action, or the signal would be missed. A count of one
    // also rules out a second Closed from the same exit.
    QSignalSpy closed(&form, &TMainForm::Closed);
    Find<QAction>("actnExit")->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace lw
