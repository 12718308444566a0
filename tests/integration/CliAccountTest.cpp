// letterwell-cli --account: connection details from Letterwell's preferences file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "prefs/cboZelPreferences.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Runs the command line program against a test server whose user and password are stored only in a
// preferences file. The fixture puts one message on the server and writes the account "Local Box"
// before each test; the tests then pass that file with --config and judge the exit status, the
// output and the commands the server saw. The account names a host but no port, so a test that
// means to reach the server adds --port itself.
class CliAccount : public ::testing::Test {
protected:
    CliAccount()
    {
        FServer.AddMessage("From: Ann <ann@example.org>\nSubject: from the account\n\nbody\n");
        TZelPreferences prefs({"test"}, Ini());
        TStringList names;
        names.Add("Local Box");
        prefs.SetAccountNames(names);
        prefs.SetAccountInfo({"Local Box", "127.0.0.1", "me@example.org", FServer.User(), FServer.Password()});
    }

    [[nodiscard]] std::string Ini() const { return FDir.File("letterwell.ini"); }

    // No LETTERWELL_PASSWORD and no terminal: only the account can supply the password.
    TProgramResult Cli(std::vector<std::string> args)
    {
        return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args, {"TZ=UTC"}, {"LETTERWELL_PASSWORD"});
    }

    TempDir FDir;
    TPop3TestServer FServer;
};

TEST_F(CliAccount, ListUsesServerUserAndPasswordOfTheAccount)
{
    // The account was stored as "Local Box"; the lower-case spelling shows that the name is
    // matched without regard to case.
    TProgramResult r =
        Cli({"list", "--config", Ini(), "--account", "local box", "--port", std::to_string(FServer.Port())});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Out.find("\tfrom the account\t"), std::string::npos) << r.Out;
    ASSERT_TRUE(FServer.WaitUntilIdle());
    const auto commands = FServer.Commands();
    // Guards the index below: USER has to be the second command of the session.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], "USER " + FServer.User());
}

TEST_F(CliAccount, CommandLineHostWinsOverTheAccount)
{
    // Port 1 on the loopback refuses: the account's server was not used.
    TProgramResult r = Cli({"list", "--config", Ini(), "--account", "Local Box", "--host", "127.0.0.2", "--port", "1"});
    EXPECT_EQ(r.ExitStatus, 3) << r.Err;
    EXPECT_NE(r.Err.find("127.0.0.2"), std::string::npos) << r.Err;
}

TEST_F(CliAccount, UnknownAccountOrFileIsACommandLineError)
{
    for (const std::vector<std::string>& args : {
             // A wrong name in a good file and a good name in an absent file must end alike, with
             // status 2.
             std::vector<std::string>{"list", "--config", Ini(), "--account", "Elsewhere"},
             std::vector<std::string>{"list", "--config", FDir.File("none.ini"), "--account", "Local Box"},
         }) {
        TProgramResult r = Cli(args);
        EXPECT_EQ(r.ExitStatus, 2) << r.Err;
        EXPECT_NE(r.Err.find("no account named"), std::string::npos) << r.Err;
    }
}

}  // namespace
}  // namespace lw::test
