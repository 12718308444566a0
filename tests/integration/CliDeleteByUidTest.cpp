// letterwell-cli list and delete --uidl: message numbers move when another program
// deletes or adds messages between two sessions; UIDL ids do not, so deleting by id
// removes exactly the chosen messages, and an id that is gone, shared or only a
// position deletes nothing. An unconfirmed QUIT has an exit status of its own, and
// what the server confirmed removed is in the record (letterwell-cli deleted).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/LwPOP3.h"
#include "support/LwPop3TestClient.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

const char* const kMessage = "From: a@example.org\r\nSubject: %s\r\n\r\nbody\r\n";

std::string Message(const std::string& subject)
{
    std::string text = kMessage;
    text.replace(text.find("%s"), 2, subject);
    return text;
}

TProgramResult Cli(const TPop3TestServer& server, std::vector<std::string> args)
{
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
    DeleteElsewhere(server, 1);
    server.AddMessage(Message("new"), "uid-new");

    struct TCase {
        const char* Name;
        std::vector<std::string> Ids;
        int Status;
        const char* Says;
        std::vector<std::string> RemovedAfter;
    } cases[] = {
        {"one gone, one there: nothing", {"uid-third", "uid-first"}, 1, "Not on the server: uid-first", {"uid-first"}},
        {"unknown id: nothing", {"no-such-id"}, 1, "no-such-id; nothing was deleted", {"uid-first"}},
        {"the chosen one", {"uid-third"}, 0, "Deleted 1 message", {"uid-first", "uid-third"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"delete", "--uidl"};
        args.insert(args.end(), c.Ids.begin(), c.Ids.end());
        TProgramResult r = Cli(server, args);
        EXPECT_EQ(r.ExitStatus, c.Status) << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Says), std::string::npos) << r.Out << r.Err;
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(RemovedUids(server), c.RemovedAfter);
    }
    EXPECT_EQ(server.CountOf("DELE"), 2);  // the other client's and the chosen one's
}

TEST(CliDeleteByUid, AServerWithoutUidlDeletesNothing)
{
    TPop3TestServer server;
    server.AddMessage(Message("only"), "uid-only");
    server.On("UIDL").Reply("-ERR command not supported");
    TProgramResult r = Cli(server, {"delete", "--uidl", "uid-only"});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Err.find("UIDL"), std::string::npos) << r.Err;
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_TRUE(server.Removed().empty());
    EXPECT_EQ(server.CountOf("DELE"), 0);
}

TEST(CliDeleteByUid, IdsThatDoNotNameOneMessageLastinglyDeleteNothing)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Uids;  // of the three messages
        const char* UidlReply;          // instead of the server's own; "" keeps it
        const char* Id;
        const char* Says;
    } cases[] = {
        {"positional ids", {"1", "2", "3"}, "", "1", "only the message numbers"},
        {"an id given to two messages", {"a", "b", "c"}, "+OK\n1 dup\n2 dup\n3 c\n.", "dup", "more than one message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        server.AddMessage(Message("Spam offer"), c.Uids[0]);
        server.AddMessage(Message("Contract - keep"), c.Uids[1]);
        server.AddMessage(Message("Note"), c.Uids[2]);
        if (*c.UidlReply != '\0') server.On("UIDL").Reply(c.UidlReply);
        TProgramResult r = Cli(server, {"delete", "--uidl", c.Id});
        EXPECT_EQ(r.ExitStatus, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("nothing was deleted"), std::string::npos) << r.Err;
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.CountOf("DELE"), 0);
        EXPECT_TRUE(server.Removed().empty());
    }
}

// A positional-id server lists the right headers after a deletion elsewhere, and a
// delete by number after that listing removes the message its row showed.
TEST(CliDeleteByUid, PositionalIdsListAndDeleteTheRightMessages)
{
    TPop3TestServer server;
    server.AddMessage(Message("Spam offer"), "1");
    server.AddMessage(Message("Contract - keep"), "2");
    ASSERT_EQ(Cli(server, {"list"}).ExitStatus, 0);
    DeleteElsewhere(server, 1);
    server.AddMessage(Message("Spam offer again"), "new");
    server.On("UIDL").Reply("+OK\n1 1\n2 2\n.");  // the ids move with the positions
    TProgramResult listed = Cli(server, {"list"});
    ASSERT_EQ(listed.ExitStatus, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("1\t"), std::string::npos);
    // Subject, then an empty date and no id.
    EXPECT_NE(listed.Out.find("\tContract - keep\t\t\t"), std::string::npos) << "no id shown: " << listed.Out;
    EXPECT_NE(listed.Out.find("Spam offer again"), std::string::npos) << listed.Out;
    TProgramResult r = Cli(server, {"delete", "2"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    ASSERT_TRUE(server.WaitUntilIdle());
    ASSERT_EQ(server.Remaining().size(), 1u);
    EXPECT_EQ(server.Remaining()[0].Number, 2) << "the contract stays";
}

TEST(CliDeleteByUid, AQuitThatIsNotAnsweredHasAnExitStatusOfItsOwn)
{
    struct TCase {
        const char* Name;
        void (*Script)(TPop3TestServer&);
        bool Removed;  // what the server did with the marks
    } cases[] = {
        {"no reply at all", [](TPop3TestServer& s) { s.On("QUIT").CloseBeforeReply(); }, false},
        {"carried out, the reply late",
         [](TPop3TestServer& s) { s.On("QUIT").Slowly(std::chrono::milliseconds(2500)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        server.AddMessage(Message("first"), "uid-first");
        server.AddMessage(Message("second"), "uid-second");
        c.Script(server);
        TProgramResult r = Cli(server, {"delete", "2", "--timeout", "1"});
        EXPECT_EQ(r.ExitStatus, 4) << r.Err;
        EXPECT_NE(r.Err.find("may have been removed"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("letterwell-cli list"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("delete --uidl uid-second"), std::string::npos) << r.Err;
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.Removed().size(), c.Removed ? 1u : 0u);
        // Only what the server confirmed goes into the record.
        TProgramResult record = Cli(server, {"deleted"});
        EXPECT_EQ(record.Out.find("uid-second"), std::string::npos) << record.Out;
    }
}

TEST(CliDeleteByUid, WhatTheServerConfirmedIsInTheRecordOfDeletedMessages)
{
    TPop3TestServer server;
    server.AddMessage("From: Spammer <s@example.org>\r\nSubject: Spam offer\r\n\r\nbuy\r\n", "uid-spam");
    server.AddMessage(Message("keep"), "uid-keep");
    TProgramResult r = Cli(server, {"delete", "--uidl", "uid-spam"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    TProgramResult text = Cli(server, {"deleted"});
    ASSERT_EQ(text.ExitStatus, 0) << text.Err;
    EXPECT_NE(text.Out.find("\tSpammer <s@example.org>\tSpam offer\t\tuid-spam\n"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find("uid-keep"), std::string::npos) << text.Out;
    TProgramResult json = Cli(server, {"deleted", "--json"});
    ASSERT_EQ(json.ExitStatus, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"uid\":\"uid-spam\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"subject\":\"Spam offer\""), std::string::npos) << json.Out;
    // Nothing is asked of the server for the record.
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.Connections(), 1);  // delete's own session
}

}  // namespace
}  // namespace lw::test
