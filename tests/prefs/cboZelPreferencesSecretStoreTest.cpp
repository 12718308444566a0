// Account passwords kept in a secret store (the desktop's keychain) instead of the file.
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "prefs/cboZelPreferences.h"
#include "support/LwFakeSecretStore.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

// The argument list of a start without options, holding only the program name.
const std::vector<std::string> NoArgs{"letterwell"};

using test::TFakeSecrets;
using test::TFakeSecretStore;

// Each Open builds a new preferences object over the same file and the same fake secrets, which
// stands for a restart of the program. What a later Open reads back must have come from the file
// or the store, not from memory.
class SecretStorePreferences : public ::testing::Test {
protected:
    // A store over the shared file, with the fake store and a note collector.
    std::unique_ptr<TZelPreferences> Open()
    {
        auto prefs = std::make_unique<TZelPreferences>(NoArgs, Path);
        // The store object belongs to the preferences, but its contents and switches live in the
        // shared Secrets. A test can therefore inspect the passwords or make the store unreachable
        // while a preferences object is open.
        prefs->SetSecretStore(std::make_unique<TFakeSecretStore>(Secrets));
        // The callback captures the fixture, so a preferences object must not outlive the test
        // that opened it.
        prefs->SetOnDebugNote([this](const std::string& note) { Notes.push_back(note); });
        return prefs;
    }
    // Server, address and user name are derived from the account name, so values mixed up between
    // two accounts would show.
    static TZelAccountInfo Account(const std::string& name, const std::string& password)
    {
        return {name, "pop." + name + ".example", name + "@example.org", "user-" + name, password};
    }
    // Looks for the key and not its value, so an empty password entry left in the file counts as
    // present too. It covers the "Home" account only.
    bool FileHoldsPasswordKey() const { return TIniFile(Path).ValueExists("Home", "POP3 Password"); }

    test::TempDir Dir;
    // Initialised from Dir, which therefore has to be declared before it.
    std::string Path = Dir.File("letterwell.ini");
    std::shared_ptr<TFakeSecrets> Secrets = std::make_shared<TFakeSecrets>();
    std::vector<std::string> Notes;
};

TEST_F(SecretStorePreferences, PasswordsGoToTheStoreAndTheFileKeepsNone)
{
    // The temporary object is gone at the end of the statement, so the checks below see only what
    // it wrote out.
    Open()->SetAccountInfo(Account("Home", "s3cret pass"));
    EXPECT_EQ(Secrets->Passwords["Home"], "s3cret pass");
    const std::string file = test::ReadFileText(Path);
    EXPECT_EQ(file.find("Password"), std::string::npos) << file;
    // Searching for the scrambled text as well catches a password written under some other key.
    EXPECT_EQ(file.find(TZelPreferences::ScramblePassword("s3cret pass")), std::string::npos);
    EXPECT_NE(file.find("POP3 Server=pop.Home.example"), std::string::npos);

    const TZelAccountInfo back = Open()->GetAccountInfo("Home");
    EXPECT_EQ(back.Password, "s3cret pass");
    EXPECT_EQ(back.Username, "user-Home");

    // An empty password forgets the stored one.
    Open()->SetAccountInfo(Account("Home", ""));
    EXPECT_EQ(Secrets->Passwords.count("Home"), 0u);
    EXPECT_EQ(Open()->GetAccountInfo("Home").Password, "");
    EXPECT_FALSE(FileHoldsPasswordKey());
    // With the store reachable there is nothing to report; the note is kept for the fallback to
    // the file.
    EXPECT_TRUE(Notes.empty());
}

TEST_F(SecretStorePreferences, AScrambledPasswordIsReadAsBeforeAndMovesIntoTheStoreOnSave)
{
    std::ofstream(Path) << "[General]\nAccounts=Home\n[Home]\nPOP3 Server=pop.example.org\nPOP3 Password="
                        << TZelPreferences::ScramblePassword("old one") << "\n";
    auto prefs = Open();
    TZelAccountInfo info = prefs->GetAccountInfo("Home");
    EXPECT_EQ(info.Password, "old one");
    // Reading alone moves nothing. The password goes to the store, and its key leaves the file,
    // only when the account is saved.
    EXPECT_TRUE(Secrets->Passwords.empty());

    prefs->SetAccountInfo(info);
    EXPECT_EQ(Secrets->Passwords["Home"], "old one");
    EXPECT_FALSE(FileHoldsPasswordKey());
    EXPECT_EQ(Open()->GetAccountInfo("Home").Password, "old one");
}

TEST_F(SecretStorePreferences, WithoutAReachableStoreTheFileKeepsItScrambledAndTheLogSaysSoOnce)
{
    // With the store away, saving falls back to the scrambled form in the file, and reading finds
    // it there.
    Secrets->Reachable = false;
    auto prefs = Open();
    prefs->SetAccountInfo(Account("Home", "s3cret pass"));
    prefs->SetAccountInfo(Account("Work", "other pass"));
    EXPECT_EQ(prefs->GetAccountInfo("Home").Password, "s3cret pass");
    EXPECT_EQ(prefs->GetAccountInfo("Work").Password, "other pass");
    EXPECT_EQ(prefs->GetAccountInfo("Nowhere").Password, "");
    EXPECT_NE(test::ReadFileText(Path).find("POP3 Password=" + TZelPreferences::ScramblePassword("s3cret pass")),
              std::string::npos);

    // Two saves and three reads met the unreachable store, yet there is one note. ASSERT stops the
    // test here if there is none, because the next lines index into the list.
    ASSERT_EQ(Notes.size(), 1u);
    // The note gives the store's own reason and the file that now holds the password, but must not
    // contain the password itself.
    EXPECT_NE(Notes[0].find("no session bus"), std::string::npos) << Notes[0];
    EXPECT_NE(Notes[0].find(Path), std::string::npos) << Notes[0];
    EXPECT_EQ(Notes[0].find("s3cret"), std::string::npos);
}

// A password key in the file can only be newer than the stored one, since a save that reaches the
// store removes the key. Reading therefore prefers the file: the store has "before", the file has
// "after", and "after" wins until the next save puts it in the store.
TEST_F(SecretStorePreferences, APasswordSavedWhileTheStoreWasAwayWinsOverTheOneStoredBefore)
{
    Open()->SetAccountInfo(Account("Home", "before"));
    Secrets->Reachable = false;
    Open()->SetAccountInfo(Account("Home", "after"));
    EXPECT_EQ(Secrets->Passwords["Home"], "before");

    Secrets->Reachable = true;
    auto prefs = Open();
    EXPECT_EQ(prefs->GetAccountInfo("Home").Password, "after");
    prefs->SetAccountInfo(prefs->GetAccountInfo("Home"));
    EXPECT_EQ(Secrets->Passwords["Home"], "after");
    EXPECT_FALSE(FileHoldsPasswordKey());
}

// The store cannot be reached when the account is read (say a locked keyring whose prompt
// was cancelled), so the password reads empty; saving the account must not lose the stored one.
TEST_F(SecretStorePreferences, AnUnreadablePasswordIsNotReplacedByAnEmptyOne)
{
    Open()->SetAccountInfo(Account("Home", "kept"));
    Secrets->Reachable = false;
    auto prefs = Open();
    TZelAccountInfo info = prefs->GetAccountInfo("Home");
    // The same empty text can mean that the user cleared the password or that it could not be
    // read. The first must erase the stored one, the second must not, so the account record
    // carries PasswordUnread to tell them apart.
    EXPECT_EQ(info.Password, "");
    info.Server = "pop.changed.example";
    prefs->SetAccountInfo(info);
    // No empty entry may be written either: the file is preferred on reading, so it could hide the
    // password still in the store.
    EXPECT_FALSE(FileHoldsPasswordKey());

    Secrets->Reachable = true;
    const TZelAccountInfo back = Open()->GetAccountInfo("Home");
    EXPECT_EQ(back.Password, "kept");
    EXPECT_EQ(back.Server, "pop.changed.example");

    // The store answers again by the time the account is saved: still nothing is erased.
    Secrets->ReadsFail = true;
    prefs = Open();
    info = prefs->GetAccountInfo("Home");
    // The flag travels with the record. When the store works again before the save, the flag is
    // all that keeps the empty password from erasing "kept".
    EXPECT_TRUE(info.PasswordUnread);
    Secrets->ReadsFail = false;
    prefs->SetAccountInfo(info);
    EXPECT_EQ(Secrets->Passwords["Home"], "kept");
}

// Both places have to be cleared. If only the store were, the copy in the file would be read as
// the password again. The other keys of the account stay.
TEST_F(SecretStorePreferences, ForgettingAPasswordClearsTheStoreAndTheFile)
{
    Secrets->Passwords["Home"] = "in the store";
    test::WriteFileText(Path, "[Home]\nPOP3 Server=pop.example.org\nPOP3 Password=" +
                                  TZelPreferences::ScramblePassword("in the file") + "\n");
    Open()->ForgetAccountPassword("Home");
    EXPECT_TRUE(Secrets->Passwords.empty());
    EXPECT_FALSE(FileHoldsPasswordKey());
    EXPECT_EQ(TIniFile(Path).ReadString("Home", "POP3 Server", ""), "pop.example.org");
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// Uses the same reopening scheme as the fixture above, without collecting notes.
class OAuthAccountPreferences : public ::testing::Test {
protected:
    std::unique_ptr<TZelPreferences> Open()
    {
        auto prefs = std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, Path);
        prefs->SetSecretStore(std::make_unique<test::TFakeSecretStore>(Secrets));
        return prefs;
    }

    test::TempDir Dir;
    std::string Path = Dir.File("letterwell.ini");
    std::shared_ptr<test::TFakeSecrets> Secrets = std::make_shared<test::TFakeSecrets>();
};

TEST_F(OAuthAccountPreferences, RefreshTokenIsKeptLikeAPasswordAndTheSignInReadsBack)
{
    // The refresh token takes the place of the password, so it goes through the same store,
    // fallback and forgetting.
    TZelAccountInfo info("Work", "outlook.office365.com", "ann@outlook.com", "ann@outlook.com", "refresh-123");
    info.OAuthProvider = "microsoft";
    info.AuthMechanism = TLwAuthMechanism::amXOAuth2;
    Open()->SetAccountInfo(info);
    EXPECT_EQ(Secrets->Passwords["Work"], "refresh-123");
    const std::string file = test::ReadFileText(Path);
    EXPECT_EQ(file.find("refresh-123"), std::string::npos) << file;
    EXPECT_NE(file.find("OAuth Provider=microsoft"), std::string::npos) << file;

    const auto prefs = Open();
    const TZelAccountInfo back = prefs->GetAccountInfo("Work");
    // The sign-in kind is read back from the provider and mechanism in the file; only the token
    // comes from the store.
    EXPECT_TRUE(back.SignsInWithOAuth());
    EXPECT_EQ(back.AuthMechanism, TLwAuthMechanism::amXOAuth2);
    EXPECT_EQ(back.Password, "refresh-123");
    // The preset's endpoints with the client id of the preferences file; none built in.
    prefs->SetOAuthClient("microsoft", "client-1", "");
    const TLwOAuthConfig config = prefs->OAuthConfig(back);
    EXPECT_EQ(config.ClientId, "client-1");
    EXPECT_EQ(config.TokenEndpoint, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    // Setting the client id for one provider leaves the others without one.
    EXPECT_EQ(prefs->OAuthClientId("google"), "");

    // Deleting (or renaming away from) the account forgets the token.
    prefs->ForgetAccountPassword("Work");
    EXPECT_EQ(Secrets->Passwords.count("Work"), 0u);
}

// An account on automatic starts with clear text as its minimum. Each mechanism noted can raise
// that minimum but not lower it, so after SCRAM a later plain sign-in leaves it at SCRAM.
TEST_F(OAuthAccountPreferences, AutomaticRemembersTheStrongestMechanismUsed)
{
    TZelAccountInfo info("Home", "pop.example.org", "", "ann", "pw");
    Open()->SetAccountInfo(info);
    const auto prefs = Open();
    EXPECT_EQ(MinimumAuthStrength(prefs->GetAccountInfo("Home")), TLwAuthStrength::asClearText);
    prefs->NoteAccountAuthUsed("Home", TLwAuthMechanism::amScramSha256);
    prefs->NoteAccountAuthUsed("Home", TLwAuthMechanism::amPlain);  // never lowers it
    EXPECT_EQ(MinimumAuthStrength(prefs->GetAccountInfo("Home")), TLwAuthStrength::asScram);
    // A mechanism the user names is used as named.
    info.AuthMechanism = TLwAuthMechanism::amUserPass;
    // The account now names its mechanism, so the strength remembered from SCRAM no longer counts
    // and the minimum is that of the named one.
    prefs->SetAccountInfo(info);
    EXPECT_EQ(MinimumAuthStrength(prefs->GetAccountInfo("Home")), TLwAuthStrength::asClearText);
}

}  // namespace
}  // namespace lw
