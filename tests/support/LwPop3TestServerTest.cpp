// The scriptable POP3 server, checked through a raw socket client.
#include "support/LwPop3TestServer.h"
#include "support/LwRawClient.h"
#include "support/LwTestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

namespace lw::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Hex MD5 of `data`, as the APOP login needs it. EVP_Digest does the hashing in one call and sets
// `length` to 16 for MD5, so the result has 32 lower-case digits.
std::string Md5Hex(const std::string& data)
{
    // Sized for the largest digest OpenSSL produces; the loop below stops at `length`, so the
    // unused tail stays out of the text.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        constexpr char kHex[] = "0123456789abcdef";
        // High half of the byte first, then the low half: 0xA3 becomes "a3".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

// The mailbox numbers of `entries`, in their order. TState::Add hands these out from 1 upwards and
// does not reuse them, so they still identify a message after others were removed, unlike the
// message numbers of a session.
std::vector<int> Numbers(const std::vector<TPop3MailboxEntry>& entries)
{
    std::vector<int> numbers;
    for (const auto& entry : entries) numbers.push_back(entry.Number);
    return numbers;
}

// Gives each test a server of its own with an empty mailbox, no rules and an empty command log.
// Clients are locals of the test body, so they are gone before the server is destroyed.
class Pop3TestServerTest : public ::testing::Test {
protected:
    // A client that has read the greeting and logged in with USER and PASS.
    std::unique_ptr<TRawClient> LoggedIn()
    {
        // The greeting has to be read first, or it would be taken for the reply to USER. The
        // checks are EXPECT because ASSERT needs a function returning void; after a failed login
        // the client is still returned and the test goes on.
        auto client = std::make_unique<TRawClient>(Server.Port());
        EXPECT_THAT(client->ReadLine(), StartsWith("+OK"));
        EXPECT_THAT(client->Command("USER alice"), StartsWith("+OK"));
        EXPECT_THAT(client->Command("PASS wonderland"), StartsWith("+OK"));
        return client;
    }

    TPop3TestServer Server;  // alice / wonderland
};

// ---- mailbox mode -------------------------------------------------------------------------------

TEST_F(Pop3TestServerTest, GreetsWithApopTimeStampAndLogsInWithUserAndPass)
{
    Server.AddMessage("Subject: a\n\nbody\n");
    TRawClient client(Server.Port());
    EXPECT_THAT(client.ReadLine(), MatchesRegex(R"(\+OK .* <[0-9]+\.[0-9]+\.[0-9]+@localhost>)"));
    EXPECT_EQ(client.Command("USER alice"), "+OK send PASS");
    // 20 octets: "Subject: a" is 10, "body" is 4, and the three line ends count two each.
    EXPECT_EQ(client.Command("PASS wonderland"), "+OK maildrop has 1 messages (20 octets)");
    EXPECT_EQ(client.Command("NOOP"), "+OK");
    EXPECT_EQ(client.Command("QUIT"), "+OK Letterwell test POP3 server signing off (1 messages left)");
    EXPECT_EQ(client.ReadToClose(), "");
    EXPECT_THAT(Server.Commands(),
                ElementsAre("USER alice", "PASS wonderland", "NOOP", "QUIT"));  // the password as sent
}

// Logs in without sending the password: the digest covers the greeting's time stamp followed by
// the password, so it fits this one connection's greeting.
TEST_F(Pop3TestServerTest, LogsInWithApopDigestOfTheGreetingsTimeStamp)
{
    TRawClient client(Server.Port());
    const std::string greeting = client.ReadLine();
    // The greeting ends with the time stamp, so the rest of the line from '<' is the stamp with
    // both its angle brackets, which are part of the digested text. Without a '<', substr throws
    // and the test fails.
    const std::string stamp = greeting.substr(greeting.find('<'));
    EXPECT_THAT(client.Command("APOP alice " + Md5Hex(stamp + "wonderland")), StartsWith("+OK maildrop has 0"));
}

// Each case uses a fresh connection, so no login state carries over from the case before.
TEST_F(Pop3TestServerTest, RefusesBadLogins)
{
    struct Case {
        const char* name;
        std::vector<std::string> commands;  // the last one is refused
    };
    // "USER bob" is expected to get +OK like a known name; the refusal comes at PASS. The trailing
    // space case shows that the password is the rest of the line as sent, not a trimmed word.
    const std::vector<Case> cases{
        {"wrong password", {"USER alice", "PASS guess"}},
        {"wrong user", {"USER bob", "PASS wonderland"}},
        {"password with a trailing space", {"USER alice", "PASS wonderland "}},
        {"PASS without USER", {"PASS wonderland"}},
        {"APOP with a wrong digest", {"APOP alice 0123456789abcdef0123456789abcdef"}},
        {"STAT before logging in", {"STAT"}},
        {"unknown command", {"XYZZY"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRawClient client(Server.Port());
        client.ReadLine();
        // `i + 1 < size()` leaves out the last command, and the loop does not run at all for cases
        // with a single command.
        for (std::size_t i = 0; i + 1 < c.commands.size(); ++i)
            EXPECT_THAT(client.Command(c.commands[i]), StartsWith("+OK"));
        EXPECT_THAT(client.Command(c.commands.back()), StartsWith("-ERR"));
        EXPECT_THAT(client.Command("STAT"), StartsWith("-ERR"));  // still not logged in
    }
    // The exact text matters here: the [AUTH] response code lets a client tell bad credentials
    // from other failures.
    TRawClient client(Server.Port());
    client.ReadLine();
    client.Command("USER alice");
    EXPECT_EQ(client.Command("PASS guess"), "-ERR [AUTH] Invalid userid/password");
}

TEST_F(Pop3TestServerTest, CountsSizesInOctetsWithCrLf)
{
    Server.AddMessage("Subject: a\n\nbody\n");        // LF line ends: 20 octets with CR LF
    Server.AddMessage("Subject: b\r\n\r\nbody\r\n");  // the same with CR LF
    // 12 octets for the subject line, 2 for the empty line, 11 for the text and 2 for the added CR
    // LF make 27; with the two messages of 20 the maildrop has 67.
    Server.AddMessage("Subject: c\n\nno line end");   // a CR LF is added after the last line
    auto client = LoggedIn();
    EXPECT_EQ(client->Command("STAT"), "+OK 3 67");
    EXPECT_EQ(client->Command("LIST"), "+OK 3 messages (67 octets)");
    EXPECT_THAT(client->ReadData(), ElementsAre("1 20", "2 20", "3 27"));
    EXPECT_EQ(client->Command("LIST 3"), "+OK 3 27");
    EXPECT_EQ(client->Command("LIST 4"), "-ERR No such message");
    // An argument that is no number gets a different error from a number out of range; 0 counts as
    // out of range, since messages are numbered from 1.
    EXPECT_EQ(client->Command("LIST x"), "-ERR Invalid message number");
    EXPECT_EQ(client->Command("LIST 0"), "-ERR No such message");
}

TEST_F(Pop3TestServerTest, RetrSendsTheMessageDotStuffedWithCrLf)
{
    // Three lines start with a dot and gain another on the wire. A CR alone is not a line end and
    // stays inside its line.
    Server.AddMessage("Subject: dots\n\n.hidden\n.\n..two\nlone\rcr\nlast");
    auto client = LoggedIn();
    // The size is that of the message before dot-stuffing: 51 octets, though 54 are sent for it.
    EXPECT_EQ(client->Command("RETR 1"), "+OK 51 octets");
    // ReadData leaves the stuffing in place, so the doubled dots can be checked here.
    EXPECT_THAT(client->ReadData(), ElementsAre("Subject: dots", "", "..hidden", "..", "...two", "lone\rcr", "last"));
    EXPECT_EQ(client->Command("NOOP"), "+OK");  // nothing left over after the terminator
}

TEST_F(Pop3TestServerTest, TopSendsTheHeaderBlockAndTheFirstBodyLines)
{
    Server.AddMessage("From: a@b\nSubject: s\n\nline 1\nline 2\n");
    Server.AddMessage("From: only@headers\n");
    auto client = LoggedIn();
    struct Case {
        const char* command;
        std::vector<std::string> data;
    };
    // Asking for 9 lines of a two-line body is no error: the reply ends where the message ends.
    const std::vector<Case> cases{
        {"TOP 1 0", {"From: a@b", "Subject: s", ""}},
        {"TOP 1 1", {"From: a@b", "Subject: s", "", "line 1"}},
        {"TOP 1 9", {"From: a@b", "Subject: s", "", "line 1", "line 2"}},
        {"TOP 2 0", {"From: only@headers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_THAT(client->Command(c.command), StartsWith("+OK"));
        EXPECT_EQ(client->ReadData(), c.data);
    }
    // The line count is required and must not be negative.
    EXPECT_THAT(client->Command("TOP 1"), StartsWith("-ERR"));
    EXPECT_THAT(client->Command("TOP 1 -1"), StartsWith("-ERR"));
}

TEST_F(Pop3TestServerTest, QuitRemovesTheMarkedMessagesAndADroppedSessionRemovesNothing)
{
    for (int i = 1; i <= 3; ++i) Server.AddMessage("Subject: " + std::to_string(i) + "\n\nx\n");
    {
        auto client = LoggedIn();
        EXPECT_EQ(client->Command("DELE 2"), "+OK message 2 deleted");
        EXPECT_EQ(client->Command("DELE 2"), "-ERR Message 2 already deleted");
        EXPECT_THAT(client->Command("RETR 2"), StartsWith("-ERR"));
        // Marked messages are left out of the totals at once: 3 messages of 17 octets less one is
        // 34. The mailbox itself changes at QUIT.
        EXPECT_EQ(client->Command("STAT"), "+OK 2 34");
        client->Close();  // dropped without QUIT
    }
    // The server notices the closed connection in its own time, so the mailbox is checked once the
    // session is over.
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_THAT(Numbers(Server.Remaining()), ElementsAre(1, 2, 3));
    EXPECT_TRUE(Server.Removed().empty());

    auto client = LoggedIn();
    EXPECT_THAT(client->Command("DELE 1"), StartsWith("+OK"));
    EXPECT_EQ(client->Command("RSET"), "+OK maildrop has 3 messages (51 octets)");
    // Marked in the order 3, 1, yet Removed() below lists 1, 3: the order follows the mailbox, not
    // the DELE commands.
    EXPECT_THAT(client->Command("DELE 3"), StartsWith("+OK"));
    EXPECT_THAT(client->Command("DELE 1"), StartsWith("+OK"));
    EXPECT_EQ(client->Command("QUIT"), "+OK Letterwell test POP3 server signing off (1 messages left)");
    EXPECT_THAT(Numbers(Server.Remaining()), ElementsAre(2));
    EXPECT_THAT(Numbers(Server.Removed()), ElementsAre(1, 3));

    // The session number is now 1, but the uid was made from the mailbox number at Add and stays
    // msg-2.
    auto next = LoggedIn();  // the one left is message 1 of the next session
    EXPECT_EQ(next->Command("UIDL 1"), "+OK 1 msg-2");
}

TEST_F(Pop3TestServerTest, AnswersUidlCapaAndPipelinedCommands)
{
    Server.AddMessage("Subject: a\n\nx\n", "first-uid");
    // This uid does not pass IsValidUid, so Add replaces it with "msg-" and the message's number.
    Server.AddMessage("Subject: b\n\nx\n", "not a valid uid");
    auto client = LoggedIn();
    EXPECT_EQ(client->Command("UIDL"), "+OK");
    EXPECT_THAT(client->ReadData(), ElementsAre("1 first-uid", "2 msg-2"));
    EXPECT_EQ(client->Command("CAPA"), "+OK Capability list follows");
    const auto capabilities = client->ReadData();
    EXPECT_THAT(capabilities, ::testing::IsSupersetOf({"USER", "TOP", "UIDL", "PIPELINING"}));

    // Three commands in one send: the server has to split them itself and answer in order. The
    // lower-case "noop" shows that verbs match in either case.
    client->Send("STAT\r\nnoop\r\nLIST 1\r\n");
    EXPECT_EQ(client->ReadLine(), "+OK 2 34");
    EXPECT_EQ(client->ReadLine(), "+OK");
    EXPECT_EQ(client->ReadLine(), "+OK 1 17");
}

TEST_F(Pop3TestServerTest, LoadsAFolderSortedByName)
{
    TempDir folder;
    // Written with b.eml first, so that the order found below comes from sorting by name. The dot
    // file must be skipped, and the file names become the uids.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"b.eml", "Subject: b\n\nx\n"}, {"a.eml", "Subject: a\n\nx\n"}, {".hidden", "Subject: h\n\nx\n"}}) {
        std::ofstream(folder.File(name), std::ios::binary) << text;
    }
    Server.LoadFolder(folder.Path());
    const auto entries = Server.Remaining();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Uid, "a.eml");
    EXPECT_EQ(entries[0].SourceFile, folder.File("a.eml"));
    EXPECT_EQ(entries[1].Uid, "b.eml");
    EXPECT_THROW(Server.LoadFolder(folder.File("missing")), std::exception);
}

TEST_F(Pop3TestServerTest, RefusesATooLongCommandLineAndCloses)
{
    TRawClient client(Server.Port());
    client.ReadLine();
    // No line end is sent, so the server has to refuse on length alone instead of waiting for the
    // line to finish.
    client.Send(std::string(TPop3TestServer::kMaxCommandLine + 10, 'A'));
    EXPECT_EQ(client.ReadToClose(), "-ERR Command line too long\r\n");
}

// ---- script hooks -------------------------------------------------------------------------------

TEST_F(Pop3TestServerTest, ReplacesTheReplyToAMatchingCommand)
{
    Server.AddMessage("Subject: 1\n\nx\n");
    Server.AddMessage("Subject: 2\n\nx\n");
    // A pattern matches a command by its leading words, whatever the case. Reply turns LF into CR
    // LF but does no dot-stuffing, so a multi-line script brings its own "." at the end; ReplyRaw
    // sends the octets untouched.
    Server.On("TOP 2").Reply("-ERR no such message");
    Server.On("stat").Reply("200 Unrecognised");
    Server.On("UIDL").Reply("+OK\nline one\n..stuffed\n.");
    Server.On("NOOP").ReplyRaw("+OK bare LF\n");
    auto client = LoggedIn();
    EXPECT_EQ(client->Command("TOP 2 0"), "-ERR no such message");
    EXPECT_THAT(client->Command("TOP 1 0"), StartsWith("+OK"));  // "TOP 2" does not match "TOP 1"
    // The listing must be read off, or its first line would be taken for the reply to STAT.
    client->ReadData();
    // Commands answered by a rule are counted as well as those the server answers itself: both TOP
    // commands count for "top", one of them for "TOP 2".
    EXPECT_EQ(Server.CountOf("top"), 2);
    EXPECT_EQ(Server.CountOf("TOP 2"), 1);
    EXPECT_EQ(client->Command("STAT"), "200 Unrecognised");
    EXPECT_EQ(client->Command("UIDL"), "+OK");
    EXPECT_THAT(client->ReadData(), ElementsAre("line one", "..stuffed"));
    client->SendLine("NOOP");
    EXPECT_EQ(client->ReceiveOnce(), "+OK bare LF\n");
}

TEST_F(Pop3TestServerTest, ArgumentsOfAPatternMatchWholeWords)
{
    // Message 20 has to exist: otherwise the server's own -ERR would look like a wrong match of
    // "TOP 2" with "TOP 20".
    for (int i = 1; i <= 20; ++i) Server.AddMessage("Subject: x\n\nx\n");
    Server.On("TOP 2").Reply("-ERR refused");
    auto client = LoggedIn();
    EXPECT_THAT(client->Command("TOP 20 0"), StartsWith("+OK"));
}

// The status of a scripted reply decides: +OK to DELE 1 marks the message, -ERR to DELE 2 leaves
// it alone, and +OK to PASS logs in, without which QUIT would remove nothing.
TEST_F(Pop3TestServerTest, AScriptedOkLetsTheCommandTakeEffectAndARefusalDoesNot)
{
    for (int i = 1; i <= 2; ++i) Server.AddMessage("Subject: x\n\nx\n");
    Server.On("DELE 1").Reply("+OK scripted");
    Server.On("DELE 2").Reply("-ERR scripted");
    Server.On("PASS").Reply("+OK come in");
    TRawClient client(Server.Port());
    client.ReadLine();
    client.Command("USER alice");
    EXPECT_EQ(client.Command("PASS wonderland"), "+OK come in");
    EXPECT_EQ(client.Command("DELE 1"), "+OK scripted");
    EXPECT_EQ(client.Command("DELE 2"), "-ERR scripted");
    EXPECT_THAT(client.Command("QUIT"), StartsWith("+OK"));
    EXPECT_THAT(Numbers(Server.Removed()), ElementsAre(1));
}

TEST_F(Pop3TestServerTest, ReplacesTheGreetingOnce)
{
    // Set before the first client connects, since the greeting is sent without waiting for a
    // command. ScriptFor uses the rule up, so the second connection falls through to the normal
    // greeting.
    Server.OnGreeting().Once().Reply("-ERR busy, try later");
    TRawClient first(Server.Port());
    EXPECT_EQ(first.ReadLine(), "-ERR busy, try later");
    TRawClient second(Server.Port());
    EXPECT_THAT(second.ReadLine(), StartsWith("+OK"));
    EXPECT_EQ(Server.Connections(), 2);
}

TEST_F(Pop3TestServerTest, ClosesTheConnectionAtACommand)
{
    Server.AddMessage("Subject: x\n\n0123456789\n");
    Server.On("RETR 1").Once().CloseBeforeReply();
    Server.On("STAT").Once().CloseAfterReply();
    // Cuts "+OK 1 messages (26 octets)" after 7 octets, in the middle of a word, leaving "+OK 1
    // m".
    Server.On("LIST").Once().CloseAfterBytes(7);

    auto client = LoggedIn();
    client->SendLine("RETR 1");
    EXPECT_EQ(client->ReadToClose(), "");

    client = LoggedIn();
    client->SendLine("STAT");
    EXPECT_EQ(client->ReadToClose(), "+OK 1 26\r\n");

    client = LoggedIn();
    client->SendLine("LIST");
    EXPECT_EQ(client->ReadToClose(), "+OK 1 m");

    client = LoggedIn();  // each rule was used once
    EXPECT_EQ(client->Command("STAT"), "+OK 1 26");
}

// The removal hangs on QUIT being answered: with the connection closed before the reply, the mark
// from DELE is dropped with the session.
TEST_F(Pop3TestServerTest, QuitClosedBeforeItsReplyRemovesNothing)
{
    Server.AddMessage("Subject: x\n\nx\n");
    Server.On("QUIT").CloseBeforeReply();
    auto client = LoggedIn();
    EXPECT_THAT(client->Command("DELE 1"), StartsWith("+OK"));
    client->SendLine("QUIT");
    EXPECT_EQ(client->ReadToClose(), "");
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Server.Remaining().size(), 1u);
}

TEST_F(Pop3TestServerTest, NeverAnswersButRecordsAndStopsWithTheClientConnected)
{
    Server.On("STAT").NeverAnswer();
    auto client = LoggedIn();
    // Keeps the silence check short; the timeout is raised again below so that waiting for the
    // close does not run out early.
    client->SetTimeout(300ms);
    client->SendLine("STAT");
    // Sent behind the unanswered STAT: it gets no reply either, but must still show up in the
    // command log.
    client->SendLine("NOOP");
    EXPECT_TRUE(client->StaysSilent());
    EXPECT_FALSE(Server.WaitUntilIdle(10ms));  // the connection is held open

    const auto started = std::chrono::steady_clock::now();
    Server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // no hang with a client connected
    client->SetTimeout(10s);
    EXPECT_EQ(client->ReadToClose(), "");
    EXPECT_THAT(Server.Commands(), ElementsAre("USER alice", "PASS wonderland", "STAT", "NOOP"));
}

TEST_F(Pop3TestServerTest, StopsDuringASlowReply)
{
    Server.AddMessage("Subject: x\n\nx\n");
    // The pause comes before each one-octet chunk, so the first octet is a minute away. Stop has
    // to interrupt that wait, and the client sees the close with nothing received, even if Stop
    // comes before RETR was read.
    Server.On("RETR").InChunksOf(1).Slowly(60s);
    auto client = LoggedIn();
    client->SendLine("RETR 1");
    const auto started = std::chrono::steady_clock::now();
    Server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(client->ReadToClose(), "");
}

TEST_F(Pop3TestServerTest, SendsInChunksWithAPauseBeforeEach)
{
    const std::string body(40, 'x');
    Server.AddMessage("Subject: x\n\n" + body + "\n");
    // The 74 octets are 15 for the status line, 56 for the message and 3 for the terminator:
    // chunks of 20, 20, 20 and 14. With a pause before each, the first included, that is at least
    // 4 x 50 ms.
    Server.On("RETR 1").InChunksOf(20).Slowly(50ms);  // 74 octets: four chunks
    auto client = LoggedIn();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client->Command("RETR 1"), "+OK 56 octets");
    EXPECT_THAT(client->ReadData(), ElementsAre("Subject: x", "", body));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST_F(Pop3TestServerTest, PacesEveryReplyWhenSetForTheServer)
{
    // Set before connecting, because the pacing is to cover the greeting too.
    Server.SetPacing({10, 20ms});
    const auto started = std::chrono::steady_clock::now();
    TRawClient client(Server.Port());
    EXPECT_THAT(client.ReadLine(), HasSubstr("ready"));  // over 60 octets: at least six chunks
    EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms);
}

// ---- a distant link and a plainer server ---------------------------------------------------------

TEST_F(Pop3TestServerTest, LatencyDelaysBothWaysAndAnswersPipelinedCommandsInOrder)
{
    Server.AddMessage("Subject: a\n\nx\n");
    Server.AddMessage("Subject: b\n\ny\n");
    // The times below are checked as lower bounds, so a slow machine cannot fail them.
    Server.SetLatency(40ms);  // each way
    const auto started = std::chrono::steady_clock::now();
    TRawClient client(Server.Port());
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);  // the greeting travels one way

    const auto sent = std::chrono::steady_clock::now();
    // Message 2 is asked for before message 1, with a refused TOP between them. The replies must
    // follow the order of the commands, and the refusal has no data block, so ReadData is called
    // just after the +OK replies.
    client.Send("USER alice\r\nPASS wonderland\r\nTOP 2 0\r\nTOP 9 0\r\nTOP 1 0\r\nDELE 1\r\nQUIT\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK send PASS");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 80ms);  // one round trip
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK maildrop has 2 messages"));
    EXPECT_EQ(client.ReadLine(), "+OK top of message follows");
    EXPECT_THAT(client.ReadData(), ElementsAre("Subject: b", ""));
    EXPECT_EQ(client.ReadLine(), "-ERR No such message");
    EXPECT_EQ(client.ReadLine(), "+OK top of message follows");
    EXPECT_THAT(client.ReadData(), ElementsAre("Subject: a", ""));
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK message 1 deleted"));
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK Letterwell test POP3 server signing off"));
    EXPECT_EQ(client.ReadToClose(), "");
    client.Close();
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_THAT(Numbers(Server.Removed()), ElementsAre(1));
}

TEST_F(Pop3TestServerTest, LatencyCarriesALargeReplyWholeAndADropRemovesNothing)
{
    std::string body;
    // Builds a little over 3 MiB, so the delayed reply is made up of many pieces. No line starts
    // with a dot, so what arrives can be compared with `body` without undoing any stuffing.
    for (int i = 0; body.size() < (3u << 20); ++i) body += "line " + std::to_string(i) + " of a long message\n";
    Server.AddMessage("Subject: big\n\n" + body);
    Server.SetLatency(5ms);
    auto client = LoggedIn();
    EXPECT_THAT(client->Command("DELE 1"), StartsWith("+OK"));
    EXPECT_THAT(client->Command("RETR 1"), StartsWith("-ERR"));
    EXPECT_THAT(client->Command("RSET"), StartsWith("+OK"));
    EXPECT_THAT(client->Command("RETR 1"), StartsWith("+OK"));
    const auto lines = client->ReadData();
    std::string received;
    // Skips the subject line and the empty line after it.
    for (std::size_t i = 2; i < lines.size(); ++i) received += lines[i] + "\n";
    EXPECT_EQ(received, body);
    EXPECT_THAT(client->Command("DELE 1"), StartsWith("+OK"));
    client->Close();  // no QUIT
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Server.Remaining().size(), 1u);
}

TEST_F(Pop3TestServerTest, StopsWithOctetsStillInFlight)
{
    Server.SetLatency(60s);
    TRawClient client(Server.Port());
    client.SendLine("CAPA");
    // A connect can succeed before the server has accepted the connection, so this waits, for
    // about 5 s at the most, until it is counted. Otherwise Stop could run with no session in
    // progress.
    for (int i = 0; i < 500 && Server.Connections() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Server.Connections(), 1);  // accepted: the greeting and CAPA are under way
    const auto started = std::chrono::steady_clock::now();
    Server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The greeting was still held back by the 60 s delay; Stop discards it instead of delivering
    // it.
    EXPECT_EQ(client.ReadToClose(), "");
}

TEST_F(Pop3TestServerTest, HiddenCapabilitiesAreLeftOutOfCapaAndTheirCommandsRefused)
{
    Server.AddMessage("Subject: a\n\nx\n");
    struct TCase {
        std::vector<std::string> Hidden;
        std::vector<std::string> Capabilities;
        bool TopWorks;
        bool UidlWorks;
    };
    const std::string implementation = "IMPLEMENTATION Letterwell-test-server";
    // One server runs through the cases, so each call to HideCapabilities must replace the list
    // before it: TOP, hidden in the third case, is back in the fourth. Names are taken in either
    // case, and the rest of the CAPA answer keeps its order.
    const std::vector<TCase> cases{
        {{}, {"USER", "TOP", "UIDL", "PIPELINING", "RESP-CODES", "AUTH-RESP-CODE", implementation}, true, true},
        {{"pipelining"}, {"USER", "TOP", "UIDL", "RESP-CODES", "AUTH-RESP-CODE", implementation}, true, true},
        {{"TOP", "UIDL"}, {"USER", "PIPELINING", "RESP-CODES", "AUTH-RESP-CODE", implementation}, false, false},
        {{"UIDL", "PIPELINING"}, {"USER", "TOP", "RESP-CODES", "AUTH-RESP-CODE", implementation}, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.Hidden));
        Server.HideCapabilities(test.Hidden);
        auto client = LoggedIn();
        EXPECT_EQ(client->Command("CAPA"), "+OK Capability list follows");
        EXPECT_EQ(client->ReadData(), test.Capabilities);
        const std::string top = client->Command("TOP 1 0");
        if (test.TopWorks) {
            EXPECT_THAT(top, StartsWith("+OK"));
            // Takes the listing off the connection, or its first line would be read as the reply
            // to UIDL.
            client->ReadData();
        } else {
            EXPECT_EQ(top, "-ERR Unknown command");
        }
        const std::string uidl = client->Command("UIDL 1");
        EXPECT_EQ(uidl, test.UidlWorks ? "+OK 1 msg-1" : "-ERR Unknown command");
        // LIST cannot be hidden, so its correct reply shows that the session is still in step
        // after the refusals.
        EXPECT_EQ(client->Command("LIST 1"), "+OK 1 17");
    }
    // USER is not among kHideableCapabilities, and one such name is enough to reject the call,
    // even next to a permitted one.
    EXPECT_THROW(Server.HideCapabilities({"TOP", "USER"}), std::invalid_argument);
}

}  // namespace
}  // namespace lw::test
