// The wire sequence of a session against the scriptable server: CAPA before the
// log-in, what goes out together when the server pipelines (UTF8, USER, PASS and
// CAPA; LIST and UIDL; a sliding window of TOP commands), and the one-at-a-time
// path of a server without PIPELINING. A command that the server never answers
// shows what the client sent without waiting for that answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "message/LwMessage.h"
#include "net/LwIOHandlerSocket.h"
#include "net/LwPOP3.h"
#include "rtl/LwException.h"
#include "support/LwPop3TestServer.h"

namespace lw {
namespace {

using test::TPop3TestServer;
using Lines = std::vector<std::string>;

// CAPA answers of a server with and without PIPELINING.
const char* const kPipelining = "+OK\nUSER\nTOP\nUIDL\nPIPELINING\n.";
const char* const kOneAtATime = "+OK\nUSER\nTOP\nUIDL\n.";

void PointAt(TLwPOP3& pop, const TPop3TestServer& server, int readTimeout)
{
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
    pop.SetReadTimeout(readTimeout);
}

class POP3Wire : public ::testing::Test {
protected:
    void SetUp() override { PointAt(Pop, Server, 5000); }
    void TearDown() override
    {
        try {
            Pop.Disconnect();
        } catch (...) {
        }
    }
    // The commands the server received once the client is gone.
    Lines CommandsWhenIdle()
    {
        Pop.DropConnection();
        EXPECT_TRUE(Server.WaitUntilIdle());
        return Server.Commands();
    }
    // Runs what must stop at a command the server never answers; the client gives up
    // after a short wait.
    template <class TRun>
    void ExpectStuck(TRun&& run)
    {
        Pop.SetReadTimeout(500);
        EXPECT_THROW(run(), ELwReadTimeout);
    }
    Lines TopCommands()
    {
        Lines tops;
        for (const auto& c : CommandsWhenIdle())
            if (c.rfind("TOP ", 0) == 0) tops.push_back(c);
        return tops;
    }
    static Lines Tops(int first, int last)
    {
        Lines tops;
        for (int i = first; i <= last; ++i) tops.push_back("TOP " + std::to_string(i) + " 0");
        return tops;
    }

    TPop3TestServer Server;
    TLwPOP3 Pop;
    TLwMessage Msg;
};

TEST_F(POP3Wire, LogInGoesOutInOneWriteOnlyWhenTheServerPipelines)
{
    struct TCase {
        const char* Name;
        const char* Capabilities;
        const char* Stuck;  // the command the server never answers
        Lines Sent;
    };
    const TCase cases[] = {
        {"pipelined: USER, PASS and CAPA together",
         kPipelining,
         "USER",
         {"CAPA", "USER alice", "PASS wonderland", "CAPA"}},
        {"one at a time", kOneAtATime, "USER", {"CAPA", "USER alice"}},
        {"pipelined with UTF8 first",
         "+OK\nUTF8\nPIPELINING\n.",
         "UTF8",
         {"CAPA", "UTF8", "USER alice", "PASS wonderland", "CAPA"}},
        {"UTF8 one at a time", "+OK\nUTF8\nUSER\n.", "UTF8", {"CAPA", "UTF8"}},
    };
    for (const auto& c : cases) {
        TPop3TestServer server;
        server.On("CAPA").Reply(c.Capabilities);
        server.On(c.Stuck).NeverAnswer();
        TLwPOP3 pop;
        PointAt(pop, server, 500);
        EXPECT_THROW(pop.Connect(), ELwReadTimeout) << c.Name;
        EXPECT_FALSE(pop.Connected()) << c.Name;
        ASSERT_TRUE(server.WaitUntilIdle()) << c.Name;
        EXPECT_EQ(server.Commands(), c.Sent) << c.Name;
    }
}

TEST_F(POP3Wire, Utf8IsAskedForBeforeTheLogInAndARefusalChangesNothing)
{
    Server.On("CAPA").Reply("+OK\nUTF8\nUSER\nPIPELINING\n.");
    Server.On("UTF8").Reply("-ERR not here");
    Pop.Connect();
    EXPECT_TRUE(Pop.Connected());
    EXPECT_EQ(CommandsWhenIdle(), (Lines{"CAPA", "UTF8", "USER alice", "PASS wonderland", "CAPA"}));
}

TEST_F(POP3Wire, ARefusedUserNameRaisesItsOwnTextAndLeavesNothingUnread)
{
    // Pipelined, the password went out with the user name (to the same server);
    // one at a time, it never does.
    struct TCase {
        const char* Capabilities;
        Lines Sent;
    };
    const TCase cases[] = {
        {kPipelining, {"CAPA", "USER alice", "PASS wonderland", "CAPA", "QUIT"}},
        {kOneAtATime, {"CAPA", "USER alice", "QUIT"}},
    };
    for (const auto& c : cases) {
        TPop3TestServer server;
        server.On("CAPA").Reply(c.Capabilities);
        server.On("USER").Reply("-ERR [AUTH] no such user");
        TLwPOP3 pop;
        PointAt(pop, server, 5000);
        try {
            pop.Connect();
            ADD_FAILURE() << "no exception";
        } catch (const ELwProtocolReplyError& e) {
            EXPECT_STREQ(e.what(), " [AUTH] no such user\r\n") << c.Capabilities;
        }
        EXPECT_FALSE(pop.Connected());
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.Commands(), c.Sent) << c.Capabilities;
    }
}

TEST_F(POP3Wire, CapabilitiesAfterTheLogInReplaceThoseBeforeItUnlessRefused)
{
    // Before the log-in this server lists less than after it.
    Server.On("CAPA").Reply("+OK\nUSER\nPIPELINING\n.").Once();
    Pop.Connect();
    EXPECT_TRUE(Pop.HasCapability("TOP"));
    EXPECT_TRUE(Pop.HasCapability("UIDL"));
    Pop.Disconnect();

    Server.On("CAPA").Reply("-ERR not now");
    Server.On("CAPA").Reply("+OK\nUSER\nPIPELINING\n.").Once();
    Pop.Connect();
    EXPECT_TRUE(Pop.CapabilitiesKnown());
    EXPECT_TRUE(Pop.HasCapability("PIPELINING"));
}

TEST_F(POP3Wire, ListAndUidlGoOutTogetherOnlyWhenTheServerPipelines)
{
    struct TCase {
        const char* Capabilities;
        Lines Sent;
    };
    const TCase cases[] = {{kPipelining, {"LIST", "UIDL"}}, {kOneAtATime, {"LIST"}}};
    for (const auto& c : cases) {
        TPop3TestServer server;
        server.AddMessage("Subject: one\r\n\r\nx\r\n");
        server.On("CAPA").Reply(c.Capabilities);
        server.On("LIST").NeverAnswer();
        TLwPOP3 pop;
        PointAt(pop, server, 5000);
        pop.Connect();
        pop.SetReadTimeout(500);
        EXPECT_THROW((void)pop.ListMessagesAndIds(true), ELwReadTimeout);
        ASSERT_TRUE(server.WaitUntilIdle());
        const Lines commands = server.Commands();
        ASSERT_GE(commands.size(), 4u);
        EXPECT_EQ(Lines(commands.begin() + 4, commands.end()), c.Sent) << c.Capabilities;
    }
}

TEST_F(POP3Wire, ListAndUidlRepliesAreReadInOrderAndARefusedUidlIsNoFailure)
{
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Server.AddMessage("Subject: two\r\n\r\nyy\r\n", "second-uid");
    Pop.Connect();
    TLwMailboxIndex index = Pop.ListMessagesAndIds(true);
    ASSERT_EQ(index.Messages.size(), 2u);
    EXPECT_EQ(index.Messages[1].Number, 2);
    EXPECT_EQ(index.Messages[1].Size, static_cast<std::int64_t>(Server.Remaining()[1].Size));
    ASSERT_TRUE(index.UidsKnown);
    ASSERT_EQ(index.Uids.size(), 2u);
    EXPECT_EQ(index.Uids[1].Uid, "second-uid");

    Server.On("UIDL").Reply("-ERR no ids here").Once();
    index = Pop.ListMessagesAndIds(true);
    EXPECT_EQ(index.Messages.size(), 2u);
    EXPECT_FALSE(index.UidsKnown);

    // A refused LIST raises once the UIDL reply sent with it has been read.
    Server.On("LIST").Reply("-ERR busy").Once();
    EXPECT_THROW((void)Pop.ListMessagesAndIds(true), ELwProtocolReplyError);
    EXPECT_EQ(Pop.MessageCount(), 2) << "the session is still in step";
}

TEST_F(POP3Wire, TopCommandsSlideOutAsRepliesComeIn)
{
    for (int i = 1; i <= 20; ++i) Server.AddMessage("Subject: " + std::to_string(i) + "\r\n\r\nx\r\n");
    Server.On("TOP 3").NeverAnswer();
    Pop.Connect();
    Pop.SetPipelineWindow(8);
    std::vector<int> numbers;
    for (int i = 1; i <= 20; ++i) numbers.push_back(i);
    int handled = 0;
    ExpectStuck([&] { Pop.FetchHeaders(numbers, Msg, [&](int, TLwHeaderResult, const std::string&) { ++handled; }); });
    EXPECT_EQ(handled, 2);
    // Each of the two replies let one more command out: never more than 8 unanswered.
    EXPECT_EQ(TopCommands(), Tops(1, 10));
}

TEST_F(POP3Wire, TheWindowIsBoundedByTheOctetsOfTheCommandsUnanswered)
{
    for (int i = 1; i <= 20; ++i) Server.AddMessage("Subject: " + std::to_string(i) + "\r\n\r\nx\r\n");
    Server.On("TOP 1").NeverAnswer();
    Pop.Connect();
    Pop.SetPipelineBytes(3 * std::string("TOP 1 0\r\n").size());
    std::vector<int> numbers{1, 2, 3, 4, 5};
    ExpectStuck([&] { Pop.FetchHeaders(numbers, Msg, [](int, TLwHeaderResult, const std::string&) {}); });
    EXPECT_EQ(TopCommands(), Tops(1, 3));
}

TEST_F(POP3Wire, OverASocketTheWindowIsTheRoomOfTheSendBuffer)
{
    // 6,000 commands are about 70 KB: more than the fixed window, within the room of the
    // send buffer the connection asked for, so all of them go out before any reply.
    constexpr int kMessages = 6000;
    for (int i = 1; i <= kMessages; ++i) Server.AddMessage("Subject: x\r\n\r\nx\r\n");
    Server.On("TOP 1").NeverAnswer();
    Pop.Connect();
    EXPECT_GT(Pop.PipelineByteLimit(), TLwPOP3::DefaultPipelineBytes);
    std::vector<int> numbers;
    for (int i = 1; i <= kMessages; ++i) numbers.push_back(i);
    ExpectStuck([&] { Pop.FetchHeaders(numbers, Msg, [](int, TLwHeaderResult, const std::string&) {}); });
    EXPECT_EQ(TopCommands(), Tops(1, kMessages));
}

TEST_F(POP3Wire, ACommandLongerThanTheWindowStillGoesOutAlone)
{
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Pop.Connect();
    Pop.SetPipelineBytes(4);
    std::vector<std::string> subjects;
    Pop.FetchHeaders({1, 1}, Msg, [&](int, TLwHeaderResult, const std::string&) { subjects.push_back(Msg.Subject()); });
    EXPECT_EQ(subjects, (Lines{"one", "one"}));
}

TEST_F(POP3Wire, ARefusedDeleteStopsTheSendingAndTheDeletesUnderWayStillCount)
{
    for (int i = 1; i <= 8; ++i) Server.AddMessage("Subject: " + std::to_string(i) + "\r\n\r\nx\r\n");
    Server.On("DELE 3").Reply("-ERR message is locked");
    Pop.Connect();
    Pop.SetPipelineWindow(4);
    std::vector<std::size_t> progress;
    const TLwDeleteResult result =
        Pop.DeleteMessages({1, 2, 3, 4, 5, 6, 7, 8}, [&](std::size_t done, std::size_t) { progress.push_back(done); });
    // 1 to 4 went out together, each reply let one more out; when 3 was refused 5 and 6
    // were already under way: the server marked them, so they count.
    EXPECT_EQ(result.Marked, (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_EQ(result.RefusedNumber, 3);
    EXPECT_EQ(result.RefusedText, "message is locked");
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    Pop.Quit();
    ASSERT_TRUE(Server.WaitUntilIdle());
    Lines deletes;
    for (const auto& c : Server.Commands())
        if (c.rfind("DELE ", 0) == 0) deletes.push_back(c);
    EXPECT_EQ(deletes, (Lines{"DELE 1", "DELE 2", "DELE 3", "DELE 4", "DELE 5", "DELE 6"}));
    EXPECT_EQ(Server.Removed().size(), 5u);
}

TEST_F(POP3Wire, QuickAcknowledgementsStayOnAfterEveryRead)
{
    // Linux turns quick acknowledgements off again by itself once the dialogue looks
    // interactive; the client asks for them after every receive.
    Server.AddMessage("Subject: one\r\n\r\nx\r\n");
    Pop.Connect();
    auto* socket = dynamic_cast<TLwIOHandlerSocket*>(Pop.IOHandler());
    ASSERT_NE(socket, nullptr);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Pop.MessageCount(), 1);
        int quickAck = 0;
        socklen_t size = sizeof(quickAck);
        ASSERT_EQ(getsockopt(socket->Handle(), IPPROTO_TCP, TCP_QUICKACK, &quickAck, &size), 0);
        EXPECT_NE(quickAck, 0) << "after command " << i + 1;
    }
}

}  // namespace
}  // namespace lw
