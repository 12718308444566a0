// letterwell-cli list and delete --uidl: message numbers move when another program
// deletes or adds messages between two sessions; UIDL ids do not, so deleting by id
// removes exactly the chosen messages, and an id that is gone deletes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/LwPOP3.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Checks that messages are chosen by their UIDL id and not by a number that may have moved. The
// first test lists three messages, lets a second client change the mailbox, then runs several
// delete commands against the same server, each building on the state the one before left. The
// second test takes UIDL away and expects that no message is touched. The placeholder in this
// template is filled by Message() with a text replacement, not by printf.
const char* const kMessage = "From: a@example.org\r\nSubject: %s\r\n\r\nbody\r\n";

std::string Message(const std::string& subject)
{
    std::string text = kMessage;
    // The 2 is the length of the placeholder. The template must contain it, or replace would throw
    // for a position past the end.
    text.replace(text.find("%s"), 2, subject);
    return text;
}

TProgramResult Cli(const TPop3TestServer& server, std::vector<std::string> args)
{
    // The options go behind the caller's arguments, so the command stays first. "--user" has to be
    // the last of the three because its value is pushed next.
    for (const char* option : {"--host", "127.0.0.1", "--user"}) args.push_back(option);
    args.push_back(server.User());
    args.push_back("--port");
    args.push_back(std::to_string(server.Port()));
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args,
                      {"TZ=UTC", "LETTERWELL_PASSWORD=" + server.Password()});
}

std::vector<std::string> RemovedUids(const TPop3TestServer& server)
{
    std::vector<std::string> uids;
    for (const auto& entry : server.Removed()) uids.push_back(entry.Uid);
    // Sorted so that the comparison does not depend on the order of removal.
    std::sort(uids.begin(), uids.end());
    return uids;
}

TEST(CliDeleteByUid, ListShowsTheIdsAndDeleteByIdHitsExactlyTheChosenMessages)
{
    TPop3TestServer server;
    server.AddMessage(Message("first"), "uid-first");
    server.AddMessage(Message("second"), "uid-second");
    server.AddMessage(Message("third"), "uid-third");

    TProgramResult text = Cli(server, {"list", "--no-cache"});
    ASSERT_EQ(text.ExitStatus, 0) << text.Err;
    EXPECT_NE(text.Out.find("second\t\tuid-second\tclean\n"), std::string::npos) << text.Out;
    TProgramResult json = Cli(server, {"list", "--json", "--no-cache"});
    ASSERT_EQ(json.ExitStatus, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"uid\":\"uid-third\""), std::string::npos) << json.Out;

    // Another client removes the first message and a new one arrives: the third is now number 2.
    {
        // POP3 removes marked messages only when the session ends with QUIT, so Quit() is needed
        // for the numbers to move: "second" becomes 1 and "third" becomes 2.
        TLwPOP3 other;
        other.SetHost("127.0.0.1");
        other.SetPort(server.Port());
        other.SetUsername(server.User());
        other.SetPassword(server.Password());
        other.Connect();
        other.DeleteMessage(1);
        other.Quit();
    }
    // Added after the removal, so the new message takes number 3, the one "third" had in the
    // listing. A delete by the old number would hit it.
    server.AddMessage(Message("new"), "uid-new");

    struct TCase {
        const char* Name;
        std::vector<std::string> Ids;
        int Status;
        const char* Says;
        // Everything removed since the server started, not just by this case: "uid-first" went
        // with the other client and so is in every row.
        std::vector<std::string> RemovedAfter;
    } cases[] = {
        {"one gone, one there: nothing", {"uid-third", "uid-first"}, 1, "Not on the server: uid-first", {"uid-first"}},
        {"unknown id: nothing", {"no-such-id"}, 1, "no-such-id; nothing was deleted", {"uid-first"}},
        {"the chosen one", {"uid-third"}, 0, "Deleted 1 message", {"uid-first", "uid-third"}},
    };
    // The order matters: "uid-third" must still be there for the first case, which names it beside
    // an id that is gone, and only the last case may remove it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"delete", "--uidl"};
        args.insert(args.end(), c.Ids.begin(), c.Ids.end());
        TProgramResult r = Cli(server, args);
        EXPECT_EQ(r.ExitStatus, c.Status) << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Says), std::string::npos) << r.Out << r.Err;
        // The server may still be finishing the session when the program has ended; its list of
        // removed messages is settled only once it is idle.
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(RemovedUids(server), c.RemovedAfter);
    }
    EXPECT_EQ(server.CountOf("DELE"), 2);  // the other client's and the chosen one's
}

TEST(CliDeleteByUid, AServerWithoutUidlDeletesNothing)
{
    TPop3TestServer server;
    server.AddMessage(Message("only"), "uid-only");
    // Without UIDL an id cannot be turned into a message number, so the command must fail before
    // it sends any DELE.
    server.On("UIDL").Reply("-ERR command not supported");
    TProgramResult r = Cli(server, {"delete", "--uidl", "uid-only"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Err.find("UIDL"), std::string::npos) << r.Err;
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_TRUE(server.Removed().empty());
    EXPECT_EQ(server.CountOf("DELE"), 0);
}

}  // namespace
}  // namespace lw::test
