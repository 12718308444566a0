/*
 * Drives the preferences dialog the way a user does, by selecting, typing, pressing keys and
 * triggering actions, while scripted answers stand in for the message boxes. The fixture writes an
 * INI file, puts a store on it into the global AppPreferences and then creates the form, in that
 * order, because the form takes its store from there. Changes stay in the form until OK writes
 * them, so most tests end by reading the file with a separate store. Passwords lie either in the
 * file or in a fake keychain that the dialog's store and the checking store share. Further helpers
 * check the Alt letters here and in the program's other dialogs.
 */
#include "prefs/frmPreferences.h"

#include "prefs/frmOAuthEndpoints.h"
#include "zel/frmAboutBox.h"
#include "zel/frmHelpForm.h"

#include "rtl/LwSysUtils.h"
#include "support/LwFakeSecretStore.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwModalWatcher.h"
#include "support/gui/LwScriptedModalUi.h"

#include <QAction>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeySequence>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "rtl/LwIniFiles.h"
#include "verdict/LwSenderLists.h"

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace lw {
namespace {

using TKind = test::TScriptedModalUi::TKind;

// Holds all that one test needs: the folder, the scripted boxes, the form and the notes. Only the
// store is outside it, in a global, so it has to be released by hand.
class PreferencesFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The form goes before the store it works on. The store must not outlive the test either,
        // since its note callback points to this fixture.
        FForm.reset();
        AppPreferences.reset();
    }

    // Writes the INI file, creates the store on it (with the fake keychain holding secrets,
    // when given; debug notes go to FNotes) and opens the dialog.
    TPreferencesForm& Open(const std::string& ini, std::shared_ptr<test::TFakeSecrets> secrets = nullptr)
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the store opens it. Binary mode keeps the line ends as given. The file is
        // replaced; a test may still pass ReadIni() as the text, since that copy is made before
        // the call.
        std::ofstream(IniPath(), std::ios::binary) << ini;
        AppPreferences = std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, IniPath());
        // Has to come before the form, which reads the accounts and their passwords when it opens.
        if (secrets) AppPreferences->SetSecretStore(std::make_unique<test::TFakeSecretStore>(secrets));
        AppPreferences->SetOnDebugNote([this](const std::string& note) { FNotes.push_back(note); });
        // A second Open in the same test destroys the form before it, so a reference from the
        // first call must not be used afterwards.
        FForm = std::make_unique<TPreferencesForm>();
        return *FForm;
    }

    [[nodiscard]] std::string IniPath() const { return FDir.File("letterwell.ini"); }
    [[nodiscard]] std::string ReadIni() const { return test::ReadFileText(IniPath()); }
    // The store as the next start of the program sees it.
    [[nodiscard]] TZelPreferences Reread() const { return TZelPreferences({"letterwell"}, IniPath()); }
    // Gives the new store the same secrets object that the dialog's store used, so it sees what OK
    // left in the keychain. With null, passwords come from the file.
    [[nodiscard]] std::unique_ptr<TZelPreferences> Reread(std::shared_ptr<test::TFakeSecrets> secrets) const
    {
        auto prefs = std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, IniPath());
        if (secrets) prefs->SetSecretStore(std::make_unique<test::TFakeSecretStore>(std::move(secrets)));
        return prefs;
    }

    // The names in the order shown, which after a rename need not be sorted.
    [[nodiscard]] QStringList Entries() const
    {
        QStringList out;
        for (int i = 0; i < FForm->lstbxAccounts->count(); ++i) out << FForm->lstbxAccounts->item(i)->text();
        return out;
    }

    void Select(const QString& name)
    {
        const auto found = FForm->lstbxAccounts->findItems(name, Qt::MatchExactly);
        // In a helper, a failed ASSERT leaves only the helper; the calling test runs on with the
        // account that was shown before.
        ASSERT_EQ(found.size(), 1);
        FForm->lstbxAccounts->setCurrentItem(found[0]);
        // Setting the current item from code is not a click, so the handler is called as a click
        // would call it and the fields are loaded.
        FForm->lstbxAccountsClick();
    }

    void Add(test::TScriptedModalUi& ui, const std::string& name)
    {
        // The answer must be queued first: the input box opens and takes it while the action runs.
        ui.InputAnswers.push_back(name);
        FForm->actnAdd->trigger();
    }
    void Rename(test::TScriptedModalUi& ui, const QString& from, const std::string& to)
    {
        Select(from);
        ui.InputAnswers.push_back(to);
        FForm->actnRename->trigger();
    }
    void Delete(const QString& name)  // the scripted box answers Yes
    {
        Select(name);
        FForm->actnDelete->trigger();
    }

    // Declared first and therefore destroyed last, after the form.
    test::TempDir FDir;
    // A test that makes a local TScriptedModalUi finds the calls there instead of here, and hands
    // that one to the helpers.
    test::TScriptedModalUi FUi;  // no real message box ever blocks a test
    std::unique_ptr<TPreferencesForm> FForm;
    // Not cleared by Open, so a count covers every form opened in the test.
    std::vector<std::string> FNotes;
};

// Ends inside [Work], so a test can append lines to give that account more keys. Auto Open Mail is
// 0, the opposite of its default, to show that the form reads the file. The CRLF line ends are
// part of the text that a test compares when nothing may be written.
const std::string TwoAccounts =
    "[General]\r\nAccounts=Home,Work\r\nAuto Open Mail=0\r\nPrevent Viruses=1\r\n"
    "[Advanced]\r\nUseAntiFreeze=1\r\n"
    "[Home]\r\nPOP3 Server=pop.home.test\r\nE-Mail Address=me@home.test\r\nPOP3 Username=me\r\nPOP3 Password=" +
    TZelPreferences::ScramblePassword("homepw") +
    "\r\n"
    "[Work]\r\nPOP3 Server=pop.work.test\r\nE-Mail Address=me@work.test\r\nPOP3 Username=worker\r\nPOP3 Password=" +
    TZelPreferences::ScramblePassword("workpw") + "\r\n";

TEST_F(PreferencesFormTest, OpeningWithNoAccountsShowsNoErrorAndStartsOnGeneral)
{
    test::TScriptedModalUi ui;
    auto& form = Open("");
    // No account is no error: no box (there used to be one every time).
    EXPECT_TRUE(ui.Calls.empty());
    EXPECT_EQ(form.PageControl1->currentWidget(), form.tbshtGeneral);
    // OK becomes available through a change, and filling the fields while the dialog opens must
    // not count as one. Button1 follows the state of the action.
    EXPECT_FALSE(form.actnOK->isEnabled());
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_TRUE(form.chckbxAutoOpen->isChecked());  // the defaults of a missing file
    EXPECT_EQ(form.windowTitle(), "Preferences");
}

TEST_F(PreferencesFormTest, TheSendersPageRemovesFromTheListsAndSetsTheProvidersIdOnOk)
{
    const std::string file = TLwSenderLists::DefaultFileName();
    // Written before Open, because the form reads the lists when it is created. The file has its
    // own default place outside the fixture's folder, so the test removes it at the end.
    std::ofstream(file) << "friend anna@example.org\nfriend-domain friends.test\nblocked-domain spam.test\n";
    // The added line belongs to [Work], the last section.
    auto& form = Open(TwoAccounts + "Provider Authserv-Id=mx.work.test\r\n");
    ASSERT_EQ(form.lstbxFriends->count(), 2);
    EXPECT_EQ(form.lstbxFriends->item(0)->text(), "anna@example.org");
    EXPECT_EQ(form.lstbxFriends->item(1)->text(), "@friends.test (whole domain)");
    ASSERT_EQ(form.lstbxBlocked->count(), 1);
    ASSERT_EQ(form.grdAuthservIds->rowCount(), 2);
    // The rows follow the accounts, Home and then Work; column 1 holds the id.
    EXPECT_EQ(form.grdAuthservIds->item(0, 1)->text(), "");
    EXPECT_EQ(form.grdAuthservIds->item(1, 1)->text(), "mx.work.test");

    form.lstbxFriends->item(1)->setSelected(true);
    form.btnRemoveFriend->click();
    EXPECT_EQ(form.lstbxFriends->count(), 1);
    EXPECT_TRUE(form.actnOK->isEnabled());
    // The blanks are there to be dropped: "mx.home.test" is what must reach the file.
    form.grdAuthservIds->item(0, 1)->setText(" mx.home.test ");
    form.grdAuthservIds->item(1, 1)->setText("");
    // Built anew from the file, this still finds three entries although the page now shows two.
    EXPECT_EQ(TLwSenderLists(file).Entries().size(), 3u) << "nothing changes before OK";
    form.actnOK->trigger();

    // The middle value tells a whole domain from a single address. The entries that remain keep
    // their order.
    const std::vector<TLwSenderEntry> left = {{"anna@example.org", false, TLwSenderStatus::Friend},
                                              {"spam.test", true, TLwSenderStatus::Blocked}};
    EXPECT_EQ(TLwSenderLists(file).Entries(), left);
    EXPECT_EQ(Reread().AccountAuthservId("Home"), "mx.home.test");
    EXPECT_EQ(Reread().AccountAuthservId("Work"), "") << "cleared: learned anew";
    std::remove(file.c_str());
}

TEST_F(PreferencesFormTest, OpeningShowsTheStoredOptionsAndTheFirstAccount)
{
    test::TScriptedModalUi ui;
    auto& form = Open(TwoAccounts);
    EXPECT_TRUE(ui.Calls.empty());
    EXPECT_FALSE(form.chckbxAutoOpen->isChecked());
    EXPECT_TRUE(form.chckbxPreventViruses->isChecked());
    EXPECT_TRUE(form.chckbxAntiFreeze->isChecked());
    EXPECT_EQ(Entries(), (QStringList{"Home", "Work"}));
    EXPECT_EQ(form.lblddtAccName->text(), "Home");
    EXPECT_TRUE(form.lblddtAccName->isReadOnly());
    EXPECT_EQ(form.lblddtServer->text(), "pop.home.test");
    EXPECT_EQ(form.lblddtPassword->text(), "homepw");
    // text() returns the real password; what the screen shows is one star for each of its six
    // characters.
    EXPECT_EQ(form.lblddtPassword->displayText(), "******");
    EXPECT_FALSE(form.actnOK->isEnabled());

    Select("Work");  // showing another account changes the edits
    EXPECT_EQ(form.lblddtUsername->text(), "worker");
    // Loading another account changes the edits, and an edit that changes enables OK, even though
    // the user has altered nothing.
    EXPECT_TRUE(form.actnOK->isEnabled());
    QTest::keyClick(form.lstbxAccounts, Qt::Key_Up);  // so does moving with the keyboard
    EXPECT_EQ(form.lblddtAccName->text(), "Home");
    EXPECT_TRUE(ui.Calls.empty());
}

TEST_F(PreferencesFormTest, WithNoAccountAddKeepsWhatWasTypedAndOffersTheAddressAsTheName)
{
    auto& form = Open("");
    // Brings the accounts page to the front and shows the given text as a hint.
    form.ShowAccountsPage("To connect, fill in your account's details, then press Add.");
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet2);
    EXPECT_FALSE(form.lblHint->isHidden());
    QTest::keyClicks(form.lblddtMailAddress, "dana@mail.example");
    QTest::keyClicks(form.lblddtServer, "pop.mail.example");
    QTest::keyClicks(form.lblddtUsername, "dana");
    QTest::keyClicks(form.lblddtPassword, "secret");
    // Found by the enum value kept as item data, not by its caption. Setting the index from code
    // does not emit activated, so the port does not follow and is set separately.
    form.cmbxSecurity->setCurrentIndex(form.cmbxSecurity->findData(static_cast<int>(TLwSecurity::secTLS)));
    form.spnedtPort->setValue(995);

    FUi.InputAnswers.push_back("Dana");
    form.actnAdd->trigger();
    ASSERT_EQ(FUi.Calls.size(), 1u);  // the name only
    EXPECT_EQ(FUi.Calls[0].Kind, TKind::InputQuery);
    // The typed address is offered as the name; the answer "Dana" replaces it.
    EXPECT_EQ(FUi.Calls[0].Value, "dana@mail.example");
    EXPECT_EQ(Entries(), QStringList{"Dana"});
    EXPECT_EQ(form.lblddtAccName->text(), "Dana");
    EXPECT_EQ(form.lblddtServer->text(), "pop.mail.example");
    EXPECT_EQ(form.lblddtPassword->text(), "secret");
    // Update was never pressed: Add took over the typed fields, and OK writes them.
    form.actnOK->trigger();
    const TZelAccountInfo saved = Reread().GetAccountInfo("Dana");
    EXPECT_EQ(saved.EMailAddress, "dana@mail.example");
    EXPECT_EQ(saved.Server, "pop.mail.example");
    EXPECT_EQ(saved.Username, "dana");
    EXPECT_EQ(saved.Password, "secret");
    EXPECT_EQ(saved.Security, TLwSecurity::secTLS);
    EXPECT_EQ(saved.Port, 995);

    // With an account shown, Add starts the next one empty, as before.
    FUi.InputAnswers.push_back("Other");
    form.actnAdd->trigger();
    // The address is offered only when no account is shown. From the second account on, both the
    // suggested name and the fields start empty.
    EXPECT_EQ(FUi.Calls.back().Value, "");
    EXPECT_EQ(form.lblddtServer->text(), "");
}

// With no account, an address of a known provider fills in what is not typed yet,
// when the field is left or on Add; an account shown, a typed server or an unknown
// provider keep the fields as they are.
TEST_F(PreferencesFormTest, WithNoAccountAKnownProvidersAddressFillsInTheServerSettingsNotTyped)
{
    auto& form = Open("");
    form.ShowAccountsPage("");
    // setText does not emit editingFinished, so the helper emits it as leaving the field would.
    const auto leaveAddress = [&](const QString& address) {
        form.lblddtMailAddress->setText(address);
        emit form.lblddtMailAddress->editingFinished();
    };
    QTest::keyClicks(form.lblddtUsername, "kim");
    leaveAddress("x@unknown.example");
    EXPECT_EQ(form.lblddtServer->text(), "");
    // The domain is matched whatever its letter case.
    leaveAddress("kim@GMX.de");
    EXPECT_EQ(form.lblddtServer->text(), "pop.gmx.net");
    EXPECT_EQ(form.spnedtPort->value(), 995);
    EXPECT_EQ(form.cmbxSecurity->currentData().toInt(), static_cast<int>(TLwSecurity::secTLS));
    EXPECT_EQ(form.cmbxSignIn->currentData().toString(), "");
    // The typed user name stays. Only an empty one is filled with the whole address, as the saved
    // account below shows.
    EXPECT_EQ(form.lblddtUsername->text(), "kim");
    EXPECT_TRUE(form.lblHint->text().startsWith("Settings for GMX filled in.")) << form.lblHint->text().toStdString();
    EXPECT_FALSE(form.lblHint->isHidden());

    // A server the user typed stays, and so do its port and security.
    form.lblddtServer->setText("pop.own.example");
    form.spnedtPort->setValue(110);
    // The provider is known, but the server is the user's own. Port 110 must stay with it, because
    // a port from another provider's settings would not belong to that server.
    leaveAddress("kim@gmail.com");
    EXPECT_EQ(form.lblddtServer->text(), "pop.own.example");
    EXPECT_EQ(form.spnedtPort->value(), 110);

    // Add fills in before it asks for the name, also when the field was never left.
    form.lblddtServer->clear();
    // Emptied fields count as not typed, so they may be filled in again.
    form.lblddtUsername->clear();
    form.lblddtMailAddress->setText("ann@gmx.net");
    FUi.InputAnswers.push_back("Ann");
    form.actnAdd->trigger();
    // One box for the name and no message: on Add the settings are filled in silently.
    EXPECT_EQ(FUi.CallsOf(TKind::InputQuery).size(), 1u);
    EXPECT_TRUE(FUi.CallsOf(TKind::MessageBox).empty());
    form.actnOK->trigger();
    const TZelAccountInfo saved = Reread().GetAccountInfo("Ann");
    EXPECT_EQ(saved.Server, "pop.gmx.net");
    EXPECT_EQ(saved.Username, "ann@gmx.net");
    EXPECT_EQ(saved.Security, TLwSecurity::secTLS);
}

TEST_F(PreferencesFormTest, AnAccountShownKeepsItsServerWhenItsAddressChanges)
{
    auto& form = Open(TwoAccounts);
    Select("Home");
    // The field is empty and the provider known, so with no account shown it would be filled. The
    // shown account alone prevents that.
    form.lblddtServer->clear();
    form.lblddtMailAddress->setText("kim@gmx.de");
    emit form.lblddtMailAddress->editingFinished();
    EXPECT_EQ(form.lblddtServer->text(), "");
    EXPECT_TRUE(form.lblHint->isHidden());
}

QString Mnemonic(const QString& text)
{
    // For "S&erver" the result is "Alt+E"; a text without a marked letter gives an empty string.
    return QKeySequence::mnemonic(text).toString();
}

// The Alt+letters of the tabs, each present and none used twice.
QStringList TabMnemonics(const QTabWidget& tabs)
{
    QStringList letters;
    for (int i = 0; i < tabs.count(); ++i) {
        const QString key = Mnemonic(tabs.tabText(i));
        EXPECT_FALSE(key.isEmpty()) << tabs.tabText(i).toStdString();
        letters << key;
    }
    // removeDuplicates returns how many entries it took out, so 0 means that all letters differ.
    EXPECT_EQ(letters.removeDuplicates(), 0);
    return letters;
}

// Each labelled field, box and button under the page takes the focus with Alt+letter,
// and no letter is used twice there or by the letters taken (its window's tabs).
// OK, Cancel and Close answer Enter and Escape instead.
void ExpectMnemonicsUniqueOn(const QWidget& page, QStringList taken)
{
    SCOPED_TRACE(page.objectName().toStdString());
    // The list of taken letters is a copy made for this call. It grows with each control checked
    // here, while another page may use the same letters again.
    const auto check = [&](const QString& text) {
        const QString key = Mnemonic(text);
        EXPECT_FALSE(key.isEmpty()) << text.toStdString();
        EXPECT_FALSE(taken.contains(key)) << text.toStdString();
        taken << key;
    };
    // A label without a buddy is plain text that cannot pass the focus on, so it needs no letter.
    // The search covers nested widgets too.
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (label->buddy() != nullptr) check(label->text());
    for (const QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        // The marker is removed first, so that "&OK" is recognised as "OK". Buttons without text
        // are left out, such as the corner button inside a table widget.
        const QString plain = QString(button->text()).remove('&');
        if (plain != "OK" && plain != "Cancel" && plain != "Close" && !button->text().isEmpty()) check(button->text());
    }
}

TEST_F(PreferencesFormTest, FieldsBoxesButtonsAndTabsHaveMnemonicsUniqueOnTheirPage)
{
    auto& form = Open(TwoAccounts);
    const QStringList tabs = TabMnemonics(*form.PageControl1);
    // The tabs can be reached from every page, so their letters are taken on each of them.
    for (QWidget* page : {form.tbshtGeneral, form.TabSheet2, form.TabSheet3, form.tbshtSenders, form.tbshtCleaning})
        ExpectMnemonicsUniqueOn(*page, tabs);
}

// The program's other dialogs, each as a whole.
TEST_F(PreferencesFormTest, TheOtherDialogsHaveMnemonicsUniqueOnTheirWindow)
{
    Open(TwoAccounts);
    TOAuthEndpointsForm signIn(nullptr, TZelAccountInfo{});
    THelpForm help;
    TFormAboutBox about;
    // Pairs each dialog with the letters already taken in its window; only the help window has
    // tabs.
    const std::pair<QDialog*, QStringList> dialogs[] = {
        {&signIn, {}},
        {&help, TabMnemonics(*help.PageControl1)},
        {&about, {}},
    };
    for (const auto& [dialog, tabs] : dialogs) ExpectMnemonicsUniqueOn(*dialog, tabs);
    // Every field of the sign-in settings has a label that takes its letter.
    EXPECT_EQ(signIn.findChildren<QLineEdit*>().size(), 5);
    // The check above passes over labels without a buddy, so a field whose label lost its link
    // would go unnoticed there. Counting five linked labels for five fields closes that gap.
    int labelled = 0;
    for (const QLabel* label : signIn.findChildren<QLabel*>()) labelled += label->buddy() != nullptr ? 1 : 0;
    EXPECT_EQ(labelled, 5);
}

TEST_F(PreferencesFormTest, AddRefusesNamesThatExistInAnotherCaseOrWouldBreakTheFile)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    // "WORK" is the existing Work in another letter case. The others hold a bracket or a line end,
    // which would break the [name] header of a section.
    for (const char* name : {"WORK", "Work [old]", "Line\nbreak", "Car\rriage"}) {
        // Cleared on each round, so index 0 below is the box of this name.
        ui.Calls.clear();
        Add(ui, name);
        ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u) << name;
        const auto box = ui.CallsOf(TKind::MessageBox)[0];
        EXPECT_EQ(box.Flags, mb::IconError) << name;
        if (std::string(name) == "WORK")
            EXPECT_EQ(box.Text, "Account already exists");
        else
            EXPECT_NE(box.Text.find("cannot contain"), std::string::npos) << name;
    }
    EXPECT_EQ(Entries(), (QStringList{"Home", "Work"}));
    // Add enables OK even when the name was refused; the cancelled box below does the same.
    EXPECT_TRUE(form.actnOK->isEnabled());
    const auto input = ui.CallsOf(TKind::InputQuery)[0];
    EXPECT_EQ(input.Caption, "Letterwell");
    EXPECT_EQ(input.Text, "Please specify a name for the new Account:");
    // An account is shown, so no name is suggested.
    EXPECT_EQ(input.Value, "");

    // Cancel in the input box adds nothing but still enables OK.
    form.actnOK->setEnabled(false);
    // nullopt plays the part of Cancel in the input box.
    ui.InputAnswers.push_back(std::nullopt);
    form.actnAdd->trigger();
    EXPECT_EQ(Entries(), (QStringList{"Home", "Work"}));
    EXPECT_TRUE(form.actnOK->isEnabled());
}

TEST_F(PreferencesFormTest, AddUpdateAndOkWriteTheAccountWithItsScrambledPassword)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    Add(ui, "Club");
    // The new name goes to its sorted place and not to the end, and becomes the selected one.
    EXPECT_EQ(Entries(), (QStringList{"Club", "Home", "Work"}));
    EXPECT_EQ(form.lstbxAccounts->currentItem()->text(), "Club");
    EXPECT_EQ(form.lblddtAccName->text(), "Club");
    EXPECT_EQ(form.lblddtServer->text(), "");
    form.lblddtServer->setText("pop.club.test");
    form.lblddtMailAddress->setText("me@club.test");
    form.lblddtUsername->setText("member");
    form.lblddtPassword->setText("s3cret pw");
    form.actnUpdate->trigger();
    form.Button1->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);

    const TZelPreferences stored = Reread();
    EXPECT_EQ(stored.Accounts().Items(), (std::vector<std::string>{"Club", "Home", "Work"}));
    const TZelAccountInfo club = stored.GetAccountInfo("Club");
    EXPECT_EQ(club.Server, "pop.club.test");
    EXPECT_EQ(club.EMailAddress, "me@club.test");
    EXPECT_EQ(club.Username, "member");
    EXPECT_EQ(club.Password, "s3cret pw");
    EXPECT_NE(ReadIni().find("POP3 Password=" + TZelPreferences::ScramblePassword("s3cret pw")), std::string::npos);
    // Searches for the start of the password, so a partly readable one would be found too.
    EXPECT_EQ(ReadIni().find("s3cret"), std::string::npos);
    // Saving Club must leave the password of an account that was not edited as it was.
    EXPECT_EQ(stored.GetAccountInfo("Home").Password, "homepw");
}

TEST_F(PreferencesFormTest, SecurityChoiceOffersItsDefaultPortAndUpdateSavesBoth)
{
    // The three keys are appended to [Work]. Home has none of them and so shows the defaults.
    auto& form = Open(TwoAccounts + "Security=STARTTLS\r\nPOP3 Port=1110\r\nTLS Fingerprint=AA:BB\r\n");
    Select("Work");
    EXPECT_EQ(form.cmbxSecurity->currentText(), "STARTTLS");
    EXPECT_EQ(form.spnedtPort->value(), 1110);
    Select("Home");  // written before the keys existed
    EXPECT_EQ(form.cmbxSecurity->currentText(), "None");
    EXPECT_EQ(form.spnedtPort->value(), 110);

    // The user picks TLS: the port follows; showing another account does not change it.
    form.cmbxSecurity->setCurrentIndex(form.cmbxSecurity->findText("TLS"));
    // Only a choice by the user emits activated, and the port follows that signal. Showing an
    // account sets the index from code, so its stored port, such as 1110, is not replaced by a
    // default.
    emit form.cmbxSecurity->activated(form.cmbxSecurity->currentIndex());
    EXPECT_EQ(form.spnedtPort->value(), 995);
    // Needed before another account is selected, because selecting loads the fields anew and drops
    // what they held.
    form.actnUpdate->trigger();
    Select("Work");
    EXPECT_EQ(form.spnedtPort->value(), 1110);
    form.Button1->click();

    const TZelPreferences stored = Reread();
    EXPECT_EQ(stored.GetAccountInfo("Home").Security, TLwSecurity::secTLS);
    EXPECT_EQ(stored.GetAccountInfo("Home").Port, 995);
    EXPECT_EQ(stored.GetAccountInfo("Work").Security, TLwSecurity::secSTARTTLS);
    // The fingerprint of an account that was only looked at must come through the save.
    EXPECT_EQ(stored.GetAccountInfo("Work").TLSFingerprint, "AA:BB");
}

// OK is the default button, so Enter in any field closes the dialog: what the fields of the
// shown account hold is kept as Update keeps it. Text typed for an account the user then left
// is gone (the other account was shown over it).
TEST_F(PreferencesFormTest, EnterInAFieldPressesOkAndKeepsWhatTheShownAccountsFieldsHold)
{
    auto& form = Open(TwoAccounts);
    // The dialog has to be on screen for the key to reach the default button, and for isVisible to
    // prove afterwards that it closed.
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    test::TScriptedModalUi ui;
    Add(ui, "Club");
    // Never confirmed with Update; selecting Work overwrites it in the field.
    form.lblddtServer->setText("left.behind.test");
    Select("Work");
    form.lblddtServer->clear();
    QTest::keyClicks(form.lblddtServer, "typed.work.test");
    form.lblddtPassword->clear();
    QTest::keyClicks(form.lblddtPassword, "new pw");
    QTest::keyClick(form.lblddtPassword, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());

    const TZelPreferences stored = Reread();
    EXPECT_EQ(stored.GetAccountInfo("Work").Server, "typed.work.test");
    EXPECT_EQ(stored.GetAccountInfo("Work").Password, "new pw");
    EXPECT_EQ(stored.GetAccountInfo("Home").Server, "pop.home.test");
    const std::string ini = ReadIni();
    // Club was added, so it gets a section, but with empty values: the text typed for it never
    // reached its record.
    EXPECT_NE(ini.find("[Club]\nPOP3 Server=\nE-Mail Address=\nPOP3 Username=\nPOP3 Password=\n"), std::string::npos)
        << ini;
    EXPECT_EQ(ini.find("left.behind"), std::string::npos);
}

TEST_F(PreferencesFormTest, OkWithALineBreakInAFieldSaysSoAndStaysOpen)
{
    auto& form = Open(TwoAccounts);
    form.show();
    test::TScriptedModalUi ui;
    // Written as it is, the part after the line break would become a line of its own in the file
    // and set another server.
    form.lblddtUsername->setText(QString::fromUtf8("me\nPOP3 Server=evil.test"));
    form.Button1->click();
    ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.Calls[0].Text, "The user name cannot contain a line break.");
    EXPECT_TRUE(form.isVisible());
    // The whole file is unchanged, so the check runs before anything is written, the options
    // included.
    EXPECT_EQ(ReadIni(), TwoAccounts);
}

TEST_F(PreferencesFormTest, DeleteAsksFirstAndKeepsTheSectionInTheFile)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    Select("Home");
    ui.MessageBoxAnswers.push_back(id::No);
    form.actnDelete->trigger();
    ASSERT_EQ(ui.Calls.size(), 1u);
    EXPECT_EQ(ui.Calls[0].Text, "Are you sure you wish to delete the account");
    // The second button, No, is the default, so a hasty Enter does not delete the account.
    EXPECT_EQ(ui.Calls[0].Flags, mb::IconError | mb::YesNo | mb::DefButton2);
    EXPECT_EQ(Entries(), (QStringList{"Home", "Work"}));

    ui.MessageBoxAnswers.push_back(id::Yes);
    form.actnDelete->trigger();
    EXPECT_EQ(Entries(), (QStringList{"Work"}));
    // The account that is left moves up, is selected and has its fields loaded.
    EXPECT_EQ(form.lstbxAccounts->currentItem()->text(), "Work");
    EXPECT_EQ(form.lblddtAccName->text(), "Work");
    form.actnOK->trigger();

    EXPECT_EQ(Reread().Accounts().Items(), std::vector<std::string>{"Work"});
    // Deleting takes the name out of the Accounts list; the account's section stays in the file.
    EXPECT_NE(ReadIni().find("[Home]"), std::string::npos);
}

TEST_F(PreferencesFormTest, DeletingTheOnlyAccountLeavesAnEmptyListWithoutAnErrorAndOkSavesIt)
{
    auto& form = Open("[General]\r\nAccounts=Solo\r\n[Solo]\r\nPOP3 Server=pop.solo.test\r\n");
    test::TScriptedModalUi ui;
    form.actnDelete->trigger();      // the scripted box answers Yes
    ASSERT_EQ(ui.Calls.size(), 1u);  // the question only
    EXPECT_EQ(form.lstbxAccounts->count(), 0);
    EXPECT_EQ(form.lblddtAccName->text(), "Solo");  // the fields keep what they showed
    EXPECT_TRUE(form.actnOK->isEnabled());
    // The fields still show Solo, but no account is selected. OK must not take them for an account
    // and bring it back.
    form.actnOK->trigger();
    EXPECT_TRUE(Reread().Accounts().Empty());
    EXPECT_NE(ReadIni().find("[Solo]"), std::string::npos);

    // Delete with nothing selected does nothing.
    ui.Calls.clear();
    form.actnDelete->trigger();
    EXPECT_TRUE(ui.Calls.empty());
}

TEST_F(PreferencesFormTest, RenameWritesANewSectionAndLeavesTheOldOne)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    Select("Work");
    ui.InputAnswers.push_back("Acme");
    form.actnRename->trigger();
    const auto input = ui.CallsOf(TKind::InputQuery)[0];
    EXPECT_EQ(input.Text, "Please specify the new name:");
    // The box starts with the present name, so a small correction needs no retyping.
    EXPECT_EQ(input.Value, "Work");
    // Renamed in place: it keeps its position and the selection.
    EXPECT_EQ(Entries(), (QStringList{"Home", "Acme"}));
    EXPECT_EQ(form.lstbxAccounts->currentRow(), 1);
    EXPECT_EQ(form.lblddtAccName->text(), "Acme");
    form.actnOK->trigger();

    const TZelPreferences stored = Reread();
    // The dialog showed Home before Acme; the store sorts the names again.
    EXPECT_EQ(stored.Accounts().Items(), (std::vector<std::string>{"Acme", "Home"}));
    EXPECT_EQ(stored.GetAccountInfo("Acme").Server, "pop.work.test");
    // The record moves as a whole, so the password comes along under the new name.
    EXPECT_EQ(stored.GetAccountInfo("Acme").Password, "workpw");
    EXPECT_NE(ReadIni().find("[Work]"), std::string::npos);
}

TEST_F(PreferencesFormTest, RenameRefusesAnotherAccountsNameAndNamesThatWouldBreakTheFile)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    Select("Work");
    // The same refusals as in Add: a name taken by another account in any letter case, brackets
    // and line breaks.
    for (const char* name : {"home", "[Work]", "Two\nlines"}) {
        ui.Calls.clear();
        ui.InputAnswers.push_back(name);
        form.actnRename->trigger();
        ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u) << name;
    }
    EXPECT_EQ(Entries(), (QStringList{"Home", "Work"}));
    // The working record has to be untouched too. If only the list were restored, OK would still
    // save the refused name.
    EXPECT_EQ(form.WorkingAccounts[1].AccountName, "Work");

    // A change of letter case is the same account.
    ui.InputAnswers.push_back("WORK");
    // The comparison that ignores letter case finds only the account itself, so this is no
    // duplicate.
    form.actnRename->trigger();
    EXPECT_EQ(Entries(), (QStringList{"Home", "WORK"}));
}

TEST_F(PreferencesFormTest, RenameWithNoAccountShownFails)
{
    test::TScriptedModalUi ui;
    auto& form = Open("");
    ui.InputAnswers.push_back("Anything");
    // Called directly and not through the action: the exception then reaches the check without
    // passing through Qt's signal code, which does not support that.
    EXPECT_THROW(form.actnRenameExecute(), std::out_of_range);
}

TEST_F(PreferencesFormTest, UpdateLandsInTheAccountsOwnRecordAfterAddsThatSortBeforeIt)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    Add(ui, "Alpha");
    Add(ui, "Beta");
    // Work has moved from row 1 to row 3. An Update that relied on an earlier row number would
    // change some other account's record.
    EXPECT_EQ(Entries(), (QStringList{"Alpha", "Beta", "Home", "Work"}));
    Select("Work");
    form.lblddtServer->setText("new.work.test");
    form.actnUpdate->trigger();
    form.actnOK->trigger();

    const TZelPreferences stored = Reread();
    EXPECT_EQ(stored.GetAccountInfo("Work").Server, "new.work.test");
    EXPECT_EQ(stored.GetAccountInfo("Home").Server, "pop.home.test");
    EXPECT_EQ(stored.GetAccountInfo("Alpha").Server, "");
}

TEST_F(PreferencesFormTest, UpdateRefusesValuesWithLineBreaks)
{
    auto& form = Open(TwoAccounts);
    test::TScriptedModalUi ui;
    form.lblddtUsername->setText(QString::fromUtf8("me\r\nPOP3 Server=evil.test"));
    form.actnUpdate->trigger();
    ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.Calls[0].Text, "The user name cannot contain a line break.");
    // The check comes before the record is changed; the working copy still holds the old name.
    EXPECT_EQ(form.WorkingAccounts[0].Username, "me");
}

TEST_F(PreferencesFormTest, OkWritesTheOptionsAndCancelWritesNothing)
{
    {
        auto& form = Open(TwoAccounts);
        form.chckbxAutoOpen->click();
        form.chckbxAutoOpen->click();
        EXPECT_TRUE(form.actnOK->isEnabled());  // back to the stored value, still a change
        form.chckbxPreventViruses->click();
        form.chckbxAntiFreeze->click();
        // Button2 is Cancel. All three options differ from what the file says at some point, yet
        // the file must stay the same to the byte.
        form.Button2->click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(ReadIni(), TwoAccounts);
    }
    {
        // Opening again writes the starting text anew, so nothing carries over from the block
        // above.
        auto& form = Open(TwoAccounts);
        form.chckbxAutoOpen->click();
        form.chckbxPreventViruses->click();
        form.chckbxAntiFreeze->click();
        EXPECT_EQ(form.spnedtReadTimeout->value(), 60);
        form.spnedtReadTimeout->setValue(90);
        EXPECT_EQ(form.spnedtKeepAlive->value(), TZelPreferences::DefaultKeepAliveSeconds);
        // 0 is a valid choice here and has to come back as 0, not as the default.
        form.spnedtKeepAlive->setValue(0);
        // The Mailbox Cleaning page: 30 days, no copies (10 MB when on), previews of the start above 256 KB.
        EXPECT_EQ(form.spnedtDeletedKeepDays->value(), 30);
        EXPECT_FALSE(form.chckbxKeepDeletedCopies->isChecked());
        // The size limit can be edited only while copies are kept.
        EXPECT_FALSE(form.spnedtDeletedCopyLimit->isEnabled());
        EXPECT_EQ(form.spnedtDeletedCopyLimit->value(), 10);
        EXPECT_EQ(form.spnedtPreviewLimit->value(), 256);
        form.spnedtDeletedKeepDays->setValue(90);
        form.chckbxKeepDeletedCopies->click();
        EXPECT_TRUE(form.spnedtDeletedCopyLimit->isEnabled());
        form.spnedtDeletedCopyLimit->setValue(25);
        form.spnedtPreviewLimit->setValue(0);
        form.actnOK->trigger();
        const TZelPreferences stored = Reread();
        EXPECT_EQ(stored.DeletedRecordSettings().KeepDays, 90);
        EXPECT_TRUE(stored.DeletedRecordSettings().Copies.KeepCopies);
        // The field counts megabytes and the setting bytes: 25 becomes 26,214,400.
        EXPECT_EQ(stored.DeletedRecordSettings().Copies.CopyLimit, 25 * 1024 * 1024);
        EXPECT_EQ(stored.PreviewLimitKB(), 0);
        // Each option comes back as the opposite of its stored value: 0 became true, and the two
        // that were 1 became false.
        EXPECT_TRUE(stored.AutoOpenMail());
        EXPECT_FALSE(stored.PreventViruses());
        EXPECT_FALSE(stored.UseAntiFreeze());
        EXPECT_EQ(stored.ReadTimeout(), 90);
        EXPECT_EQ(stored.KeepAliveSeconds(), 0);
        EXPECT_EQ(stored.Accounts().Items(), (std::vector<std::string>{"Home", "Work"}));
    }
}

// Two accounts whose passwords are in the keychain (the file keeps none), or in the file.
std::string AlphaBeta(bool keychain)
{
    // The user name equals the account name, so a test can tell whose record was saved even after
    // a rename. The password line is left out when the keychain holds the passwords.
    auto section = [keychain](const std::string& name, const std::string& server, const std::string& password) {
        std::string text = "[" + name + "]\r\nPOP3 Server=" + server + "\r\nPOP3 Username=" + name + "\r\n";
        if (!keychain) text += "POP3 Password=" + TZelPreferences::ScramblePassword(password) + "\r\n";
        return text;
    };
    return "[General]\r\nAccounts=Alpha,Beta\r\n" + section("Alpha", "pop.alpha.test", "alpha pw") +
           section("Beta", "pop.beta.test", "beta pw");
}

std::shared_ptr<test::TFakeSecrets> AlphaBetaSecrets()
{
    auto secrets = std::make_shared<test::TFakeSecrets>();
    // The keys are the account names and match the sections that AlphaBeta writes.
    secrets->Passwords = {{"Alpha", "alpha pw"}, {"Beta", "beta pw"}};
    return secrets;
}

// The deleted Beta's record must not be written over the account that took its name.
TEST_F(PreferencesFormTest, DeleteBetaThenRenameAlphaToBetaSavesAlphasAccountUnderBeta)
{
    for (const bool keychain : {false, true}) {
        SCOPED_TRACE(keychain ? "passwords in the keychain" : "passwords in the file");
        // Made anew for each round, since OK changes the keychain.
        const auto secrets = AlphaBetaSecrets();
        auto& form = Open(AlphaBeta(keychain), keychain ? secrets : nullptr);
        test::TScriptedModalUi ui;
        Delete("Beta");
        // Beta's section is still in the file and its name is free again, so the rename must be
        // accepted and the old contents replaced.
        Rename(ui, "Alpha", "Beta");
        form.actnOK->trigger();

        const auto stored = Reread(keychain ? secrets : nullptr);
        EXPECT_EQ(stored->Accounts().Items(), std::vector<std::string>{"Beta"});
        const TZelAccountInfo beta = stored->GetAccountInfo("Beta");
        EXPECT_EQ(beta.Server, "pop.alpha.test");
        // The user name still says Alpha: the values are those of the renamed account, not what
        // was left of the deleted one.
        EXPECT_EQ(beta.Username, "Alpha");
        EXPECT_EQ(beta.Password, "alpha pw");
        if (keychain) {
            // Compares the whole keychain: Alpha's entry is gone and Beta's old password has been
            // replaced.
            EXPECT_EQ(secrets->Passwords, (std::map<std::string, std::string>{{"Beta", "alpha pw"}}));
        } else {
            EXPECT_FALSE(TIniFile(IniPath()).ValueExists("Alpha", "POP3 Password"));  // moved, not copied
        }
    }
}

TEST_F(PreferencesFormTest, DeletingAnAccountForgetsItsPasswordAndRenamingMovesIt)
{
    const auto secrets = AlphaBetaSecrets();
    auto& form = Open(AlphaBeta(true), secrets);
    test::TScriptedModalUi ui;
    Delete("Alpha");
    Rename(ui, "Beta", "Gamma");
    form.actnOK->trigger();
    // One entry is left: Alpha's was removed with the account and Beta's went to the new name, so
    // no password stays behind without an account.
    EXPECT_EQ(secrets->Passwords, (std::map<std::string, std::string>{{"Gamma", "beta pw"}}));
    EXPECT_EQ(Reread(secrets)->GetAccountInfo("Gamma").Password, "beta pw");
    EXPECT_TRUE(FNotes.empty());

    // A change of letter case moves it too (the keychain tells the cases apart).
    auto& again = Open(ReadIni(), secrets);
    // Works on the form opened last. To the duplicate check the two names are equal, but to the
    // keychain they are different keys, so the entry must move all the same.
    Rename(ui, "Gamma", "GAMMA");
    again.actnOK->trigger();
    // Removing the old spelling must not take the password along; it has to be there under the new
    // one.
    EXPECT_EQ(secrets->Passwords, (std::map<std::string, std::string>{{"GAMMA", "beta pw"}}));
}

// A name typed with blanks around it used to be written as a section the file read back
// under another name: a new duplicate on every save, its fields never read.
TEST_F(PreferencesFormTest, NamesLoseTheBlanksAroundThemAndOldFilesWithSuchNamesReadBack)
{
    auto& form = Open(
        "[General]\r\nAccounts=\" Old \",Home\r\n[ Old ]\r\nPOP3 Server=pop.old.test\r\n"
        "[Home]\r\nPOP3 Server=pop.home.test\r\n");
    test::TScriptedModalUi ui;
    EXPECT_EQ(Entries(), (QStringList{"Home", "Old"}));
    Select("Old");
    EXPECT_EQ(form.lblddtServer->text(), "pop.old.test");
    // Blanks at both ends are dropped before the name is compared or stored, which is why " club"
    // is then refused as a duplicate.
    Add(ui, "  Club ");
    EXPECT_EQ(form.lblddtAccName->text(), "Club");
    Add(ui, " club");  // the same name once trimmed
    ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(TKind::MessageBox)[0].Text, "Account already exists");
    // A tab counts as a blank as well.
    Rename(ui, "Home", " Acme\t");
    EXPECT_EQ(form.lblddtAccName->text(), "Acme");
    Select("Old");
    form.lblddtServer->setText("pop2.old.test");
    // Old is the account shown, so its new server is saved without Update.
    form.actnOK->trigger();

    const TZelPreferences stored = Reread();
    EXPECT_EQ(stored.Accounts().Items(), (std::vector<std::string>{"Acme", "Club", "Old"}));
    EXPECT_EQ(stored.GetAccountInfo("Old").Server, "pop2.old.test");
    EXPECT_EQ(stored.GetAccountInfo("Acme").Server, "pop.home.test");
    const std::string ini = ReadIni();
    EXPECT_EQ(ini.find("[Old]"), std::string::npos) << ini;  // written into the old section
    EXPECT_NE(ini.find("[Club]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Acme]"), std::string::npos) << ini;
}

// The keychain could not give the passwords when the dialog opened (locked, prompt cancelled)
// but answers when OK writes: the stored passwords must survive.
TEST_F(PreferencesFormTest, APasswordTheKeychainCouldNotGiveIsNeverSavedAsEmpty)
{
    const auto secrets = AlphaBetaSecrets();
    // Must be set before Open, because the passwords are read while the form is being created.
    secrets->ReadsFail = true;
    auto& form = Open(AlphaBeta(true), secrets);
    test::TScriptedModalUi ui;
    EXPECT_EQ(form.lblddtPassword->text(), "");
    // With an empty field the user could think that no password is stored; the grey text is there
    // to prevent that.
    EXPECT_FALSE(form.lblddtPassword->placeholderText().isEmpty());
    Rename(ui, "Beta", "Gamma");  // unread, so not movable: it stays under Beta
    Select("Alpha");
    form.lblddtServer->setText("pop2.alpha.test");  // saved by OK below, the password left alone
    // This is the dangerous moment: the keychain works again, so an empty field taken for the
    // password would now really overwrite the stored one.
    secrets->ReadsFail = false;
    form.actnOK->trigger();

    // Both entries are as they were, and Gamma got none, not even an empty one.
    EXPECT_EQ(secrets->Passwords, (std::map<std::string, std::string>{{"Alpha", "alpha pw"}, {"Beta", "beta pw"}}));
    EXPECT_EQ(Reread(secrets)->GetAccountInfo("Alpha").Server, "pop2.alpha.test");
    // The password must not end up in the file as an empty key either.
    EXPECT_FALSE(TIniFile(IniPath()).ValueExists("Alpha", "POP3 Password"));

    // A password typed for such an account is saved.
    secrets->ReadsFail = true;
    auto& again = Open(ReadIni(), secrets);
    // Typing is what turns an unread password into a new one that may be written, even though the
    // old one was never seen.
    again.lblddtPassword->setText("typed pw");
    secrets->ReadsFail = false;
    again.actnOK->trigger();
    EXPECT_EQ(secrets->Passwords["Alpha"], "typed pw");
}

TEST_F(PreferencesFormTest, ADamagedStoredPasswordShowsEmptyAndTheDebugLogSaysSo)
{
    test::TScriptedModalUi ui;
    auto& form = Open("[General]\r\nAccounts=Home\r\n[Home]\r\nPOP3 Server=pop.home.test\r\nPOP3 Password=41ZZ\r\n");
    EXPECT_TRUE(ui.Calls.empty());
    EXPECT_EQ(form.lblddtServer->text(), "pop.home.test");
    EXPECT_EQ(form.lblddtPassword->text(), "");
    // One damaged password gives one note, and no message box opens.
    ASSERT_EQ(FNotes.size(), 1u);
    EXPECT_NE(FNotes[0].find("\"Home\""), std::string::npos) << FNotes[0];
    form.lblddtServer->setText("pop2.home.test");
    // The server changes while the unreadable password line stays, as the store promises for a
    // record whose password was not read.
    form.actnOK->trigger();
    EXPECT_EQ(Reread().GetAccountInfo("Home").Server, "pop2.home.test");
    EXPECT_NE(ReadIni().find("POP3 Password=41ZZ"), std::string::npos);  // not replaced by an empty one
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// Uses the same fixture under a second name, so that the sign-in tests form a group of their own.
class PreferencesSignInTest : public PreferencesFormTest {};

TEST_F(PreferencesSignInTest, AnAccountFromAGmailAddressGetsEveryFieldAndGoogleSignIn)
{
    test::TScriptedModalUi ui;
    auto& form = Open(TwoAccounts);
    Add(ui, "Gmail");
    form.lblddtMailAddress->setText("ann.lee@gmail.com");
    // Fills in server, user name, port, security and sign-in from the address field alone.
    form.btnFromAddress->click();
    EXPECT_EQ(form.lblddtServer->text(), "pop.gmail.com");
    EXPECT_EQ(form.lblddtUsername->text(), "ann.lee@gmail.com");
    EXPECT_EQ(form.spnedtPort->value(), 995);
    EXPECT_EQ(form.cmbxSecurity->currentText(), "TLS");
    EXPECT_EQ(form.cmbxSignIn->currentData().toString(), "google");
    // With this sign-in the account uses tokens, so there is no password to type.
    EXPECT_FALSE(form.lblddtPassword->isEnabled());
    ASSERT_FALSE(ui.Calls.empty());
    // The box also passes on what the user has to do at the provider before the account can work.
    EXPECT_NE(ui.Calls.back().Text.find("Turn on POP access"), std::string::npos) << ui.Calls.back().Text;
    form.actnUpdate->trigger();
    // Called directly for its result, which trigger() would not return.
    ASSERT_TRUE(form.actnOKExecute());

    const TZelAccountInfo saved = Reread().GetAccountInfo("Gmail");
    EXPECT_EQ(saved.Server, "pop.gmail.com");
    EXPECT_EQ(saved.Security, TLwSecurity::secTLS);
    EXPECT_EQ(saved.Port, 995);
    EXPECT_EQ(saved.OAuthProvider, "google");
    // Choosing the sign-in does not pin a log-in method; it stays on Automatic.
    EXPECT_EQ(saved.AuthMechanism, TLwAuthMechanism::amAutomatic);
}

// The first account starts from the e-mail address: Enter in it fills in the provider's
// settings (the dialog stays open), and Add keeps them as the new account.
TEST_F(PreferencesSignInTest, TheFirstAccountStartsFromItsEMailAddress)
{
    test::TScriptedModalUi ui;
    auto& form = Open("");
    form.show();
    form.ShowAccountsPage("hint");
    QTest::keyClicks(form.lblddtMailAddress, "ann.lee@gmail.com");
    // While there is no account, the button that reads the address is the default one. Enter
    // therefore fills in the settings and does not press OK, which would close the dialog.
    QTest::keyClick(form.lblddtMailAddress, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.lblddtServer->text(), "pop.gmail.com");
    ASSERT_EQ(ui.CallsOf(TKind::MessageBox).size(), 1u);
    const std::string box = ui.CallsOf(TKind::MessageBox)[0].Text;
    // Without an account there is nothing to update, so the text points to Add.
    EXPECT_TRUE(box.ends_with("Press Add to keep them.")) << box;
    // Add keeps the fields that were filled in, because no account was shown before.
    Add(ui, "Gmail");
    EXPECT_TRUE(form.Button1->isDefault());  // with the account added, Enter is OK again
    EXPECT_FALSE(form.btnFromAddress->isDefault());
    ASSERT_TRUE(form.actnOKExecute());
    EXPECT_EQ(Reread().GetAccountInfo("Gmail").Server, "pop.gmail.com");
}

TEST_F(PreferencesSignInTest, TheLogInMethodIsKeptAndNoAddressFillsNothing)
{
    test::TScriptedModalUi ui;
    auto& form = Open(TwoAccounts);
    Select("Home");
    form.cmbxAuthMethod->setCurrentIndex(form.cmbxAuthMethod->findText("SCRAM-SHA-256"));
    // With text that is no address the button changes no field and explains why in a box.
    form.lblddtMailAddress->setText("not an address");
    form.btnFromAddress->click();
    EXPECT_EQ(form.lblddtServer->text(), "pop.home.test");  // unchanged
    ASSERT_FALSE(ui.Calls.empty());
    EXPECT_NE(ui.Calls.back().Text.find("is no e-mail address"), std::string::npos) << ui.Calls.back().Text;
    form.actnUpdate->trigger();
    ASSERT_TRUE(form.actnOKExecute());
    // The method chosen before the failed attempt is still there and is saved by Update and OK.
    EXPECT_EQ(Reread().GetAccountInfo("Home").AuthMechanism, TLwAuthMechanism::amScramSha256);
    EXPECT_EQ(Reread().GetAccountInfo("Home").Password, "homepw");
}

// A sign-in offers the log-in methods of its kind only (tokens for OAuth 2.0, passwords
// otherwise); a choice of the other kind goes back to Automatic when the sign-in changes.
TEST_F(PreferencesSignInTest, TheLogInMethodsFollowTheSignIn)
{
    auto& form = Open(TwoAccounts);
    Select("Home");
    const auto choose = [&](QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        // Inside the lambda a failed ASSERT leaves only the lambda, so the text is added to the
        // message to show which entry was not found.
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, and the form reacts to that signal as the sign
        // of a user's choice.
        emit combo->activated(index);
    };
    const auto offered = [&](const char* method) {
        // Methods that do not fit stay in the list and are only disabled, so findText still finds
        // them. Their state is in the item model behind the box.
        const auto* model = qobject_cast<QStandardItemModel*>(form.cmbxAuthMethod->model());
        return model->item(form.cmbxAuthMethod->findText(method))->isEnabled();
    };
    choose(form.cmbxAuthMethod, "SCRAM-SHA-256");
    EXPECT_FALSE(offered("XOAUTH2"));
    choose(form.cmbxSignIn, "Google (OAuth 2.0)");
    // SCRAM-SHA-256 needs a password, which this sign-in does not have, so the choice falls back
    // to Automatic instead of staying on a disabled entry.
    EXPECT_EQ(form.cmbxAuthMethod->currentText(), "Automatic");
    EXPECT_FALSE(offered("USER/PASS"));
    EXPECT_FALSE(offered("SCRAM-SHA-256"));
    EXPECT_TRUE(offered("XOAUTH2"));
    choose(form.cmbxAuthMethod, "XOAUTH2");
    // The other direction: XOAUTH2 needs a token, so it too falls back when the sign-in returns to
    // a password.
    choose(form.cmbxSignIn, "Password");
    EXPECT_EQ(form.cmbxAuthMethod->currentText(), "Automatic");
    EXPECT_TRUE(offered("USER/PASS"));
}

// Choosing a custom OAuth 2.0 sign-in asks for the provider's settings in a dialog of their
// own, which refuses settings that cannot work; they are saved with the account, and the
// dialog opens again from the password's place.
TEST_F(PreferencesSignInTest, ACustomSignInAsksForItsSettingsAndSavesThem)
{
    test::TScriptedModalUi ui;
    auto& form = Open(TwoAccounts);
    Select("Work");
    std::vector<std::string> refusals;
    // Acts on the settings dialog while that dialog blocks the code that opened it. It therefore
    // has to exist before activated is emitted below.
    auto fill = std::make_unique<test::TModalWatcher>([&](QDialog* dialog) {
        const auto edit = [dialog](const char* name) { return dialog->findChild<QLineEdit*>(name); };
        EXPECT_EQ(edit("edtTokenUrl")->text(), "");
        edit("edtAuthorizationUrl")->setText("https://id.work.test/authorize");
        edit("edtScope")->setText("pop offline");
        edit("edtClientId")->setText("letterwell-desktop");
        // The first address differs from the second only in lacking https, so the refusal can have
        // no other cause.
        for (const char* token : {"http://id.work.test/token", "https://id.work.test/token"}) {
            edit("edtTokenUrl")->setText(token);
            dialog->accept();  // the first is refused with a box and the dialog stays open
            // A dialog that is still visible after accept() has refused the settings. The second
            // round closes it, so one text is collected.
            if (dialog->isVisible()) refusals.push_back(ui.Calls.back().Text);
        }
    });
    const int custom = form.cmbxSignIn->findData("custom");
    form.cmbxSignIn->setCurrentIndex(custom);
    // Returns only after the settings dialog is closed; the watcher has done its work by then.
    emit form.cmbxSignIn->activated(custom);
    // Removed so that it cannot act on a dialog opened later.
    fill.reset();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "The token URL must be an address that starts with https://.");
    // The button to open the settings again takes the place of the password field.
    EXPECT_FALSE(form.btnCustomSignIn->isHidden());
    EXPECT_TRUE(form.lblddtPassword->isHidden());
    form.actnUpdate->trigger();
    ASSERT_TRUE(form.actnOKExecute());

    const TZelAccountInfo saved = Reread().GetAccountInfo("Work");
    EXPECT_EQ(saved.OAuthProvider, "custom");
    EXPECT_EQ(saved.OAuthAuthorizationUrl, "https://id.work.test/authorize");
    EXPECT_EQ(saved.OAuthTokenUrl, "https://id.work.test/token");
    EXPECT_EQ(saved.OAuthScope, "pop offline");
    EXPECT_EQ(saved.OAuthClientId, "letterwell-desktop");
    EXPECT_EQ(saved.Password, "");  // the password belonged to the old sign-in

    // Opened again, the account shows its settings; Cancel changes nothing.
    auto& again = Open(ReadIni());
    // The form opens with Home, so Work has to be selected again.
    Select("Work");
    std::string shownToken;
    test::TModalWatcher look([&](QDialog* dialog) {
        shownToken = dialog->findChild<QLineEdit*>("edtTokenUrl")->text().toStdString();
        // Edited and then rejected: the new text must not reach the account.
        dialog->findChild<QLineEdit*>("edtClientId")->setText("changed");
        dialog->reject();
    });
    again.btnCustomSignIn->click();
    EXPECT_EQ(shownToken, "https://id.work.test/token");
    // Update and OK after the cancelled dialog save the account again, which would reveal a
    // "changed" id that had slipped into the form.
    again.actnUpdate->trigger();
    ASSERT_TRUE(again.actnOKExecute());
    EXPECT_EQ(Reread().GetAccountInfo("Work").OAuthClientId, "letterwell-desktop");
}

}  // namespace
}  // namespace lw
