/*
 * Runs the main window's Preferences, Connect, Help and About commands and checks what their
 * dialogs leave behind. The fixture writes a preferences file, opens the global store on it and
 * then creates the window that reads the store. A test installs a modal watcher with a callback
 * before it triggers the action, because the trigger returns only when the dialog has closed. The
 * callback plays the user inside the dialog, and the expectations on the window and the store
 * follow after the trigger.
 */
#include "app/frmLetterwellMain.h"

#include "prefs/cboZelPreferences.h"
#include "prefs/frmPreferences.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwModalWatcher.h"
#include "support/gui/LwScriptedModalUi.h"
#include "zel/frmAboutBox.h"

#include <QAction>
#include <QTabWidget>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace lw {
namespace {

class MainDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the store opens the file.
        std::ofstream(FDir.File("letterwell.ini"), std::ios::binary)
            << "[General]\nAccounts=Home\nLast Used Account=Home\nAuto Open Mail=0\n[Home]\nPOP3 "
               "Server=pop.home.test\n";
        // The store has to exist before the window, which fills its account list and options from
        // it.
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
        ::testing::internal::CaptureStderr();
        // The window's start writes a debug line to stderr; capturing and dropping it keeps the
        // test output readable.
        FForm = std::make_unique<TMainForm>();
        (void)::testing::internal::GetCapturedStderr();
    }
    void TearDown() override
    {
        // The window goes first because it uses the global store.
        FForm.reset();
        AppPreferences.reset();
    }

    void Trigger(const char* action) { FForm->findChild<QAction*>(action)->trigger(); }
    [[nodiscard]] QStringList Accounts() const
    {
        auto* combo = FForm->findChild<QComboBox*>("cmbxAccount");
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
    [[nodiscard]] QString AutoOpenLabel() const { return FForm->findChild<QLabel*>("lblAutoOpenMode")->text(); }

    test::TempDir FDir;
    test::TScriptedModalUi FUi;
    std::unique_ptr<TMainForm> FForm;
};

// Adds an account and turns auto open on in the preferences dialog, then leaves it by OK or Cancel.
void EditPreferences(QDialog* dialog, test::TScriptedModalUi& ui, bool ok)
{
    auto* form = qobject_cast<TPreferencesForm*>(dialog);
    ASSERT_NE(form, nullptr);
    // The answer has to be queued before the Add action runs, since that action asks for the new
    // account's name.
    ui.InputAnswers.push_back("Club");
    form->actnAdd->trigger();
    // A click toggles: auto open starts off in the fixture's file and goes on, while anti-freeze
    // starts on and goes off. The two tests below rely on these directions.
    form->chckbxAutoOpen->click();
    form->chckbxAntiFreeze->click();
    (ok ? form->actnOK : form->actnCancel)->trigger();
}

// The dialog has made the same edits as in the confirmed case, so this shows that Cancel discards
// them in the window and in the store alike: one account, auto open off and anti-freeze still
// active.
TEST_F(MainDialogsTest, PreferencesCancelledChangesNothingInTheWindow)
{
    test::TModalWatcher watcher([this](QDialog* d) { EditPreferences(d, FUi, false); });
    Trigger("actnPreferences");
    ASSERT_EQ(watcher.Titles, std::vector<QString>{"Preferences"});
    EXPECT_EQ(Accounts(), QStringList{"Home"});
    EXPECT_EQ(AutoOpenLabel(), "Auto Open Mode: Off");
    EXPECT_TRUE(FForm->AntiFreeze().Active);
    EXPECT_EQ(AppPreferences->Accounts().Count(), 1);
}

TEST_F(MainDialogsTest, PreferencesConfirmedRefillsAccountsAndUpdatesTheOptions)
{
    test::TModalWatcher watcher([this](QDialog* d) { EditPreferences(d, FUi, true); });
    Trigger("actnPreferences");
    ASSERT_EQ(watcher.Titles, std::vector<QString>{"Preferences"});
    EXPECT_TRUE(Accounts().contains("Club"));
    EXPECT_TRUE(Accounts().contains("Home"));
    // Refilling the list after "Club" was added must not move the selection away from the account
    // in use.
    EXPECT_EQ(FForm->findChild<QComboBox*>("cmbxAccount")->currentText(), "Home");
    EXPECT_EQ(AutoOpenLabel(), "Auto Open Mode: On");
    EXPECT_FALSE(FForm->AntiFreeze().Active);
}

TEST_F(MainDialogsTest, ConnectWithNoAccountOpensTheAccountPageAndTheNewAccountIsSelected)
{
    // A first run: no preferences file.
    FForm.reset();
    AppPreferences.reset();
    std::filesystem::remove(FDir.File("letterwell.ini"));
    AppPreferences =
        std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
    FForm = std::make_unique<TMainForm>();
    ASSERT_EQ(Accounts(), QStringList{"Please Select"});

    // The findings are copied into locals while the dialog is open and checked after Trigger, when
    // the dialog may be gone.
    QString hint;
    bool onAccounts = false;
    test::TModalWatcher watcher([&](QDialog* d) {
        auto* form = qobject_cast<TPreferencesForm*>(d);
        ASSERT_NE(form, nullptr);
        onAccounts = form->PageControl1->currentWidget() == form->TabSheet2;
        // A hidden label counts as an empty hint, so the later check demands a text that is also
        // shown.
        hint = form->lblHint->isHidden() ? QString() : form->lblHint->text();
        // Address and server are typed before Add; the check of the POP3 host below shows that
        // they end up in the new account.
        form->lblddtMailAddress->setText("dana@mail.example");
        form->lblddtServer->setText("pop.mail.example");
        FUi.InputAnswers.push_back("Dana");
        form->actnAdd->trigger();
        form->actnOK->trigger();
    });
    Trigger("actnConnect");
    ASSERT_EQ(watcher.Titles, std::vector<QString>{"Preferences"});
    EXPECT_TRUE(onAccounts);
    EXPECT_FALSE(hint.isEmpty());
    // No network error, no box: nothing was tried.
    EXPECT_TRUE(FUi.CallsOf(test::TScriptedModalUi::TKind::MessageBox).empty());
    // The "Please Select" entry has to be gone once an account is chosen.
    EXPECT_EQ(Accounts(), QStringList{"Dana"});
    EXPECT_EQ(FForm->findChild<QComboBox*>("cmbxAccount")->currentText(), "Dana");
    EXPECT_EQ(FForm->POP3().Host(), "pop.mail.example");
    EXPECT_EQ(AppPreferences->LastUsedAccount(), "Dana");
}

TEST_F(MainDialogsTest, HelpAndAboutOpenTheirDialogs)
{
    bool creditShown = false;
    test::TModalWatcher watcher([&](QDialog* d) {
        // The callback runs for both dialogs. The cast gives null for the help dialog, so the flag
        // can be set by the about box alone.
        if (auto* about = qobject_cast<TFormAboutBox*>(d)) creditShown = about->LibraryCreditsPnl->isVisible();
    });
    Trigger("actnHelp");
    Trigger("actnAbout");
    EXPECT_EQ(watcher.Titles, (std::vector<QString>{"Help", "About Letterwell"}));
    EXPECT_TRUE(creditShown);
}

}  // namespace
}  // namespace lw
