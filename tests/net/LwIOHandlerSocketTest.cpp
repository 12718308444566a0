// Connecting and the socket transport, against the scriptable POP3 server and
// small listeners on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/LwLocalSocket.h"
#include "support/LwPop3TestServer.h"
#include "net/LwAntiFreeze.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerSocket.h"
#include "net/LwTCPClient.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TLocalSocket;
using test::TPop3TestServer;
using test::UnusedLocalPort;

// The handler keeps a pointer to this object, so the log must stay in place and outlive the
// client. The tests declare it before the client for that reason.
struct TStatusLog {
    std::vector<std::string> Texts;
    TLwStatusEvent Handler()
    {
        return [this](TLwComponent*, TLwStatus, const std::string& text) { Texts.push_back(text); };
    }
};

TEST(LwIOHandlerSocket, ConnectAnnouncesEachStageAndReadsTheGreeting)
{
    TPop3TestServer server;
    struct Row {
        const char* Host;
        std::vector<std::string> Statuses;
    };
    // An address literal needs no lookup and skips the resolving stage. A host name is reported in
    // the case it was given, and the connecting stage then names the address found.
    const Row rows[] = {
        {"127.0.0.1", {"Connecting to 127.0.0.1.", "Connected."}},
        {"LOCALHOST", {"Resolving hostname LOCALHOST.", "Connecting to 127.0.0.1.", "Connected."}},
        {"LocalHost", {"Resolving hostname LocalHost.", "Connecting to 127.0.0.1.", "Connected."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Host);
        TStatusLog log;
        TLwTCPClient c;
        c.OnStatus = log.Handler();
        int connected = 0;
        c.OnConnected = [&](TLwComponent*) { ++connected; };
        c.SetHost(row.Host);
        c.SetPort(server.Port());
        c.Connect();
        // Comparing the whole list also catches a stage that is repeated, missing or out of order.
        EXPECT_EQ(log.Texts, row.Statuses);
        EXPECT_EQ(connected, 1);
        EXPECT_EQ(c.ReadReply({}), 0);
        EXPECT_EQ(c.LastReply().TextCode(), "+OK");
        c.Disconnect();
        EXPECT_EQ(log.Texts.back(), "Disconnected.");
        EXPECT_FALSE(c.Connected());
    }
}

// Errors carry Winsock numbers and not the errno of the system: ECONNREFUSED becomes 10061, as the
// table test further down checks.
TEST(LwIOHandlerSocket, ARefusedConnectionRaisesSocketError10061)
{
    const int port = UnusedLocalPort();
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(port);
    try {
        c.Connect();
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // cannot swallow it.
        FAIL() << "connect did not fail";
    } catch (const ELwSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_FALSE(c.Connected());
    ASSERT_NE(c.IOHandler(), nullptr);  // the owned transport stays for the next Connect
    EXPECT_FALSE(c.IOHandler()->IsOpen());

    TPop3TestServer server;
    // Only the port changes. The same client and transport must be able to connect after a failed
    // attempt.
    c.SetPort(server.Port());
    c.Connect();
    EXPECT_TRUE(c.Connected());
}

TEST(LwIOHandlerSocket, AnUnknownHostRaisesSocketError11001AfterTheResolvingStatus)
{
    TStatusLog log;
    TLwTCPClient c;
    c.OnStatus = log.Handler();
    // The top-level domain "invalid" is reserved and never resolves, so the test does not depend
    // on a real name.
    c.SetHost("no-such-host.invalid");
    c.SetPort(110);
    try {
        c.Connect();
        FAIL() << "connect did not fail";
    } catch (const ELwSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 11001);
        EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
    }
    // The connecting stage is announced only once there is an address, so a failed lookup leaves a
    // single status.
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"Resolving hostname no-such-host.invalid."}));
}

TEST(LwIOHandlerSocket, ConnectWhileConnectedRaisesAlreadyConnected)
{
    TPop3TestServer server;
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(server.Port());
    c.Connect();
    EXPECT_THROW(c.Connect(), ELwAlreadyConnected);
    // The refused second call must leave the open connection as it was.
    EXPECT_TRUE(c.Connected());
}

TEST(LwIOHandlerSocket, TimedConnectGivesUpWhenTheServerNeverAnswers)
{
    TLocalSocket silent;
    // With the listener's queue full, the attempt is neither accepted nor refused, so only the
    // time limit can end it.
    silent.ListenWithFullQueue();
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(silent.Port());
    const auto start = std::chrono::steady_clock::now();
    try {
        c.Connect(300);
        FAIL() << "connect did not time out";
    } catch (const ELwConnectTimeout& e) {
        EXPECT_STREQ(e.what(), "Connect timed out.");
    }
    // Only the lower bound is checked, because a busy machine may take longer than 300 ms to
    // return.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(c.IOHandler()->IsOpen());
}

// The anti-freeze object is never handed to the client or the transport: its existence is enough.
// Connect() without a time then uses AntiFreezeConnectTimeout, where it would otherwise have no
// limit of its own to end this attempt.
TEST(LwIOHandlerSocket, WithAnActiveAntiFreezeTheDefaultConnectIsTimedAndPumps)
{
    TLocalSocket silent;
    silent.ListenWithFullQueue();
    TLwAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = 20;
    int pumps = 0;
    antiFreeze.OnPump = [&](bool) { ++pumps; };
    TLwIOHandlerSocket transport;
    transport.AntiFreezeConnectTimeout = 300;
    TLwTCPClient c;
    c.SetIOHandler(&transport);
    c.SetHost("127.0.0.1");
    c.SetPort(silent.Port());
    EXPECT_THROW(c.Connect(), ELwConnectTimeout);
    // 300 ms at one pump every 20 ms gives about 15. Asking for 5 leaves room for a slow machine.
    EXPECT_GE(pumps, 5);  // the window kept processing its messages
}

// A refusal during a timed connect arrives as ELwConnectException, while the untimed test above
// catches ELwSocketError. The text is the same for both.
TEST(LwIOHandlerSocket, ATimedConnectThatIsRefusedRaisesConnectException)
{
    const int port = UnusedLocalPort();
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(port);
    try {
        c.Connect(5000);
        FAIL() << "connect did not fail";
    } catch (const ELwConnectException& e) {
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_FALSE(c.Connected());
}

TEST(LwIOHandlerSocket, TimedConnectSucceedsWithinItsTime)
{
    TPop3TestServer server;
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(server.Port());
    // The time is an upper bound: a server that answers is connected to without waiting it out.
    c.Connect(5000);
    EXPECT_EQ(c.ReadReply({0}), 0);
}

TEST(LwIOHandlerSocket, NagleOptionAndLocalBinding)
{
    TPop3TestServer server;
    const int localPort = UnusedLocalPort();
    TLwIOHandlerSocket transport;
    transport.UseNagle = false;
    TLwTCPClient c;
    // The client only borrows this transport, which is declared first so that it outlives the
    // client.
    c.SetIOHandler(&transport);
    c.SetHost("127.0.0.1");
    c.SetPort(server.Port());
    c.SetBoundIP("127.0.0.1");
    c.SetBoundPort(localPort);
    c.Connect();
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(transport.Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    // The system promises a non-zero value for an option that is on, not exactly 1.
    EXPECT_NE(noDelay, 0);
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    // Asks for the local end of the connection, where the bound port shows. The port comes in
    // network byte order, hence ntohs below.
    getsockname(transport.Handle(), reinterpret_cast<sockaddr*>(&local), &len);
    EXPECT_EQ(ntohs(local.sin_port), localPort);
}

// The server is listening, so the failure can only come from the binding. Text that is no address
// at all gives 10049, the Winsock number for an address that is not available.
TEST(LwIOHandlerSocket, BindingToAnAddressThatIsNotLocalFails)
{
    TPop3TestServer server;
    TLwTCPClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(server.Port());
    c.SetBoundIP("not an address");
    try {
        c.Connect();
        FAIL();
    } catch (const ELwSocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 10049);
    }
    EXPECT_FALSE(c.Connected());
}

// A client logged in to the test server, ready for commands.
struct TLoggedIn {
    // Declared before the client, so the server is still there while the client is destroyed.
    TPop3TestServer Server;
    TLwTCPClient Client;
    // Kept apart from construction so that a test can script the server's replies first. ASSERT_EQ
    // also needs a function returning void, which a constructor is not.
    void Start()
    {
        Client.SetHost("127.0.0.1");
        Client.SetPort(Server.Port());
        Client.Connect();
        // Takes the greeting off the stream. Otherwise each later command would read the reply to
        // the one before it.
        Client.ReadReplyLines();
        (void)Client.SendCommand("USER alice");
        (void)Client.SendCommand("PASS wonderland");
        ASSERT_EQ(Client.LastReply().TextCode(), "+OK");
    }
};

TEST(LwIOHandlerSocket, LinesArriveWholeWhateverTheChunksOnTheWire)
{
    // 0 leaves the reply unsplit. Pieces of 1 and 5 bytes make line ends, the leading dot and the
    // closing dot line fall across separate reads.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        TLoggedIn s;
        s.Server.AddMessage("Subject: x\r\n\r\n.dot\r\nline\n");
        if (chunk > 0) s.Server.On("RETR").InChunksOf(chunk);
        s.Start();
        (void)s.Client.SendCommand("RETR 1", 0);
        TStringList lines;
        // The blank line counts and the closing dot line does not. The line ".dot" travels with a
        // second dot in front, which must be gone again here.
        EXPECT_EQ(s.Client.CaptureLines(&lines), 4);
        EXPECT_EQ(lines.Items(), (std::vector<std::string>{"Subject: x", "", ".dot", "line"}));
        // A clean reply to the next command shows that the closing line was consumed and nothing
        // was left over.
        EXPECT_EQ(s.Client.SendCommand("NOOP", 0), 0);
    }
}

TEST(LwIOHandlerSocket, ServerCloseInsideAReplyLeavesTheBufferedLines)
{
    TLoggedIn s;
    // With CR LF line ends the first two lines take 5 + 6 = 11 bytes, so the close comes one byte
    // into the third line. The two whole lines must still be delivered, and the fragment must
    // raise instead of passing for a line.
    s.Server.On("LIST").Reply("+OK\n1 10\n2 20\n.").CloseAfterBytes(12);
    s.Start();
    int disconnected = 0;
    s.Client.OnDisconnected = [&](TLwComponent*) { ++disconnected; };
    s.Client.WriteLine("LIST");
    EXPECT_EQ(s.Client.ReadLine(), "+OK");
    EXPECT_EQ(s.Client.ReadLine(), "1 10");
    EXPECT_THROW((void)s.Client.ReadLine(), ELwConnClosedGracefully);
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(s.Client.Connected());
}

// A time given in the call makes an expired wait return an empty line, while the client's own read
// time-out raises an exception.
TEST(LwIOHandlerSocket, ReadTimeoutRaisesOrReturnsAnEmptyLine)
{
    TLoggedIn s;
    s.Server.On("NOOP").NeverAnswer();
    s.Start();
    s.Client.WriteLine("NOOP");
    EXPECT_EQ(s.Client.ReadLine("\n", 50), "");
    // This flag is what tells an expired wait from a blank line that was really received.
    EXPECT_TRUE(s.Client.ReadLineTimedOut());
    s.Client.SetReadTimeout(50);
    try {
        (void)s.Client.ReadLine();
        FAIL();
    } catch (const ELwReadTimeout& e) {
        EXPECT_STREQ(e.what(), "Read Timeout");
    }
    EXPECT_TRUE(s.Client.Connected());  // a time-out closes nothing
}

TEST(LwIOHandlerSocket, SocketErrorTextsFollowTheTable)
{
    EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorFromErrno(EPIPE), 10058);
    EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
    // Texts are compared to the letter, including the trailing space here and the missing full
    // stop in the next one. A number that is not in the table gives an empty text.
    EXPECT_EQ(SocketErrorDescription(10035), "Operation would block. ");
    EXPECT_EQ(SocketErrorDescription(10066), "Directory not empty");
    EXPECT_EQ(SocketErrorDescription(12345), "");
    EXPECT_EQ(SocketErrorMessage(10060), "Socket Error # 10060\r\nConnection timed out.");
}

// A transport that was never opened raises on both calls, and with the same exception type, so
// callers need no check of their own before each one.
TEST(LwIOHandlerSocket, ClosedTransportRefusesReceiveAndSend)
{
    TLwIOHandlerSocket t;
    char b[4];
    EXPECT_THROW((void)t.Recv(b, 4), ELwClosedSocket);
    try {
        (void)t.Send("x", 1);
        FAIL();
    } catch (const ELwClosedSocket& e) {
        EXPECT_STREQ(e.what(), "Disconnected.");
    }
}

}  // namespace
}  // namespace lw
