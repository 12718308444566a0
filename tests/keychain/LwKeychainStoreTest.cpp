// The desktop keychain as the store of account passwords, against a real GNOME keyring
// in a D-Bus session of the test's own (scripts/with-test-keyring.sh), and without any
// session bus (KeychainUnreachable.*). The companion reaches it through its keychain module.
#include "prefs/LwKeychainStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prefs/cboZelPreferences.h"
#include "rtl/LwIniFiles.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

const std::vector<std::string> NoArgs{"letterwell"};

// A preferences store over a file in dir whose passwords go to the keychain; notes are collected.
std::unique_ptr<TZelPreferences> OpenWithKeychain(const std::string& file, std::vector<std::string>& notes)
{
    auto prefs = std::make_unique<TZelPreferences>(NoArgs, file);
    prefs->SetSecretStore(std::make_unique<TLwKeychainStore>(std::chrono::seconds(20)));
    prefs->SetOnDebugNote([&notes](const std::string& note) { notes.push_back(note); });
    return prefs;
}

// A copy of the companion laid out as installed, under dir: bin/letterwell-cli and, when
// withModule, its keychain module where the installation puts it. Empty when that place
// would be outside dir (a library folder configured elsewhere).
std::string InstalledCompanion(const TempDir& dir, bool withModule)
{
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(dir.Path()) / "bin";
    const fs::path moduleDir = (bin / LW_KEYCHAIN_MODULE_FROM_BINDIR).lexically_normal();
    if (moduleDir.string().rfind(dir.Path() + "/", 0) != 0) return {};
    fs::create_directories(bin);
    fs::copy_file(BuiltProgram("tools/cli/letterwell-cli"), bin / "letterwell-cli");
    if (withModule) {
        fs::create_directories(moduleDir);
        fs::copy_file(BuiltProgram("tools/cli/" LW_KEYCHAIN_MODULE_FILE), moduleDir / LW_KEYCHAIN_MODULE_FILE);
    }
    return (bin / "letterwell-cli").string();
}

TEST(KeychainStore, WritesReadsReplacesAndForgetsAPassword)
{
    TLwKeychainStore store(std::chrono::seconds(20));
    const std::string account = "Store Test";
    const std::string password = "p\xC3\xA4ss wo=rd;\x01";

    EXPECT_EQ(store.ReadPassword(account).Status, TLwSecretStatus::ssNotFound);
    TLwSecretResult written = store.WritePassword(account, password);
    ASSERT_EQ(written.Status, TLwSecretStatus::ssOk) << written.Reason;
    TLwSecretResult read = store.ReadPassword(account);
    ASSERT_EQ(read.Status, TLwSecretStatus::ssOk) << read.Reason;
    EXPECT_EQ(read.Secret, password);

    ASSERT_EQ(store.WritePassword(account, "second").Status, TLwSecretStatus::ssOk);
    EXPECT_EQ(store.ReadPassword(account).Secret, "second");
    EXPECT_EQ(store.ReadPassword("Another Account").Status, TLwSecretStatus::ssNotFound);

    EXPECT_EQ(store.DeletePassword(account).Status, TLwSecretStatus::ssOk);
    EXPECT_EQ(store.ReadPassword(account).Status, TLwSecretStatus::ssNotFound);
}

// The window saves an account; the file keeps no password, and the companion logs in
// with the one in the keychain: in the build tree and laid out as installed.
TEST(KeychainStore, TheCompanionLogsInWithThePasswordTheWindowKeptInTheKeychain)
{
    TempDir dir;
    const std::string installed = InstalledCompanion(dir, true);
    ASSERT_FALSE(installed.empty()) << "the module's folder is not below the program's prefix";
    const std::string ini = dir.File("letterwell.ini");
    TPop3TestServer server;
    server.AddMessage("From: Ann <ann@example.org>\nSubject: kept in the keyring\n\nbody\n");
    std::vector<std::string> notes;
    {
        auto prefs = OpenWithKeychain(ini, notes);
        TStringList names;
        names.Add("Keyring Box");
        prefs->SetAccountNames(names);
        TZelAccountInfo info{"Keyring Box", "127.0.0.1", "me@example.org", server.User(), server.Password()};
        info.Port = server.Port();
        prefs->SetAccountInfo(info);
    }
    const std::string file = ReadFileText(ini);
    EXPECT_EQ(file.find("Password"), std::string::npos) << file;
    EXPECT_EQ(file.find(server.Password()), std::string::npos);
    EXPECT_TRUE(notes.empty()) << notes.front();

    for (const std::string& program : {BuiltProgram("tools/cli/letterwell-cli"), installed}) {
        SCOPED_TRACE(program);
        const TProgramResult r =
            RunProgram(program, {"list", "--config", ini, "--account", "Keyring Box"}, {}, {"LETTERWELL_PASSWORD"});
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        EXPECT_NE(r.Out.find("kept in the keyring"), std::string::npos) << r.Out;
        EXPECT_EQ((r.Out + r.Err).find(server.Password()), std::string::npos);
    }
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.CountOf("PASS " + server.Password()), 2);
}

// No session bus (a headless machine, CI): the store says so at once, the file keeps the
// password scrambled, and the debug log says it once.
TEST(KeychainUnreachable, PasswordsFallBackToTheFileAndTheLogSaysSoOnce)
{
    TLwKeychainStore store(std::chrono::seconds(20));
    const TLwSecretResult read = store.ReadPassword("Any");
    EXPECT_EQ(read.Status, TLwSecretStatus::ssUnavailable);
    EXPECT_FALSE(read.Reason.empty());

    TempDir dir;
    const std::string ini = dir.File("letterwell.ini");
    std::vector<std::string> notes;
    auto prefs = OpenWithKeychain(ini, notes);
    prefs->SetAccountInfo({"Home", "pop.example.org", "me@example.org", "me", "s3cret"});
    prefs->SetAccountInfo({"Work", "pop.example.org", "me@example.org", "me", "other"});
    EXPECT_EQ(prefs->GetAccountInfo("Home").Password, "s3cret");
    EXPECT_NE(ReadFileText(ini).find("POP3 Password=" + TZelPreferences::ScramblePassword("s3cret")),
              std::string::npos);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].find("s3cret"), std::string::npos);
}

// The companion without its keychain module (a broken installation): it says the keychain
// cannot be used, takes LETTERWELL_PASSWORD instead and lists; with the module where the
// installation puts it, the module is found.
TEST(KeychainUnreachable, TheCompanionWithoutItsKeychainModuleSaysSoAndUsesLETTERWELL_PASSWORD)
{
    TPop3TestServer server;
    server.AddMessage("From: Ann <ann@example.org>\nSubject: listed all the same\n\nbody\n");
    for (const bool withModule : {false, true}) {
        SCOPED_TRACE(withModule ? "with the module" : "without the module");
        TempDir dir;
        const std::string program = InstalledCompanion(dir, withModule);
        ASSERT_FALSE(program.empty()) << "the module's folder is not below the program's prefix";
        const std::string ini = dir.File("letterwell.ini");
        {
            TZelPreferences prefs(NoArgs, ini);
            TStringList names;
            names.Add("Box");
            prefs.SetAccountNames(names);
            TZelAccountInfo info{"Box", "127.0.0.1", "me@example.org", server.User(), ""};
            info.Port = server.Port();
            prefs.SetAccountInfo(info);
        }
        // No password in the file: the companion asks the keychain for it.
        TIniFile(ini).DeleteKey("Box", "POP3 Password");
        const TProgramResult r = RunProgram(program, {"list", "--config", ini, "--account", "Box"},
                                            {"LETTERWELL_PASSWORD=" + server.Password()});
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        EXPECT_NE(r.Out.find("listed all the same"), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find("secret service cannot be reached"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("keychain module " LW_KEYCHAIN_MODULE_FILE " cannot be loaded") != std::string::npos,
                  !withModule)
            << r.Err;
    }
}

}  // namespace
}  // namespace lw::test
