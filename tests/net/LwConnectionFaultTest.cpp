// Faults of the connection itself, injected on 127.0.0.1: a reset, a read time-out,
// a TLS failure after the handshake (scripted transport), a connect, a TLS handshake
// and a host name lookup that never finish. Every one ends the connection once, with
// its events, and a Disconnect cancels a connect under way without sending anything.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "net/LwAntiFreeze.h"
#include "net/LwException.h"
#include "net/LwIOHandlerSocket.h"
#include "net/LwPOP3.h"
#include "support/LwLocalSocket.h"
#include "support/LwPop3TestServer.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TLocalSocket;
using test::TPop3TestServer;

// How often the connection announced its end, and with what.
struct TEnds {
    int Disconnected = 0;
    std::vector<std::string> Statuses;
    // Replaces the connection's handlers. The tests call it after Connect, so the statuses of
    // connecting are not in the list and only the end of the connection is recorded.
    void Watch(TLwTCPConnection& connection)
    {
        connection.OnDisconnected = [this](TLwComponent*) { ++Disconnected; };
        connection.OnStatus = [this](TLwComponent*, TLwStatus, const std::string& text) { Statuses.push_back(text); };
    }
};

// Takes the login from the server itself, so Connect gets through and the scripted fault is the
// first thing to go wrong.
void PointAt(TLwPOP3& pop, const TPop3TestServer& server)
{
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
}

TEST(ConnectionFaults, AResetOrAReadTimeOutEndsTheConnectionOnceWithItsEvents)
{
    struct TCase {
        const char* Name;
        void (*Script)(TPop3TestServer&);
        // Judges the caught exception. A plain function pointer is enough, as the lambdas in the
        // table capture nothing.
        bool (*Expected)(const std::exception&);
    };
    const TCase cases[] = {
        {"a reset", [](TPop3TestServer& s) { s.On("STAT").ResetBeforeReply(); },
         [](const std::exception& e) {
             const auto* socket = dynamic_cast<const ELwSocketError*>(&e);
             // The type alone would let other socket errors pass, so the code must match as well.
             return socket != nullptr && socket->ErrorCode() == 10054;
         }},
        {"a read time-out", [](TPop3TestServer& s) { s.On("STAT").NeverAnswer(); },
         [](const std::exception& e) { return dynamic_cast<const ELwReadTimeout*>(&e) != nullptr; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        server.AddMessage("Subject: one\r\n\r\nbody\r\n");
        c.Script(server);
        TLwPOP3 pop;
        PointAt(pop, server);
        // Keeps the case without an answer short. The reset case does not depend on it.
        pop.SetReadTimeout(300);
        pop.Connect();
        TEnds ends;
        ends.Watch(pop);
        // A try block instead of EXPECT_THROW, because the exception object itself has to be
        // examined. FAIL leaves the whole test, so later cases do not run after a fault that went
        // unnoticed.
        try {
            (void)pop.MessageCount();
            FAIL() << "the fault went unnoticed";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.Expected(e)) << e.what();
        }
        EXPECT_EQ(ends.Disconnected, 1);
        // Exactly one status is expected. "Disconnecting." would be wrong here, because the fault
        // ended the connection and not a call to Disconnect.
        EXPECT_EQ(ends.Statuses, (std::vector<std::string>{"Disconnected."}));
        EXPECT_FALSE(pop.Connected());
        // Nothing more is said about it: the next command finds no connection, and a
        // Disconnect announces nothing and sends nothing.
        EXPECT_THROW((void)pop.MessageCount(), ELwException);
        EXPECT_NO_THROW(pop.Disconnect());
        EXPECT_EQ(ends.Disconnected, 1);
        // The counts below are final only once the server has finished with its session; read
        // earlier, they could miss a command still on its way.
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.CountOf("QUIT"), 0);
        // Still one, although MessageCount was called twice: the second call failed before
        // anything was sent.
        EXPECT_EQ(server.CountOf("STAT"), 1);
    }
}

// A transport that fails inside a receive, as a TLS transport does when a record
// cannot be decrypted; some transports close themselves first.
class TFailingTransport : public TLwIOHandler {
public:
    explicit TFailingTransport(bool closesItself) : FClosesItself(closesItself) {}
    void Open() override { FOpen = true; }
    void Close() override { FOpen = false; }
    [[nodiscard]] bool IsOpen() const override { return FOpen; }
    // Always ready, so a read goes straight on to Recv, where the failure is raised, and never
    // waits for a time-out.
    [[nodiscard]] bool Readable(int) override { return true; }
    TLwIOResult Recv(char*, std::size_t) override
    {
        // By the time the exception reaches the client, the transport already reports itself
        // closed. The client must still announce the end and not take it for a connection that was
        // over before.
        if (FClosesItself) FOpen = false;
        throw ELwTLSError("Reading from the TLS connection failed.");
    }
    // Claims that all bytes were taken, so sending can never be the cause of a failure.
    TLwIOResult Send(const char*, std::size_t count) override { return {count, 0}; }

private:
    bool FClosesItself;
    bool FOpen = false;
};

TEST(ConnectionFaults, ATransportFailureAfterConnectingGoesThroughTheDisconnectPath)
{
    for (const bool closesItself : {false, true}) {
        SCOPED_TRACE(closesItself ? "the transport closed itself" : "the transport stayed open");
        TFailingTransport transport(closesItself);
        TLwTCPClient client;
        client.SetIOHandler(&transport);
        // Needs no host or port, since opening this transport only sets a flag.
        client.Connect();
        TEnds ends;
        ends.Watch(client);
        EXPECT_THROW((void)client.ReadLine(), ELwTLSError);
        EXPECT_EQ(ends.Disconnected, 1);
        EXPECT_EQ(ends.Statuses, (std::vector<std::string>{"Disconnected."}));
        // When the transport did not close itself, this shows that the client closed it on the way
        // out.
        EXPECT_FALSE(transport.IsOpen());
        EXPECT_FALSE(client.Connected());
        client.Disconnect();
        EXPECT_EQ(ends.Disconnected, 1);
        // The transport is a local object that the client merely borrows, so it is detached before
        // either of them goes away.
        client.SetIOHandler(nullptr);
    }
}

// A resolver that answers only when the test ends (as a dead name server never does).
struct TSilentResolver {
    std::shared_ptr<std::promise<void>> Release = std::make_shared<std::promise<void>>();
    // Must be declared after the promise, because members are initialised in order of declaration
    // and this one is made from it.
    std::shared_future<void> Released = Release->get_future().share();
    // Wakes every lookup still waiting, so that no worker thread hangs on after the test.
    ~TSilentResolver() { Release->set_value(); }
    [[nodiscard]] TLwResolver Resolver() const
    {
        // The future is captured by value. A lookup abandoned by a cancelled connect may still be
        // waiting when this object is gone, and its copy keeps the shared state alive.
        return [released = Released](const std::string&, int) {
            released.wait();
            return std::vector<TLwSocketAddress>{};
        };
    }
};

// Connects with an anti-freeze whose window "clicks Disconnect" after a few slices.
struct TCancelledConnect {
    // Declared before the client, so it exists before the client is built and is still there when
    // the client is destroyed.
    TLwAntiFreeze AntiFreeze;
    TLwPOP3 Pop;
    int Pumps = 0;

    TCancelledConnect()
    {
        AntiFreeze.IdleTimeOut = 20;
        AntiFreeze.OnPump = [this](bool) {
            // Disconnects from inside the running Connect, once only: the test is for exactly 5,
            // not for 5 or more. With slices of 20 ms that is after about 100 ms.
            if (++Pumps == 5) Pop.Disconnect();
        };
        Pop.SetUsername("alice");
        Pop.SetPassword("wonderland");
    }
};

TEST(ConnectionFaults, DisconnectCancelsAConnectThatNeverFinishesQuietlyAndAtOnce)
{
    TLocalSocket fullQueue;
    fullQueue.ListenWithFullQueue();
    TPop3TestServer silent;  // accepts and says nothing: a TLS handshake never ends
    silent.OnGreeting().NeverAnswer();
    TSilentResolver deadResolver;

    struct TCase {
        const char* Name;
        std::string Host;
        int Port;
        TLwSecurity Security;
    };
    const TCase cases[] = {
        {"a connect that is never answered", "127.0.0.1", fullQueue.Port(), TLwSecurity::secNone},
        {"a TLS handshake that never finishes", "127.0.0.1", silent.Port(), TLwSecurity::secTLS},
        {"a host name lookup that never answers", "mail.example.test", silent.Port(), TLwSecurity::secNone},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCancelledConnect run;
        run.Pop.SetHost(c.Host);
        run.Pop.SetPort(c.Port);
        run.Pop.SetSecurity(c.Security);
        run.Pop.SetResolver(deadResolver.Resolver());
        const auto start = std::chrono::steady_clock::now();
        // The exception type separates a cancelled connect from one that ran out of time, which
        // would be ELwConnectTimeout.
        EXPECT_THROW(run.Pop.Connect(), ELwClosedSocket);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        // No further pump after the one that disconnected, so the wait ended at once and not some
        // slices later.
        EXPECT_EQ(run.Pumps, 5);
        EXPECT_FALSE(run.Pop.Connected());
        EXPECT_FALSE(run.Pop.Connecting());
    }
    // Stopped before counting, so the numbers no longer change. Neither a QUIT nor a login may
    // have reached the server from a connect that was given up.
    silent.Stop();
    EXPECT_EQ(silent.CountOf("QUIT"), 0);
    EXPECT_EQ(silent.CountOf("USER"), 0);
}

TEST(ConnectionFaults, ALookupThatNeverAnswersTimesOutWithTheConnect)
{
    TSilentResolver deadResolver;
    TLwAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = 20;
    int pumps = 0;
    antiFreeze.OnPump = [&](bool) { ++pumps; };
    TLwTCPClient client;
    client.SetHost("mail.example.test");
    client.SetPort(110);
    client.SetResolver(deadResolver.Resolver());
    // No window event disconnects in this test, so this limit alone has to end the lookup.
    client.SetAntiFreezeConnectTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Connect(), ELwConnectTimeout);
    // The lower bound shows that the full time was waited, and that the lookup did not fail early
    // for another reason.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // 300 ms in slices of 20 ms allow about 15 pumps; asking for 5 leaves room for a slow machine.
    EXPECT_GE(pumps, 5);  // the window kept taking its input meanwhile
}

TEST(ConnectionFaults, EachResolvedAddressIsTriedInTurnWithinTheConnectTime)
{
    TPop3TestServer server;
    TLocalSocket refusing;  // bound, not listening: refuses
    TLocalSocket fullQueue;
    fullQueue.ListenWithFullQueue();
    struct TCase {
        const char* Name;
        int FirstPort;
    };
    for (const TCase c : {TCase{"the first address refuses", refusing.Port()},
                          TCase{"the first address never answers", fullQueue.Port()}}) {
        SCOPED_TRACE(c.Name);
        TLwTCPClient client;
        client.SetHost("mail.example.test");
        // Returns a bad address first and the real server second, so a connection is possible only
        // by moving on to the second one.
        client.SetResolver([&](const std::string&, int) {
            return std::vector<TLwSocketAddress>{IPv4SocketAddress("127.0.0.1", c.FirstPort),
                                                 IPv4SocketAddress("127.0.0.1", server.Port())};
        });
        std::vector<std::string> statuses;
        client.OnStatus = [&](TLwComponent*, TLwStatus, const std::string& text) { statuses.push_back(text); };
        // The limit must leave time for the second address: in the case that never answers, the
        // first one has to be given up before the connect as a whole ends.
        client.Connect(1000);
        // The greeting can come only from the test server, which proves that the second address
        // was reached.
        EXPECT_EQ(client.ReadLine().substr(0, 3), "+OK");
        // The name is resolved once, each address gets its own "Connecting" line, and the failure
        // of the first is not announced as a disconnect.
        EXPECT_EQ(statuses,
                  (std::vector<std::string>{"Resolving hostname mail.example.test.", "Connecting to 127.0.0.1.",
                                            "Connecting to 127.0.0.1.", "Connected."}));
    }
}

TEST(ConnectionFaults, ResponseCodesAreReadWithoutRegardToLetterCase)
{
    struct TRow {
        const char* Reply;
        const char* Code;
        bool Explained;
        bool LoginFailure;
    };
    // A code counts only at the start of the reply, in closed brackets, and is returned in
    // capitals. Having a code does not mean having an explanation: SYS without a level and AUTH
    // have none, and AUTH alone marks a login failure.
    const TRow rows[] = {
        {" [IN-USE] Mailbox is locked by another session\r\n", "IN-USE", true, false},
        {" [in-use] locked", "IN-USE", true, false},
        {" [LOGIN-DELAY] wait 15 minutes", "LOGIN-DELAY", true, false},
        {" [SYS/TEMP] disk trouble", "SYS/TEMP", true, false},
        {" [sys/perm] account disabled", "SYS/PERM", true, false},
        {" [Auth] Authentication failed.", "AUTH", false, true},
        {" [SYS] bare level", "SYS", false, false},
        {" no code here [IN-USE]", "", false, false},
        {" [unclosed", "", false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Reply);
        EXPECT_EQ(POP3ResponseCode(row.Reply), row.Code);
        EXPECT_EQ(!ResponseCodeExplanation(row.Reply).empty(), row.Explained);
        EXPECT_EQ(IsLoginFailureText(row.Reply), row.LoginFailure);
    }
    // The rows above check only that an explanation exists; this pins the wording of one.
    EXPECT_EQ(ResponseCodeExplanation(" [IN-USE] x"),
              "The mailbox is in use by another program, for example a phone that is checking mail; try again in a "
              "minute");
}

}  // namespace
}  // namespace lw
