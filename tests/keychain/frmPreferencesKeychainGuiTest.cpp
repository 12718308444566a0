// The preferences dialog with the desktop keychain: a real GNOME keyring in a D-Bus session
// of the test's own (scripts/with-test-keyring.sh), the dialog offscreen.
#include "prefs/frmPreferences.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "prefs/LwKeychainStore.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"

namespace lw::test {
namespace {

constexpr std::chrono::seconds KeychainTimeout{20};

// The real keychain, whose reads can be made to fail as when the user dismisses the unlock
// prompt of a locked keyring.
class TKeychainWithFailingReads : public TLwSecretStore {
public:
    // Keeps a reference, so a test can flip the flag after the store has been handed over and the
    // next read sees it. The bool must outlive this store.
    explicit TKeychainWithFailingReads(const bool& readsFail) : FReadsFail(readsFail) {}

    TLwSecretResult ReadPassword(const std::string& account) override
    {
        // A failing read never reaches the real keychain. The status is ssUnavailable, not
        // ssNotFound: the password could not be learned, which does not mean there is none.
        if (FReadsFail) return {TLwSecretStatus::ssUnavailable, {}, "the unlock prompt was dismissed"};
        return FKeychain.ReadPassword(account);
    }
    TLwSecretResult WritePassword(const std::string& account, const std::string& password) override
    {
        // Writes and deletes ignore the flag and always go to the real keychain.
        return FKeychain.WritePassword(account, password);
    }
    TLwSecretResult DeletePassword(const std::string& account) override { return FKeychain.DeletePassword(account); }

private:
    const bool& FReadsFail;
    TLwKeychainStore FKeychain{KeychainTimeout};
};

// Keychain is the fixture's own client, for seeding and checking. The dialog gets a separate store
// object, so a password the tests read back has gone through the keychain itself and not through
// shared memory.
class PreferencesKeychainTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The dialog goes first, while the preferences it was opened on still exist.
        // AppPreferences outlives a fixture, and its store refers to ReadsFail, so it has to be
        // dropped here as well.
        FForm.reset();
        AppPreferences.reset();
        for (const char* account : {"KgAlpha", "KgBeta", "KgGone", "KgHome"}) (void)Keychain.DeletePassword(account);
    }

    // Call Seed and set ReadsFail before this: the form loads the first account's password while
    // it opens. For the same reason the ini file and the secret store are in place before the form
    // is built.
    TPreferencesForm& Open(const std::string& ini)
    {
        WriteFileText(IniPath(), ini);
        AppPreferences = std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, IniPath());
        AppPreferences->SetSecretStore(std::make_unique<TKeychainWithFailingReads>(ReadsFail));
        FForm = std::make_unique<TPreferencesForm>();
        return *FForm;
    }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void Seed(const std::string& account, const std::string& password)
    {
        const TLwSecretResult written = Keychain.WritePassword(account, password);
        ASSERT_EQ(written.Status, TLwSecretStatus::ssOk) << written.Reason;
    }
    void Select(const QString& name)
    {
        const auto found = FForm->lstbxAccounts->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        FForm->lstbxAccounts->setCurrentItem(found[0]);
        // setCurrentItem is not a click, so the click handler is called by hand to load the
        // account into the fields.
        FForm->lstbxAccountsClick();
    }
    [[nodiscard]] std::string IniPath() const { return Dir.File("letterwell.ini"); }

    TempDir Dir;
    TLwKeychainStore Keychain{KeychainTimeout};
    bool ReadsFail = false;
    TScriptedModalUi Ui;  // answers Yes to the delete question
    std::unique_ptr<TPreferencesForm> FForm;
};

// Delete KgGone and KgBeta, rename KgAlpha to KgBeta: the keychain then holds Alpha's password
// under KgBeta and nothing else.
TEST_F(PreferencesKeychainTest, DeletingForgetsAndRenamingMovesThePasswordsInTheKeychain)
{
    Seed("KgAlpha", "alpha pw");
    Seed("KgBeta", "beta pw");
    Seed("KgGone", "gone pw");
    auto& form = Open(
        "[General]\nAccounts=KgAlpha,KgBeta,KgGone\n[KgAlpha]\nPOP3 Server=pop.alpha.test\n"
        "[KgBeta]\nPOP3 Server=pop.beta.test\n[KgGone]\nPOP3 Server=pop.gone.test\n");
    // The first account is shown on opening, without a Select.
    EXPECT_EQ(form.lblddtPassword->text(), "alpha pw");
    // KgBeta has to go before the rename so that its name is free. OK must then both forget Beta's
    // password and store Alpha's under the same name; a delete applied last would lose Alpha's.
    for (const char* name : {"KgGone", "KgBeta"}) {
        Select(name);
        form.actnDelete->trigger();
    }
    Select("KgAlpha");
    // The rename asks for the new name in a modal input, so the answer is queued before the action
    // is triggered.
    Ui.InputAnswers.push_back("KgBeta");
    form.actnRename->trigger();
    form.actnOK->trigger();

    const TLwSecretResult beta = Keychain.ReadPassword("KgBeta");
    ASSERT_EQ(beta.Status, TLwSecretStatus::ssOk) << beta.Reason;
    EXPECT_EQ(beta.Secret, "alpha pw");
    EXPECT_EQ(Keychain.ReadPassword("KgAlpha").Status, TLwSecretStatus::ssNotFound);
    EXPECT_EQ(Keychain.ReadPassword("KgGone").Status, TLwSecretStatus::ssNotFound);
    // A second preferences object on the same path shows what OK wrote to the file, not what the
    // dialog's object holds in memory.
    EXPECT_EQ(TZelPreferences({"letterwell"}, IniPath()).GetAccountInfo("KgBeta").Server, "pop.alpha.test");
}

// An OAuth 2.0 account's refresh token is kept where a password would be: renaming the
// account moves it, deleting one forgets it, and the file never holds it.
TEST_F(PreferencesKeychainTest, RefreshTokensMoveOnRenameAndGoOnDeleteLikePasswords)
{
    Seed("KgMail", "refresh-mail");
    Seed("KgOld", "refresh-old");
    auto& form = Open(
        "[General]\nAccounts=KgMail,KgOld\n[KgMail]\nPOP3 Server=pop.gmail.com\nOAuth Provider=google\n"
        "[KgOld]\nPOP3 Server=outlook.office365.com\nOAuth Provider=microsoft\n");
    Select("KgOld");
    form.actnDelete->trigger();
    Select("KgMail");
    Ui.InputAnswers.push_back("KgGmail");
    form.actnRename->trigger();
    form.actnOK->trigger();

    const TLwSecretResult moved = Keychain.ReadPassword("KgGmail");
    ASSERT_EQ(moved.Status, TLwSecretStatus::ssOk) << moved.Reason;
    EXPECT_EQ(moved.Secret, "refresh-mail");
    EXPECT_EQ(Keychain.ReadPassword("KgMail").Status, TLwSecretStatus::ssNotFound);
    EXPECT_EQ(Keychain.ReadPassword("KgOld").Status, TLwSecretStatus::ssNotFound);
    const TZelAccountInfo back = TZelPreferences({"letterwell"}, IniPath()).GetAccountInfo("KgGmail");
    // The provider setting has to follow the account to its new section, or the moved token would
    // no longer be used as one.
    EXPECT_TRUE(back.SignsInWithOAuth());
    // Both seeded tokens begin with this prefix, so one search covers them.
    EXPECT_EQ(test::ReadFileText(IniPath()).find("refresh-"), std::string::npos);
}

// After a failed read the password field is empty, just as if the user had cleared it. OK must
// tell the two apart and leave the stored password alone.
TEST_F(PreferencesKeychainTest, APasswordTheKeychainCouldNotGiveSurvivesOk)
{
    Seed("KgHome", "home pw");
    ReadsFail = true;
    auto& form = Open("[General]\nAccounts=KgHome\n[KgHome]\nPOP3 Server=pop.home.test\n");
    EXPECT_EQ(form.lblddtPassword->text(), "");
    form.lblddtServer->setText("pop2.home.test");
    ReadsFail = false;  // the keychain answers by the time OK writes
    form.actnOK->trigger();

    const TLwSecretResult home = Keychain.ReadPassword("KgHome");
    ASSERT_EQ(home.Status, TLwSecretStatus::ssOk) << home.Reason;
    EXPECT_EQ(home.Secret, "home pw");
    // The new server shows that OK did save the account, so the password did not survive merely
    // because nothing was written.
    EXPECT_EQ(TZelPreferences({"letterwell"}, IniPath()).GetAccountInfo("KgHome").Server, "pop2.home.test");
}

}  // namespace
}  // namespace lw::test
