/*
 * Checks the INI-file preferences store and the function that picks the file's location, using
 * real files in temporary folders. The usual path is to write raw file text, build a store on it
 * and compare what the getters return, or to call a setter and then build a second store on the
 * same path, so that a value counts only once it has reached the disk. Scrambling and the debug
 * switch are static functions and are tested without a file. No two tests share a folder; all they
 * have in common is the argument list without options.
 */
#include "prefs/cboZelPreferences.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "rtl/LwSysUtils.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

// Holds the program path alone, with neither a debug switch nor --config, so the command line has
// no influence on the stores built with it.
const std::vector<std::string> NoArgs{"letterwell"};

// Reading must work without a file and must not create one. An unknown account is no error either:
// it gives a record with the name that was asked for and empty strings.
TEST(cboZelPreferences, MissingFileGivesDefaultsAndWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.File("letterwell.ini");
    TZelPreferences prefs(NoArgs, path);
    EXPECT_FALSE(prefs.Debug());
    EXPECT_TRUE(prefs.Accounts().Empty());
    EXPECT_EQ(prefs.LastUsedAccount(), "");
    EXPECT_TRUE(prefs.AutoOpenMail());
    EXPECT_TRUE(prefs.PreventViruses());
    EXPECT_TRUE(prefs.UseAntiFreeze());
    const TZelAccountInfo info = prefs.GetAccountInfo("Nowhere");
    EXPECT_EQ(info.AccountName, "Nowhere");
    // The joined text is empty only if each of the four strings is.
    EXPECT_EQ(info.Server + info.EMailAddress + info.Username + info.Password, "");
    // Stands last so that it covers the getters above as well as the constructor.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// An integer other than 0 is true, and text that is no integer gives the default, which is true
// for these three options. So "on" is true only through the default, and "0x0" is the row that
// proves hexadecimal is read: a fallback would have given true there.
TEST(cboZelPreferences, BooleanOptionsReadIntegersAndFallBackToTheDefault)
{
    const struct {
        const char* stored;
        bool expected;
    } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"0x1", true}, {"0x0", false}, {"on", true}};
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // One stored value goes under three keys in two sections, so each row covers all three
        // options.
        test::WriteFileText(
            path, Format("[General]\nAuto Open Mail=%s\nPrevent Viruses=%s\n[Advanced]\nUseAntiFreeze=%s\n", c.stored,
                         c.stored, c.stored));
        TZelPreferences prefs(NoArgs, path);
        EXPECT_EQ(prefs.AutoOpenMail(), c.expected);
        EXPECT_EQ(prefs.PreventViruses(), c.expected);
        EXPECT_EQ(prefs.UseAntiFreeze(), c.expected);
    }
}

TEST(cboZelPreferences, SettersWriteAtOnceAndANewStoreReadsThemBack)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    TZelPreferences prefs(NoArgs, path);
    // The three options default to true, so false is the value that shows a lost write.
    prefs.SetAutoOpenMail(false);
    prefs.SetPreventViruses(false);
    prefs.SetUseAntiFreeze(false);
    prefs.SetLastUsedAccount("My Box");
    EXPECT_FALSE(prefs.AutoOpenMail());
    // The first store is still alive here, so the setters themselves must have written the file.
    // The whole text is compared, which also fixes the key order, the blank line between sections
    // and the plain line feeds.
    EXPECT_EQ(test::ReadFileText(path),
              "[General]\nAuto Open Mail=0\nPrevent Viruses=0\nLast Used Account=My Box\n\n"
              "[Advanced]\nUseAntiFreeze=0\n");
    TZelPreferences again(NoArgs, path);
    EXPECT_FALSE(again.AutoOpenMail());
    EXPECT_FALSE(again.PreventViruses());
    EXPECT_FALSE(again.UseAntiFreeze());
    EXPECT_EQ(again.LastUsedAccount(), "My Box");
}

// A number above 540 is lowered to 540, while a negative number or text gives the default: 3600
// reads as 540, but -5 and "soon" read as 60. 0 is a value of its own and is kept.
TEST(cboZelPreferences, KeepAliveSecondsDefaultToAMinuteAndStayBelowTheServersIdleLimit)
{
    const struct {
        const char* stored;  // nullptr: no key
        int expected;
    } cases[] = {{nullptr, 60}, {"0", 0}, {"30", 30}, {"540", 540}, {"3600", 540}, {"-5", 60}, {"soon", 60}};
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        test::WriteFileText(path, c.stored ? Format("[Advanced]\nKeep Alive Seconds=%s\n", c.stored) : "");
        TZelPreferences prefs(NoArgs, path);
        EXPECT_EQ(prefs.KeepAliveSeconds(), c.expected);
    }
    TZelPreferences prefs(NoArgs, path);
    // The file still holds "soon" from the last row. 120 is neither the default nor the limit, so
    // only a real write and read can return it.
    prefs.SetKeepAliveSeconds(120);
    EXPECT_EQ(TZelPreferences(NoArgs, path).KeepAliveSeconds(), 120);
}

// Unlike the keep-alive time, a stored value outside 1 to 3600 is not moved to the nearest limit
// but gives the default: 3601 reads as 60, not 3600.
TEST(cboZelPreferences, ReadTimeoutIsSecondsWithinItsLimitsAndFallsBackToTheDefault)
{
    const struct {
        const char* stored;  // nullptr: no key
        int expected;
    } cases[] = {{nullptr, 60}, {"45", 45},   {"1", 1},   {"3600", 3600},
                 {"0", 60},     {"3601", 60}, {"-5", 60}, {"soon", 60}};
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no key");
        test::WriteFileText(path, c.stored ? Format("[Advanced]\nRead Timeout=%s\n", c.stored) : "");
        EXPECT_EQ(TZelPreferences(NoArgs, path).ReadTimeout(), c.expected);
    }
    TZelPreferences prefs(NoArgs, path);
    prefs.SetReadTimeout(90);
    EXPECT_EQ(TZelPreferences(NoArgs, path).ReadTimeout(), 90);
    // The setter clamps although the getter falls back. If 0 went into the file unchanged, the
    // next read would find it out of range and return 60, far from what was asked for; stored as 1
    // it stays 1.
    prefs.SetReadTimeout(0);  // stored as the nearest limit
    EXPECT_EQ(prefs.ReadTimeout(), 1);
    EXPECT_EQ(TZelPreferences(NoArgs, path).ReadTimeout(), 1);
}

TEST(cboZelPreferences, AccountListIsSortedWithoutCaseDuplicates)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    test::WriteFileText(path, "[General]\nAccounts=Work,home,Home\n");
    TZelPreferences prefs(NoArgs, path);
    // The order ignores case: by character code "Work" would come before "home". Of "home" and
    // "Home" the first spelling is kept.
    EXPECT_EQ(prefs.Accounts().Items(), (std::vector<std::string>{"home", "Work"}));

    TStringList names;
    for (const char* n : {"zeta", "My Work Box", "alpha", "ALPHA"}) names.Add(n);
    prefs.SetAccountNames(names);
    EXPECT_EQ(prefs.Accounts().Items(), (std::vector<std::string>{"alpha", "My Work Box", "zeta"}));
    // Only the name with blanks is put in quotes in the comma-separated list.
    EXPECT_NE(test::ReadFileText(path).find("Accounts=alpha,\"My Work Box\",zeta\n"), std::string::npos);
    EXPECT_EQ(TZelPreferences(NoArgs, path).Accounts().Items(), prefs.Accounts().Items());
}

TEST(cboZelPreferences, EveryAccountNameSurvivesAWriteAndARead)
{
    // The lists hold what a comma-separated text could confuse: quotes, commas, blanks, and one
    // empty name against no name at all, which must not be written alike. Each list is already in
    // sorted order, because it is compared with the sorted result.
    const std::vector<std::vector<std::string>> lists = {
        {"Only One With Spaces"},
        {"a \"quoted\" name", "b,with,commas"},
        {""},
        {},
    };
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    for (const auto& list : lists) {
        TStringList names;
        names.AddStrings(list);
        // The writing store is a temporary that is gone before the reading one is built, so the
        // file is their only link. The same file serves all rows, so each write must also replace
        // the list before it.
        TZelPreferences(NoArgs, path).SetAccountNames(names);
        EXPECT_EQ(TZelPreferences(NoArgs, path).Accounts().Items(), list);
    }
}

TEST(cboZelPreferences, AccountInfoRoundTripsWithAScrambledPassword)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    TZelPreferences prefs(NoArgs, path);
    const TZelAccountInfo info{"Home", "pop.example.org", "me@example.org", "me", "s3cret pw"};
    prefs.SetAccountInfo(info);
    const std::string file = test::ReadFileText(path);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_NE(file.find("POP3 Password=" + TZelPreferences::ScramblePassword("s3cret pw") + "\n"), std::string::npos);
    // The section is found whatever the letter case, and the record carries the name as asked for,
    // not as stored.
    const TZelAccountInfo back = prefs.GetAccountInfo("HOME");
    EXPECT_EQ(back.AccountName, "HOME");
    EXPECT_EQ(back.Server, info.Server);
    EXPECT_EQ(back.EMailAddress, info.EMailAddress);
    EXPECT_EQ(back.Username, info.Username);
    EXPECT_EQ(back.Password, info.Password);

    // An empty password with PasswordUnread left at its default is a real change and clears the
    // stored one. The damaged password further down shows the opposite case.
    prefs.SetAccountInfo({"Home", "pop.example.org", "me@example.org", "me", ""});
    EXPECT_NE(test::ReadFileText(path).find("POP3 Password=\n"), std::string::npos);
    EXPECT_EQ(prefs.GetAccountInfo("Home").Password, "");
}

TEST(cboZelPreferences, SecurityPortAndFingerprintRoundTrip)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    TZelPreferences prefs(NoArgs, path);
    TZelAccountInfo info{"Work", "pop.example.org", "me@example.org", "me", "pw"};
    info.Security = TLwSecurity::secSTARTTLS;
    info.Port = 1110;
    info.TLSFingerprint = "AB:CD:EF";
    prefs.SetAccountInfo(info);
    const std::string file = test::ReadFileText(path);
    // Security is stored as a word, next to the port and the fingerprint, in this fixed order.
    EXPECT_NE(file.find("POP3 Port=1110\nSecurity=STARTTLS\nTLS Fingerprint=AB:CD:EF\n"), std::string::npos) << file;
    const TZelAccountInfo back = prefs.GetAccountInfo("Work");
    EXPECT_EQ(back.Security, TLwSecurity::secSTARTTLS);
    EXPECT_EQ(back.Port, 1110);
    EXPECT_EQ(back.TLSFingerprint, "AB:CD:EF");
}

// A missing security means none, and an unknown word means TLS. A port that is missing, no number
// or out of range takes the default of the security in force: "Security=TLS" with port 70000 gives
// 995, while port 0 without any security gives 110.
TEST(cboZelPreferences, SecurityAndPortReadDefaultsFromOldOrBadValues)
{
    const struct {
        const char* name;
        const char* lines;  // account section lines besides the server
        TLwSecurity security;
        int port;
    } cases[] = {
        {"file written before the keys existed", "", TLwSecurity::secNone, 110},
        {"TLS without a port gets 995", "Security=TLS\n", TLwSecurity::secTLS, 995},
        {"STARTTLS without a port gets 110", "Security=starttls\n", TLwSecurity::secSTARTTLS, 110},
        {"explicit port wins", "Security=TLS\nPOP3 Port=1995\n", TLwSecurity::secTLS, 1995},
        {"port that is no number", "Security=None\nPOP3 Port=pop\n", TLwSecurity::secNone, 110},
        {"port out of range", "Security=TLS\nPOP3 Port=70000\n", TLwSecurity::secTLS, 995},
        {"port zero", "POP3 Port=0\n", TLwSecurity::secNone, 110},
        {"unknown security never means clear text", "Security=SSL\n", TLwSecurity::secTLS, 995},
    };
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's lines are appended to the text, so they fall into [Box], the last section.
        test::WriteFileText(path,
                            std::string("[General]\nAccounts=Box\n[Box]\nPOP3 Server=pop.example.org\n") + c.lines);
        TZelPreferences prefs(NoArgs, path);
        const TZelAccountInfo info = prefs.GetAccountInfo("Box");
        EXPECT_EQ(info.Server, "pop.example.org");
        EXPECT_EQ(info.Security, c.security);
        EXPECT_EQ(info.Port, c.port);
        EXPECT_EQ(info.TLSFingerprint, "");
    }
}

TEST(cboZelPreferences, ScrambleCoversEveryByteAndReversesThePassword)
{
    std::string all;
    // Covers the zero byte and the values above 127, which a string function that stops at zero or
    // a signed char would spoil.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string scrambled = TZelPreferences::ScramblePassword(all);
    // Each byte becomes two hexadecimal digits: 256 bytes give 512 characters.
    ASSERT_EQ(scrambled.size(), 512u);
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(TZelPreferences::UnscramblePassword(scrambled), all);

    // The last character is stored first.
    const unsigned mask = TZelPreferences::PasswordScrambleMask;
    // The mask comes from the class, so the test holds for whatever value it has. For "ab" the
    // first two digits are those of 'b' and the next two those of 'a'.
    EXPECT_EQ(TZelPreferences::ScramblePassword("ab"), Format("%02X%02X", 'b' ^ mask, 'a' ^ mask));
    // An odd-length text loses its first digit.
    EXPECT_EQ(TZelPreferences::UnscramblePassword("F" + TZelPreferences::ScramblePassword("xy")), "xy");
    EXPECT_EQ(TZelPreferences::UnscramblePassword(""), "");
}

TEST(cboZelPreferences, StoredPasswordThatIsNotHexadecimalReadsEmptyIsNotedAndIsNotOverwritten)
{
    try {
        (void)TZelPreferences::UnscramblePassword("41ZZ");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The text is read in pairs of digits. "41" is a valid pair, so the message names the
        // second one.
        EXPECT_STREQ(e.what(), "'$ZZ' is not a valid integer value");
    }

    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    test::WriteFileText(path, "[Home]\nPOP3 Server=pop.example.org\nPOP3 Password=41ZZ\n");
    TZelPreferences prefs(NoArgs, path);
    std::vector<std::string> notes;
    // Must be set before the account is read, because the note is made during that read.
    prefs.SetOnDebugNote([&notes](const std::string& note) { notes.push_back(note); });
    TZelAccountInfo info = prefs.GetAccountInfo("Home");
    EXPECT_EQ(info.Server, "pop.example.org");
    EXPECT_EQ(info.Password, "");
    // GetAccountInfo does not pass the conversion error on. This flag is how a caller can tell a
    // password that could not be read from one that is empty.
    EXPECT_TRUE(info.PasswordUnread);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("\"Home\""), std::string::npos) << notes[0];
    EXPECT_EQ(notes[0].find("ZZ"), std::string::npos) << notes[0];  // nothing of the value

    info.Server = "pop2.example.org";
    // The flag is still set, so the server is written and the password line is left as it was.
    // Without it the empty password would replace the stored text for good.
    prefs.SetAccountInfo(info);
    EXPECT_NE(test::ReadFileText(path).find("POP3 Password=41ZZ"), std::string::npos);
    info.Password = "typed anew";
    // Whoever takes a new password clears the flag along with it; the record is then saved with
    // its password.
    info.PasswordUnread = false;
    prefs.SetAccountInfo(info);
    EXPECT_EQ(prefs.GetAccountInfo("Home").Password, "typed anew");
}

// Older files may hold names with blanks around them, whose section headers lose the blanks.
TEST(cboZelPreferences, AccountNamesWithBlanksAroundThemAreReadTrimmedAndFindTheirSection)
{
    test::TempDir dir;
    const std::string path = dir.File("p.ini");
    // Both the quoted entry in the list and the section header have blanks around the name, as
    // does the last used account.
    test::WriteFileText(path,
                        "[General]\nAccounts=\" Beta \",Alpha\nLast Used Account= Beta \n"
                        "[ Beta ]\nPOP3 Server=pop.beta.example\nPOP3 Username=b\n");
    TZelPreferences prefs(NoArgs, path);
    EXPECT_EQ(prefs.Accounts().Items(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(prefs.LastUsedAccount(), "Beta");
    TZelAccountInfo beta = prefs.GetAccountInfo("Beta");
    EXPECT_EQ(beta.Server, "pop.beta.example");
    beta.Username = "b2";
    // The record is named "Beta" but the header reads "[ Beta ]"; the write has to match them as
    // the read does.
    prefs.SetAccountInfo(beta);
    const std::string file = test::ReadFileText(path);
    EXPECT_EQ(file.find("[Beta]"), std::string::npos) << file;  // the old section, no second one
    EXPECT_EQ(TZelPreferences(NoArgs, path).GetAccountInfo("Beta").Username, "b2");
}

// A switch is one dash or slash followed by "debug" in any letter case. In "--DEBUG" a dash is
// left over after the first, so it does not match. In the last row "/DEBUG" is the value of
// --config, a file path, and is not taken for a switch.
TEST(cboZelPreferences, DebugSwitchNeedsADashOrSlash)
{
    const struct {
        std::vector<std::string> args;
        bool debug;
    } cases[] = {
        {{"letterwell", "/DEBUG"}, true},
        {{"letterwell", "-debug"}, true},
        {{"letterwell", "-DeBuG", "other"}, true},
        {{"letterwell", "DEBUG"}, false},
        {{"-DEBUG"}, false},  // the program path is not a parameter
        {{"letterwell", "--DEBUG"}, false},
        {{"letterwell", "--config", "/DEBUG"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(TZelPreferences::ReadDebugSwitch(c.args), c.debug);
    }
}

TEST(cboZelPreferences, FileLocationFollowsConfigOptionThenProgramFolderThenXdg)
{
    test::TempDir dir;
    const std::string program = dir.File("bin/letterwell");
    // The program's folder has to exist, or the lookups beside the program would move on to the
    // XDG folder.
    std::filesystem::create_directories(dir.File("bin"));
    EXPECT_EQ(LocatePreferencesFile({"lw", "--config", "/x/my.ini"}, program), "/x/my.ini");
    EXPECT_EQ(LocatePreferencesFile({"lw", "--config=/y/my.ini"}, program), "/y/my.ini");
    EXPECT_EQ(LocatePreferencesFile(NoArgs, program), dir.File("bin/letterwell.ini"));
    // The program's extension is replaced, not added to: "letterwell.bin" gives "letterwell.ini".
    EXPECT_EQ(LocatePreferencesFile(NoArgs, dir.File("bin/letterwell.bin")), dir.File("bin/letterwell.ini"));

    // A folder that does not exist (so is not writable) sends the file to the XDG folder.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, because the pointer from getenv need not stay valid once the
    // environment changes.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.File("xdg").c_str(), 1);
    EXPECT_EQ(LocatePreferencesFile(NoArgs, dir.File("nofolder/letterwell")),
              dir.File("xdg/letterwell/letterwell.ini"));
    // The lookup creates the folder as a side effect, so the caller can write the file there
    // straight away.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("xdg/letterwell")));
    // A variable that was not set is removed again and not left empty, so later tests in the same
    // process find the environment as it was.
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace lw
