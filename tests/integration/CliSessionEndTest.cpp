// How letterwell-cli ends its sessions: a listing marks nothing, so it sends QUIT
// and leaves without waiting for the reply; a delete waits for it, because only
// the server's "+OK" says that the messages are gone. A session that a false
// PIPELINING ended goes on over a fresh one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

TProgramResult Cli(const TPop3TestServer& server, std::vector<std::string> args)
{
    for (const char* option : {"--host", "127.0.0.1", "--user"}) args.push_back(option);
    args.push_back(server.User());
    args.push_back("--port");
    args.push_back(std::to_string(server.Port()));
    // A client that waited for the QUIT reply would be stopped after 20 s.
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args,
                      {"TZ=UTC", "LETTERWELL_PASSWORD=" + server.Password()}, {}, 20);
}

TEST(CliSessionEnd, AListingSendsQuitWithoutWaitingAndADeleteWaitsForIt)
{
    TPop3TestServer server;
    server.AddMessage("From: a@example.org\r\nSubject: one\r\n\r\nbody\r\n");
    server.On("QUIT").NeverAnswer();

    // No --timeout: the listing would wait for ever if it waited for the reply.
    TProgramResult list = Cli(server, {"list", "--no-cache"});
    EXPECT_EQ(list.ExitStatus, 0) << list.Err;
    EXPECT_NE(list.Out.find("one"), std::string::npos);
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.Commands().back(), "QUIT");

    TProgramResult del = Cli(server, {"delete", "1", "--timeout", "1"});
    // QUIT was sent and not answered: the mark may have been removed, which has a status of its own.
    EXPECT_EQ(del.ExitStatus, 4) << del.Err;
    EXPECT_NE(del.Err.find("may have been removed"), std::string::npos) << del.Err;
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.Commands().back(), "QUIT");
    EXPECT_TRUE(server.Removed().empty());
}

// A server that claims PIPELINING and drops commands sent together (TOP; every command):
// the listing starts over on a fresh connection, one command at a time, and prints each
// message once; the account's cache remembers it, so the next run neither pipelines nor waits.
TEST(CliSessionEnd, AListingOverAServerThatDropsPipelinedCommandsPrintsEachMessageOnce)
{
    const std::vector<std::string> dropped[] = {{"TOP"}, {}};
    for (const auto& verbs : dropped) {
        SCOPED_TRACE(verbs.empty() ? "every command" : "TOP");
        TPop3TestServer server;
        for (const char* subject : {"one", "two", "three"})
            server.AddMessage(std::string("From: a@example.org\r\nSubject: ") + subject + "\r\n\r\nbody\r\n");
        server.DropCommandsSentTogether(verbs);
        for (const int connections : {2, 3}) {
            TProgramResult list = Cli(server, {"list", "--timeout", "1"});
            EXPECT_EQ(list.ExitStatus, 0) << list.Err;
            for (const char* subject : {"\tone\t", "\ttwo\t", "\tthree\t"}) {
                const std::size_t first = list.Out.find(subject);
                EXPECT_NE(first, std::string::npos) << list.Out;
                EXPECT_EQ(list.Out.find(subject, first + 1), std::string::npos) << list.Out;
            }
            ASSERT_TRUE(server.WaitUntilIdle());
            EXPECT_EQ(server.Connections(), connections);
        }
    }
}

}  // namespace
}  // namespace lw::test
