// The anti-freeze: which waits let the window process its messages.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/LwAntiFreeze.h"
#include "rtl/LwException.h"
#include "net/LwTCPClient.h"
#include "support/LwLocalSocket.h"
#include "support/LwPop3TestServer.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TPop3TestServer;

// A logged-in client of a test server with one message of `size` bytes of body.
struct TSession {
    TPop3TestServer Server;
    TLwTCPClient Client;
    explicit TSession(std::size_t size = 10)
    {
        std::string body;
        while (body.size() < size) body += std::string(74, 'm') + "\r\n";
        Server.AddMessage("Subject: big\r\n\r\n" + body);
    }
    void Start()
    {
        Client.SetHost("127.0.0.1");
        Client.SetPort(Server.Port());
        Client.Connect();
        Client.ReadReplyLines();
        (void)Client.SendCommand("USER alice", 0);
        (void)Client.SendCommand("PASS wonderland", 0);
    }
};

struct TPumpCounter {
    int Calls = 0;
    int All = 0;
    void Install(TLwAntiFreeze& a)
    {
        a.OnPump = [this](bool all) {
            ++Calls;
            All += all ? 1 : 0;
        };
    }
};

TEST(LwAntiFreeze, PumpsWhileAReadWaits)
{
    TSession s;
    s.Server.On("NOOP").Slowly(300ms);
    TLwAntiFreeze a;
    a.IdleTimeOut = 20;
    TPumpCounter pumps;
    pumps.Install(a);
    s.Start();
    pumps.Calls = 0;
    EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);
    EXPECT_GE(pumps.Calls, 5);
    EXPECT_EQ(pumps.All, pumps.Calls);  // ApplicationHasPriority: all waiting messages each time

    a.ApplicationHasPriority = false;
    pumps = {};
    pumps.Install(a);
    EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);
    EXPECT_GE(pumps.Calls, 5);
    EXPECT_EQ(pumps.All, 0);  // at most one message each time
}

TEST(LwAntiFreeze, DoesNotPumpWhileDataFlowsUnlessAskedTo)
{
    TSession s(200000);
    TLwAntiFreeze a;
    a.IdleTimeOut = 2000;  // no slice passes without data on loopback
    TPumpCounter pumps;
    pumps.Install(a);
    s.Start();
    pumps.Calls = 0;
    (void)s.Client.SendCommand("RETR 1", 0);
    EXPECT_GT(s.Client.CaptureLines(std::monostate{}), 2000);
    EXPECT_EQ(pumps.Calls, 0);

    a.OnlyWhenIdle = false;  // now every wait and every send pumps
    (void)s.Client.SendCommand("RETR 1", 0);
    (void)s.Client.CaptureLines(std::monostate{});
    EXPECT_GT(pumps.Calls, 1);
}

// A server that sends one byte every 50 ms: every slice brings data, yet the window
// still gets its messages processed about once per slice.
TEST(LwAntiFreeze, PumpsAboutOncePerSliceWhileDataTrickles)
{
    TSession s;
    s.Server.On("NOOP").ReplyRaw("+OK " + std::string(40, 'x') + "\r\n").InChunksOf(1).Slowly(50ms);
    TLwAntiFreeze a;
    a.IdleTimeOut = 250;
    TPumpCounter pumps;
    pumps.Install(a);
    s.Start();
    pumps.Calls = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Over two seconds of data: at least three pumps, and never more than one per slice.
    EXPECT_GE(pumps.Calls, 3) << took.count() << " ms";
    EXPECT_LE(pumps.Calls, took.count() / 250 + 1) << took.count() << " ms";
}

TEST(LwAntiFreeze, InactiveOrOnAnotherThreadItNeverPumps)
{
    TSession s;
    s.Server.On("NOOP").Slowly(100ms);
    s.Start();
    TLwAntiFreeze a;
    a.IdleTimeOut = 10;
    TPumpCounter pumps;
    pumps.Install(a);
    a.Active = false;
    EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);
    EXPECT_EQ(pumps.Calls, 0);

    a.Active = true;
    std::thread other([&] { EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0); });
    other.join();
    EXPECT_EQ(pumps.Calls, 0);  // only the thread that created it is the main thread
}

TEST(LwAntiFreeze, TheMostRecentOneIsUsedUntilItIsDestroyed)
{
    TLwAntiFreeze first;
    EXPECT_EQ(TLwAntiFreeze::Current(), &first);
    {
        TLwAntiFreeze second;
        EXPECT_EQ(TLwAntiFreeze::Current(), &second);
    }
    EXPECT_EQ(TLwAntiFreeze::Current(), nullptr);
}

TEST(LwAntiFreeze, AWindowEventThatDisconnectsEndsTheWaitingRead)
{
    TSession s;
    s.Server.On("NOOP").NeverAnswer();
    TLwAntiFreeze a;
    a.IdleTimeOut = 10;
    s.Start();
    a.OnPump = [&](bool) { s.Client.Disconnect(); };
    s.Client.WriteLine("NOOP");
    EXPECT_THROW((void)s.Client.ReadLine(), ELwNotConnected);
    EXPECT_FALSE(s.Client.Connected());
}

TEST(LwAntiFreeze, AWindowEventThatDisconnectsEndsAWaitingConnect)
{
    test::TLocalSocket silent;  // never answers: the connect waits in its worker
    silent.ListenWithFullQueue();
    TLwTCPClient c;  // with a socket transport of its own, which Disconnect gives up
    c.SetHost("127.0.0.1");
    c.SetPort(silent.Port());
    TLwAntiFreeze af;
    af.IdleTimeOut = 10;
    int pumps = 0;
    af.OnPump = [&](bool) {
        if (++pumps == 3) c.Disconnect();
    };
    EXPECT_THROW(c.Connect(5000), ELwClosedSocket);
    EXPECT_EQ(pumps, 3);
    EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace lw
