// Faults injected by the scriptable POP3 server into a whole session (log-in,
// listing, preview, delete, quit): connections dropped at every command and in
// the middle of replies, slow and silent servers, over-long lines. The client
// must end with one of the connection errors, never hang, never report a cut
// reply as a message, and the mailbox must lose nothing unless QUIT completed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "net/LwPOP3.h"
#include "support/LwPop3TestServer.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TPop3Rule;
using test::TPop3TestServer;

const char* const kFirst =
    "From: Alice <alice@example.org>\r\n"
    "Subject: First\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "hello\r\n"
    ".dot line\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\r\n"
    "--b--\r\n";
const char* const kSecond = "From: bob@example.net\r\nSubject: Second\r\n\r\nshort body\r\n";

// Every command of the session, in order, with the octets of its reply where a cut is worth sampling.
const std::vector<std::string> kSessionCommands = {"USER",  "PASS",   "STAT",   "LIST",   "TOP 1", "LIST 1",
                                                   "TOP 2", "LIST 2", "RETR 1", "DELE 1", "QUIT"};

enum class TOutcome { Completed, ConnectionError, OtherError };

struct TRun {
    TOutcome Outcome = TOutcome::Completed;
    std::string Error;
    bool RetrReturnedAMessage = false;
    bool RetrComplete = false;  // both parts, and the attachment's 26 octets
};

// Server, log-in and read time-out of the test server's mailbox.
void PointAt(TLwPOP3& pop, const TPop3TestServer& server, int readTimeoutMs)
{
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
    pop.SetReadTimeout(readTimeoutMs);
}

class POP3Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardCoders();
        NewServer();
    }
    // A fresh server holding the two messages.
    TPop3TestServer& NewServer()
    {
        Owned = std::make_unique<TPop3TestServer>();
        Owned->AddMessage(kFirst);
        Owned->AddMessage(kSecond);
        return *Owned;
    }

    // The session the program runs: log-in, listing, preview of message 1, delete, quit.
    TRun RunSession(int readTimeoutMs = 3000)
    {
        TLwPOP3 pop;
        PointAt(pop, *Owned, readTimeoutMs);
        TRun run;
        try {
            pop.Connect(readTimeoutMs);
            const int count = pop.MessageCount();
            (void)pop.MailboxSize();
            for (int n = 1; n <= count; ++n) {
                TLwMessage header;
                if (pop.FetchHeader(n, header)) (void)pop.MessageSize(n);
            }
            TLwMessage msg;
            run.RetrReturnedAMessage = pop.FetchMessage(1, msg);
            for (int i = 0; i < msg.Parts().Count(); ++i) {
                if (auto* a = dynamic_cast<TLwAttachment*>(&msg.Parts()[i])) {
                    run.RetrComplete = msg.Parts().Count() == 2 && std::filesystem::file_size(a->StoredPath()) == 26;
                    ::unlink(a->StoredPath().c_str());
                }
            }
            pop.DeleteMessage(1);
            pop.Quit();
        } catch (const ELwConnClosedGracefully& e) {
            run = {TOutcome::ConnectionError, e.what(), run.RetrReturnedAMessage, run.RetrComplete};
        } catch (const ELwClosedSocket& e) {
            run = {TOutcome::ConnectionError, e.what(), run.RetrReturnedAMessage, run.RetrComplete};
        } catch (const ELwSocketError& e) {
            run = {TOutcome::ConnectionError, e.what(), run.RetrReturnedAMessage, run.RetrComplete};
        } catch (const ELwNotConnected& e) {
            run = {TOutcome::ConnectionError, e.what(), run.RetrReturnedAMessage, run.RetrComplete};
        } catch (const std::exception& e) {
            run = {TOutcome::OtherError, e.what(), run.RetrReturnedAMessage, run.RetrComplete};
        }
        try {
            pop.DropConnection();
        } catch (...) {
        }
        EXPECT_TRUE(Owned->WaitUntilIdle());
        return run;
    }

    // Nothing removed, unless the session completed its QUIT: then exactly message 1. A
    // QUIT whose reply was cut may have done its work before the cut.
    void ExpectMailboxKept(const TRun& run, const std::string& where, bool quitReceived = false)
    {
        if (run.Outcome == TOutcome::Completed || (quitReceived && !Owned->Removed().empty())) {
            ASSERT_EQ(Owned->Removed().size(), 1u) << where;
            EXPECT_EQ(Owned->Removed()[0].Number, 1) << where;
        } else {
            EXPECT_TRUE(Owned->Removed().empty()) << where << ": " << run.Error;
            EXPECT_EQ(Owned->Remaining().size(), 2u) << where;
        }
    }

    std::unique_ptr<TPop3TestServer> Owned;
};

TEST_F(POP3Faults, ClosedAtEveryCommandBoundary)
{
    struct TCut {
        const char* Name;
        TPop3Rule& (TPop3Rule::*Apply)();
    };
    const TCut cuts[] = {{"before the reply", &TPop3Rule::CloseBeforeReply},
                         {"after the reply", &TPop3Rule::CloseAfterReply}};
    {
        SCOPED_TRACE("greeting");
        (Owned->OnGreeting().Once().*cuts[0].Apply)();
        TRun run = RunSession();
        EXPECT_EQ(run.Outcome, TOutcome::ConnectionError) << run.Error;
        ExpectMailboxKept(run, "greeting");
    }
    for (const auto& command : kSessionCommands) {
        for (const auto& cut : cuts) {
            const std::string where = command + " " + cut.Name;
            SCOPED_TRACE(where);
            NewServer();
            (Owned->On(command).Once().*cut.Apply)();
            TRun run = RunSession();
            // Only a dropped line after QUIT's reply leaves a completed session behind.
            const bool quitCompleted = command == "QUIT" && cut.Apply == &TPop3Rule::CloseAfterReply;
            EXPECT_EQ(run.Outcome, quitCompleted ? TOutcome::Completed : TOutcome::ConnectionError) << run.Error;
            ExpectMailboxKept(run, where);
        }
    }
}

TEST_F(POP3Faults, ClosedInsideTheGreetingRepliesHeaderBlocksAndBodies)
{
    // Reply sizes: the greeting is some 40 octets, TOP 1 some 150, RETR 1 some 420.
    const std::vector<std::size_t> offsets = {1, 2, 3, 5, 9, 17, 33, 65, 129, 200, 257, 300, 380, 409};
    const std::vector<std::string> targets = {"", "STAT", "LIST", "TOP 1", "RETR 1", "QUIT"};
    for (const auto& target : targets) {
        for (std::size_t offset : offsets) {
            const std::string where = (target.empty() ? "greeting" : target) + " cut after " + std::to_string(offset);
            SCOPED_TRACE(where);
            NewServer();
            (target.empty() ? Owned->OnGreeting() : Owned->On(target)).Once().CloseAfterBytes(offset);
            TRun run = RunSession();
            EXPECT_NE(run.Outcome, TOutcome::OtherError) << run.Error;
            if (run.RetrReturnedAMessage) {
                EXPECT_TRUE(run.RetrComplete) << "a cut message was reported as fetched";
            }
            ExpectMailboxKept(run, where, target == "QUIT");
            if (run.Outcome == TOutcome::Completed) {
                // The cut came after the whole reply; a changed mailbox ends the sampling of this reply.
                EXPECT_TRUE(target == "QUIT" || offset > 40) << where;
                break;
            }
        }
    }
}

TEST_F(POP3Faults, ASlowServerIsWaitedForAndASilentOneTimesOut)
{
    // One octet every 50 ms: each wait is far below the read time-out, so the session completes.
    Owned->OnGreeting().Reply("+OK slow server ready").InChunksOf(1).Slowly(50ms);
    Owned->On("STAT").Reply("+OK 2 500").InChunksOf(1).Slowly(50ms);
    TRun slow = RunSession(1000);
    EXPECT_EQ(slow.Outcome, TOutcome::Completed) << slow.Error;

    struct TCase {
        const char* Command;  // nullptr: the greeting
    };
    for (const TCase c : {TCase{nullptr}, TCase{"USER"}, TCase{"STAT"}, TCase{"TOP 2"}, TCase{"RETR 1"}}) {
        SCOPED_TRACE(c.Command ? c.Command : "greeting");
        TPop3TestServer silent;
        silent.AddMessage(kFirst);
        silent.AddMessage(kSecond);
        (c.Command ? silent.On(c.Command) : silent.OnGreeting()).NeverAnswer();
        TLwPOP3 pop;
        PointAt(pop, silent, 300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(
            {
                pop.Connect(300);
                const int count = pop.MessageCount();
                for (int n = 1; n <= count; ++n) {
                    TLwMessage header;
                    (void)pop.FetchHeader(n, header);
                }
                TLwMessage msg;
                (void)pop.FetchMessage(1, msg);
            },
            ELwReadTimeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        pop.DropConnection();
        silent.Stop();
        EXPECT_TRUE(silent.Removed().empty());
    }
}

TEST_F(POP3Faults, OverLongLinesRaiseAndLeaveTheSessionInStepOrClosed)
{
    const std::string longLine(TLwTCPConnection::kDefaultMaxLineLength + 100, 'x');
    {
        SCOPED_TRACE("a long status line");
        Owned->On("STAT").Once().Reply("+OK " + longLine);
        TLwPOP3 pop;
        PointAt(pop, *Owned, 2000);
        pop.Connect();
        EXPECT_THROW((void)pop.MessageCount(), ELwReadLnMaxLineLengthExceeded);
        // Either still in step (the next command reads its own reply) or closed.
        if (pop.Connected()) {
            EXPECT_EQ(pop.MessageCount(), 2);
        }
        pop.DropConnection();
    }
    {
        SCOPED_TRACE("a long line inside a message");
        TPop3TestServer server;
        server.AddMessage("Subject: long\r\n\r\n" + longLine + "\r\nafter\r\n");
        server.AddMessage(kSecond);
        TLwPOP3 pop;
        PointAt(pop, server, 2000);
        pop.Connect();
        // A message reads its long lines in pieces: the line is whole and the session goes on.
        TLwMessage msg;
        ASSERT_TRUE(pop.FetchMessage(1, msg));
        ASSERT_EQ(msg.Body().Count(), 2);
        EXPECT_EQ(msg.Body()[0], longLine);
        TLwMessage next;
        ASSERT_TRUE(pop.FetchMessage(2, next));
        EXPECT_EQ(next.Subject(), "Second");
        pop.DropConnection();
    }
    {
        SCOPED_TRACE("an endless line without LF");
        TPop3TestServer server;
        server.AddMessage(kSecond);
        // 8 MB without a line end, and the line stays open.
        server.On("STAT").ReplyRaw("+OK " + std::string(8 << 20, '7'));
        TLwPOP3 pop;
        PointAt(pop, server, 2000);
        pop.Connect();
        try {
            (void)pop.MessageCount();
            FAIL() << "an endless line was accepted";
        } catch (const ELwReadLnMaxLineLengthExceeded& e) {
            EXPECT_STREQ(e.what(), "Max line length exceeded.");
        } catch (const ELwReadTimeout&) {
            FAIL() << "the client waited for the end of an endless line";
        }
        pop.DropConnection();
        server.Stop();
        EXPECT_TRUE(server.Removed().empty());
    }
}

// QUIT tells the caller whether the server removed the marked messages: only a "+OK"
// returns; a refusal, a drop before the reply and a silent server raise (the silent one
// within the given bound, whatever the read time-out), and the connection is closed.
TEST_F(POP3Faults, QuitReturnsOnlyWhenTheServerConfirmedTheRemoval)
{
    struct TCase {
        const char* Name;
        std::function<void(TPop3TestServer&)> Script;
        bool Confirmed;
    } cases[] = {
        {"confirmed", [](TPop3TestServer&) {}, true},
        {"refused", [](TPop3TestServer& s) { s.On("QUIT").Reply("-ERR some deleted messages not removed"); }, false},
        {"dropped before the reply", [](TPop3TestServer& s) { s.On("QUIT").CloseBeforeReply(); }, false},
        {"never answered", [](TPop3TestServer& s) { s.On("QUIT").NeverAnswer(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer& server = NewServer();
        c.Script(server);
        TLwPOP3 pop;
        PointAt(pop, server, 0);  // no read time-out of its own: Quit's bound applies
        pop.Connect();
        pop.DeleteMessage(2);
        const auto start = std::chrono::steady_clock::now();
        bool confirmed = true;
        try {
            pop.Quit(300);
        } catch (const ELwException&) {
            confirmed = false;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(confirmed, c.Confirmed);
        EXPECT_FALSE(pop.Connected());
        EXPECT_EQ(pop.ReadTimeout(), 0);
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.Removed().size(), c.Confirmed ? 1u : 0u);
    }
}

// NOOP keeps a session and its marks; a server that has ended the session raises a
// connection error and has removed nothing.
TEST_F(POP3Faults, NoopKeepsTheSessionOrRaisesWhenItIsGone)
{
    TLwPOP3 pop;
    PointAt(pop, *Owned, 2000);
    pop.Connect();
    pop.DeleteMessage(1);
    pop.Noop();
    Owned->On("NOOP").CloseBeforeReply();
    EXPECT_THROW(pop.Noop(), ELwException);
    EXPECT_FALSE(pop.Connected());
    ASSERT_TRUE(Owned->WaitUntilIdle());
    EXPECT_TRUE(Owned->Removed().empty());
    EXPECT_EQ(Owned->CountOf("NOOP"), 2);
}

// RSET unmarks what DELE marked, so QUIT removes nothing; a refused RSET raises and
// leaves the marks standing.
TEST_F(POP3Faults, ResetUnmarksTheSessionsDeletesAndARefusalRaises)
{
    TLwPOP3 pop;
    PointAt(pop, *Owned, 2000);
    pop.Connect();
    pop.DeleteMessage(1);
    pop.Reset();
    pop.DeleteMessage(2);
    Owned->On("RSET").Reply("-ERR not now");
    EXPECT_THROW(pop.Reset(), ELwProtocolReplyError);
    EXPECT_TRUE(pop.Connected());
    pop.Quit();
    ASSERT_TRUE(Owned->WaitUntilIdle());
    ASSERT_EQ(Owned->Removed().size(), 1u);
    EXPECT_EQ(Owned->Removed()[0].Number, 2);
    EXPECT_EQ(Owned->CountOf("RSET"), 2);
}

}  // namespace
}  // namespace lw
