// The mailbox listing against the scriptable server: what goes on the wire
// (pipelined TOP in a bounded window, one at a time without PIPELINING), the rows
// it hands out, and the header cache.
#include "net/LwMailboxListing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "net/LwHeaderCache.h"
#include "net/LwIOHandlerSocket.h"
#include "net/LwPOP3.h"
#include "support/LwPop3TestClient.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::TPop3TestServer;
using Lines = std::vector<std::string>;

struct TRow {
    int Number = 0;
    std::string Uid;
    std::int64_t Size = -1;
    bool HasHeaders = false;
    bool FromCache = false;
    std::string Subject;
    int Index = 0;
};

std::string MessageText(int i)
{
    return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>\r\nSubject: Message " +
           std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n";
}

class MailboxListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardCoders();
        for (int i = 1; i <= 5; ++i) Server.AddMessage(MessageText(i));
    }
    void TearDown() override
    {
        try {
            Pop.Disconnect();
        } catch (...) {
        }
    }
    void Connect()
    {
        test::PointAt(Pop, Server);
        Pop.SetReadTimeout(5000);
        Pop.Connect();
    }
    // One listing on the open session; Refused collects the numbers left out.
    std::vector<TRow> List(TLwHeaderCache* cache = nullptr)
    {
        std::vector<TRow> rows;
        TLwMailboxListing listing(Pop, Msg);
        listing.SetCache(cache);
        listing.OnRefused = [this](int number) { Refused.push_back(number); };
        listing.OnRow = [&rows](const TLwListedMessage& row, TLwMessage& msg) {
            rows.push_back({row.Number, row.Uid, row.Size, row.HasHeaders, row.FromCache, msg.Subject(), row.Index});
        };
        listing.Run();
        return rows;
    }
    // A whole session: connect, list with the cache file at CachePath, QUIT.
    std::vector<TRow> ListInNewSession()
    {
        Connect();
        TLwHeaderCache cache(CachePath);
        auto rows = List(&cache);
        Pop.Disconnect();
        EXPECT_TRUE(Server.WaitUntilIdle());
        return rows;
    }
    static std::vector<int> NumbersOf(const std::vector<TRow>& rows)
    {
        std::vector<int> numbers;
        for (const auto& row : rows) numbers.push_back(row.Number);
        return numbers;
    }
    // Whether the cache holds the block of the message with this id, at its size on the server.
    bool Cached(TLwHeaderCache& cache, const std::string& uid) const
    {
        for (const auto& entries : {Server.Remaining(), Server.Removed()})
            for (const auto& entry : entries)
                if (entry.Uid == uid) return cache.Find(uid, static_cast<std::int64_t>(entry.Size)).has_value();
        return false;
    }
    Lines TopCommands() const
    {
        Lines tops;
        for (const auto& c : Server.Commands())
            if (c.rfind("TOP ", 0) == 0) tops.push_back(c);
        return tops;
    }

    TPop3TestServer Server;
    TLwPOP3 Pop;
    TLwMessage Msg;
    std::vector<int> Refused;
    test::TempDir Dir;
    std::string CachePath = Dir.File("headers.sqlite");
};

TEST_F(MailboxListing, LogInReadsCapabilitiesAndListsWithOneListOneUidlAndPipelinedTops)
{
    Connect();
    EXPECT_TRUE(Pop.HasCapability("PIPELINING"));
    const auto rows = List();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].Number, i + 1);
        EXPECT_EQ(rows[i].Index, i + 1);
        EXPECT_EQ(rows[i].Subject, "Message " + std::to_string(i + 1)) << "replies read in order";
        EXPECT_EQ(rows[i].Uid, "msg-" + std::to_string(i + 1));
        EXPECT_EQ(rows[i].Size, static_cast<std::int64_t>(Server.Remaining()[i].Size));
        EXPECT_TRUE(rows[i].HasHeaders);
    }
    Pop.Disconnect();
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Server.Commands(), (Lines{"CAPA", "USER alice", "PASS wonderland", "CAPA", "LIST", "UIDL", "TOP 1 0",
                                        "TOP 2 0", "TOP 3 0", "TOP 4 0", "TOP 5 0", "QUIT"}));
}

TEST_F(MailboxListing, UsesTcpNoDelayOnTheCommandConnection)
{
    // No Nagle: a command must not wait for the acknowledgement of the one before.
    TLwTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(Server.Port());
    client.Connect();
    auto* socket = dynamic_cast<TLwIOHandlerSocket*>(client.IOHandler());
    ASSERT_NE(socket, nullptr);
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(socket->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    client.Disconnect();
}

TEST_F(MailboxListing, PipelinedCommandsNeverExceedTheWindow)
{
    // The first TOP reply never comes: the client must stop after a window of
    // commands (LIST and UIDL count). The late reply after others of the same run then
    // has the listing try once more, one command at a time, on a new connection.
    Server.On("TOP 1").NeverAnswer();
    Connect();
    Pop.SetPipelineWindow(3);
    Pop.SetReadTimeout(700);
    EXPECT_THROW(List(), ELwReadTimeout);
    Pop.DropConnection();
    ASSERT_TRUE(Server.WaitUntilIdle());
    const Lines commands = Server.Commands();
    // CAPA comes before and after the log-in of each session.
    const auto loggedIn = std::find(commands.begin() + 1, commands.end(), "CAPA");
    const auto nextSession = std::find(loggedIn + 1, commands.end(), "CAPA");
    ASSERT_NE(nextSession, commands.end());
    EXPECT_EQ(Lines(loggedIn + 1, nextSession), (Lines{"LIST", "UIDL", "TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    EXPECT_EQ(TopCommands(), (Lines{"TOP 1 0", "TOP 2 0", "TOP 3 0", "TOP 1 0"}));
}

TEST_F(MailboxListing, WithoutPipeliningOneTopAtATime)
{
    Server.On("CAPA").Reply("+OK\nUSER\nTOP\nUIDL\n.");
    Server.On("TOP 1").NeverAnswer();
    Connect();
    Pop.SetReadTimeout(700);
    EXPECT_THROW(List(), ELwReadTimeout);
    Pop.DropConnection();
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(TopCommands(), (Lines{"TOP 1 0"}));
}

TEST_F(MailboxListing, WithoutPipeliningEveryRowStillComesInOrder)
{
    Server.On("CAPA").Reply("+OK\nTOP\nUIDL\n.");
    Connect();
    EXPECT_EQ(NumbersOf(List()), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(MailboxListing, RefusedTopInTheMiddleLeavesOnlyThatMessageOut)
{
    Server.On("TOP 3").Reply("-ERR no such message");
    Connect();
    Pop.SetPipelineWindow(2);  // the refusal arrives while later commands are under way
    const auto rows = List();
    EXPECT_EQ(NumbersOf(rows), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(rows[2].Subject, "Message 4");
    EXPECT_EQ(Refused, (std::vector<int>{3}));
    EXPECT_EQ(Pop.MessageCount(), 5) << "the session is still in step";
}

TEST_F(MailboxListing, DropInTheMiddleEndsTheListingWithoutRetry)
{
    Server.On("TOP 3").CloseBeforeReply();
    Connect();
    std::vector<TRow> rows;
    TLwMailboxListing listing(Pop, Msg);
    listing.OnRow = [&rows](const TLwListedMessage& row, TLwMessage&) {
        TRow seen;
        seen.Number = row.Number;
        rows.push_back(seen);
    };
    // The connection's own error (a close, or a reset when commands were still unread).
    EXPECT_THROW(listing.Run(), ELwException);
    EXPECT_LE(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].Number, static_cast<int>(i) + 1);
    EXPECT_FALSE(Pop.Connected());
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Server.CountOf("TOP 3"), 1);
    EXPECT_EQ(Server.Connections(), 1);
}

// A server that claims PIPELINING and drops commands sent together: at the log-in (USER
// answered, PASS lost) or at the TOP window (TOP 1 answered, the rest lost). The first
// session costs one read time-out, then goes on one command at a time on a fresh
// connection and lists every message once; the account's cache keeps the fact, so the
// next session neither pipelines nor waits.
TEST(FalsePipelining, OneTimeOutOnceThenEveryListingCompletesOneCommandAtATime)
{
    RegisterStandardCoders();
    const struct {
        const char* Stage;
        std::vector<std::string> Verbs;
        int Restarts;
    } stages[] = {{"log-in", {}, 0}, {"TOP window", {"TOP"}, 1}};
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.Stage);
        TPop3TestServer server;
        for (int i = 1; i <= 4; ++i) server.AddMessage(MessageText(i));
        server.DropCommandsSentTogether(stage.Verbs);
        test::TempDir dir;
        bool pipelinesAtStart = true;
        const auto session = [&](int& restarts) {
            TLwHeaderCache cache(dir.File("headers.sqlite"));
            TLwPOP3 pop;
            test::PointAt(pop, server);
            pop.SetReadTimeout(400);
            ApplyKnownPipelining(pop, &cache);
            pipelinesAtStart = pop.PipeliningAllowed();
            pop.Connect();
            RememberPipelining(pop, &cache);
            TLwMessage msg;
            TLwMailboxListing listing(pop, msg);
            listing.SetCache(&cache);
            std::vector<std::string> subjects;
            listing.OnRow = [&subjects](const TLwListedMessage& row, TLwMessage& m) {
                subjects.push_back(std::to_string(row.Number) + " " + m.Subject());
            };
            listing.OnRestart = [&] {
                ++restarts;
                subjects.clear();
            };
            EXPECT_EQ(listing.Run(), 4);
            EXPECT_FALSE(pop.PipeliningAllowed());
            pop.Disconnect();
            EXPECT_TRUE(server.WaitUntilIdle());
            return subjects;
        };
        const std::vector<std::string> every{"1 Message 1", "2 Message 2", "3 Message 3", "4 Message 4"};
        int restarts = 0;
        EXPECT_EQ(session(restarts), every);
        EXPECT_EQ(restarts, stage.Restarts);
        EXPECT_EQ(server.Connections(), 2);  // the time-out, then the fresh connection
        restarts = 0;
        const int topsBefore = server.CountOf("TOP");
        EXPECT_EQ(session(restarts), every);
        EXPECT_FALSE(pipelinesAtStart);  // the account remembers
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(server.Connections(), 3);            // no time-out, no retry
        EXPECT_EQ(server.CountOf("TOP"), topsBefore);  // every block from the cache
    }
}

TEST_F(MailboxListing, HandlerFailureMidStreamLeavesTheSessionInStep)
{
    Connect();
    Pop.SetPipelineWindow(4);
    TLwMailboxListing listing(Pop, Msg);
    listing.OnRow = [](const TLwListedMessage& row, TLwMessage&) {
        if (row.Number == 2) throw std::runtime_error("stop");
    };
    EXPECT_THROW(listing.Run(), std::runtime_error);
    EXPECT_TRUE(Pop.Connected());
    EXPECT_EQ(Pop.MessageCount(), 5);
}

TEST_F(MailboxListing, ListingAfterDeleInTheSameSessionShowsEveryRemainingMessage)
{
    Connect();
    ASSERT_TRUE(Pop.DeleteMessage(2));
    EXPECT_EQ(NumbersOf(List()), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(Server.CountOf("TOP 2"), 0);
}

TEST_F(MailboxListing, ServerWithoutTopGivesRowsWithSizesAndNoHeaders)
{
    struct TCase {
        const char* Name;
        bool CapaWithoutTop;
    };
    for (const TCase& c : {TCase{"CAPA without TOP", true}, TCase{"every TOP refused", false}}) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        for (int i = 1; i <= 3; ++i) server.AddMessage(MessageText(i));
        if (c.CapaWithoutTop) {
            server.On("CAPA").Reply("+OK\nUSER\nUIDL\nPIPELINING\n.");
        } else {
            server.On("TOP").Reply("-ERR command not implemented");
        }
        TLwPOP3 pop;
        test::PointAt(pop, server);
        pop.SetReadTimeout(5000);
        pop.Connect();
        std::vector<TLwListedMessage> rows;
        TLwMailboxListing listing(pop, Msg);
        listing.OnRow = [&rows](const TLwListedMessage& row, TLwMessage& msg) {
            EXPECT_TRUE(msg.RawHeaders().Empty());
            rows.push_back(row);
        };
        listing.Run();
        ASSERT_EQ(rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i].Number, i + 1);
            EXPECT_FALSE(rows[i].HasHeaders);
            EXPECT_EQ(rows[i].Size, static_cast<std::int64_t>(server.Remaining()[i].Size));
        }
        EXPECT_EQ(server.CountOf("TOP"), c.CapaWithoutTop ? 0 : 3);
        // The message itself still comes whole.
        TLwMessage whole;
        EXPECT_TRUE(pop.FetchMessage(2, whole));
        EXPECT_EQ(whole.Subject(), "Message 2");
        pop.Disconnect();
    }
}

TEST_F(MailboxListing, UidlListThatDisagreesWithListIsUsedOnlyWhereItIsUnambiguous)
{
    // 1 twice (two ids), 2 missing, 3 fine, 4 and 5 share an id, a message not listed at
    // all: numbered near the others, and far beyond them.
    for (const char* stray : {"9", "2000000000"}) {
        SCOPED_TRACE(stray);
        Server.On("UIDL").Reply(std::string("+OK\n1 a\n1 b\n3 c\n4 same\n5 same\n") + stray + " z\nnonsense\n.");
        Connect();
        TLwHeaderCache cache(CachePath);
        const auto rows = List(&cache);
        ASSERT_EQ(NumbersOf(rows), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(rows[0].Uid, "");
        EXPECT_EQ(rows[1].Uid, "");
        EXPECT_EQ(rows[2].Uid, "c");
        EXPECT_EQ(rows[3].Uid, "");
        EXPECT_EQ(rows[4].Uid, "");
        cache.Commit();
        // The scripted ids are not the server's own: the sizes are those of messages 3 to 5.
        const auto size = [this](int i) { return static_cast<std::int64_t>(Server.Remaining()[i].Size); };
        EXPECT_TRUE(cache.Find("c", size(2)).has_value());
        EXPECT_FALSE(cache.Find("same", size(3)).has_value());
        EXPECT_FALSE(cache.Find("z", size(4)).has_value());
        Pop.Disconnect();
    }
}

TEST_F(MailboxListing, RowsHaveWhatAListShowsAndTheMessageReadsEveryFieldAgainAfterwards)
{
    const std::string block =
        "From: Anna <anna@example.org>\nReply-To: desk@example.org\nTo: bob@example.net\n"
        "Subject: Hello\nDate: Mon, 14 Dec 2026 09:30:00 +0000\nContent-Type: multipart/mixed; "
        "boundary=x\n";
    Server.AddMessage(block + "\nx\n");
    Connect();
    bool seen = false;
    TLwMailboxListing listing(Pop, Msg);
    listing.OnRow = [&](const TLwListedMessage& row, TLwMessage& msg) {
        if (row.Number != 6) return;
        seen = true;
        EXPECT_EQ(msg.From().Address(), "anna@example.org");
        ASSERT_EQ(msg.ReplyTo().Count(), 1);
        EXPECT_EQ(msg.ReplyTo()[0].Address(), "desk@example.org");
        EXPECT_EQ(msg.Subject(), "Hello");
        EXPECT_GT(msg.Date(), 0);
        EXPECT_EQ(msg.ContentType(), "multipart/mixed; boundary=x");
    };
    listing.Run();
    EXPECT_TRUE(seen);
    LoadHeaderBlockText(Msg, block);
    ASSERT_EQ(Msg.Recipients().Count(), 1) << "a message read after the listing has every field";
    EXPECT_EQ(Msg.Recipients()[0].Address(), "bob@example.net");
}

TEST_F(MailboxListing, CacheHitMissAndGoneMessages)
{
    // First listing: every header from the server, kept.
    auto first = ListInNewSession();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(Server.CountOf("TOP"), 5);
    struct stat info {};
    ASSERT_EQ(::stat(CachePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Second: every header from the cache, no TOP at all, the same rows.
    auto second = ListInNewSession();
    EXPECT_EQ(Server.CountOf("TOP"), 5);
    ASSERT_EQ(second.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(second[i].FromCache);
        EXPECT_EQ(second[i].Subject, first[i].Subject);
        EXPECT_EQ(second[i].Size, first[i].Size);
    }

    // A new message (a miss) and a removed one (gone from the cache).
    Server.AddMessage(MessageText(6));
    Connect();
    ASSERT_TRUE(Pop.DeleteMessage(1));
    Pop.Quit();
    ASSERT_TRUE(Server.WaitUntilIdle());
    const int topsBefore = Server.CountOf("TOP");
    auto third = ListInNewSession();
    EXPECT_EQ(Server.CountOf("TOP") - topsBefore, 1);
    ASSERT_EQ(third.size(), 5u);
    EXPECT_EQ(third.back().Subject, "Message 6");
    EXPECT_FALSE(third.back().FromCache);
    TLwHeaderCache cache(CachePath);
    EXPECT_FALSE(Cached(cache, "msg-1"));
    EXPECT_TRUE(Cached(cache, "msg-6"));
}

TEST_F(MailboxListing, AListingReadsTheCacheAsItWasWhenItBegan)
{
    (void)ListInNewSession();
    Connect();
    TLwHeaderCache cache(CachePath);
    std::vector<TLwListedMessage> rows;
    std::vector<std::string> otherNotes;
    TLwMailboxListing listing(Pop, Msg);
    listing.SetCache(&cache);
    listing.OnRow = [&](const TLwListedMessage& row, TLwMessage&) {
        rows.push_back(row);
        if (row.Number != 1) return;
        // Another program tries to drop message 3's block while the listing reads the
        // cache: the listing's read transaction keeps it out until the listing ends.
        TLwHeaderCache other(CachePath, [&](const std::string& note) { otherNotes.push_back(note); });
        other.Retain({"msg-1", "msg-2", "msg-4", "msg-5"});
    };
    listing.Run();
    ASSERT_EQ(rows.size(), 5u);
    for (const TLwListedMessage& row : rows) {
        EXPECT_TRUE(row.FromCache) << row.Number;
        EXPECT_TRUE(row.HeaderError.empty()) << row.HeaderError;
    }
    ASSERT_EQ(otherNotes.size(), 1u);
    EXPECT_NE(otherNotes[0].find("in use elsewhere"), std::string::npos) << otherNotes[0];
    EXPECT_EQ(Server.CountOf("TOP"), 5) << "only the first listing asked for header blocks";
}

TEST_F(MailboxListing, DamagedCacheIsDiscardedAndRebuilt)
{
    (void)ListInNewSession();
    test::WriteFileText(CachePath, std::string(4096, 'x'));  // not a database at all
    std::vector<std::string> notes;
    Connect();
    {
        TLwHeaderCache cache(CachePath, [&notes](const std::string& text) { notes.push_back(text); });
        EXPECT_TRUE(cache.Usable());
        const auto rows = List(&cache);
        EXPECT_EQ(rows.size(), 5u);
        for (const auto& row : rows) EXPECT_FALSE(row.FromCache);
    }
    Pop.Disconnect();
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(Server.CountOf("TOP"), 10);
    (void)ListInNewSession();
    EXPECT_EQ(Server.CountOf("TOP"), 10) << "the rebuilt cache serves the next listing";
}

// A first listing (no block in the cache) sends every TOP as soon as LIST has been
// read, without waiting for the UIDL reply; with blocks in the cache the TOP commands
// wait for UIDL, which says which blocks are missing.
TEST_F(MailboxListing, AnEmptyCacheLetsTheTopCommandsGoOutBeforeTheUidlReply)
{
    // What went over the wire, in order: "> " sent, "< " received.
    struct TWire : TLwIntercept {
        Lines Events;
        void Connect(TLwTCPConnection&) override {}
        void Disconnect() override {}
        void Receive(std::string_view chunk) override { Events.push_back("< " + std::string(chunk)); }
        void Send(std::string& chunk) override { Events.push_back("> " + chunk); }
        // Whether the first chunk sent with `sent` in it went before the first received with `received`.
        [[nodiscard]] bool SentBefore(std::string_view sent, std::string_view received) const
        {
            for (const std::string& event : Events) {
                if (event.starts_with("> ") && event.find(sent) != std::string::npos) return true;
                if (event.starts_with("< ") && event.find(received) != std::string::npos) return false;
            }
            return false;
        }
    };
    Server.On("UIDL").Slowly(std::chrono::milliseconds(300));
    for (const bool cacheFilled : {false, true}) {
        SCOPED_TRACE(cacheFilled ? "blocks in the cache" : "empty cache");
        const std::string newest = "TOP " + std::to_string(Server.AddMessage(MessageText(9))) + " 0";
        TWire wire;
        Pop.SetIntercept(&wire);
        const auto rows = ListInNewSession();
        Pop.SetIntercept(nullptr);
        EXPECT_EQ(rows.size(), Server.Remaining().size());
        EXPECT_EQ(wire.SentBefore(newest, " msg-1\r\n"), !cacheFilled);
        EXPECT_EQ(TopCommands().size(), cacheFilled ? 7u : 6u) << "the second listing asks only for the new message";
    }
}

TEST_F(MailboxListing, WithoutUidlOrWithoutCacheEveryHeaderComesFromTheServer)
{
    Server.On("CAPA").Reply("+OK\nTOP\nPIPELINING\n.");  // no UIDL: nothing is carried over
    (void)ListInNewSession();
    (void)ListInNewSession();
    EXPECT_EQ(Server.CountOf("UIDL"), 0);
    EXPECT_EQ(Server.CountOf("TOP"), 10);
    TLwHeaderCache cache(CachePath);
    EXPECT_FALSE(Cached(cache, "msg-1"));
}

TEST_F(MailboxListing, Utf8IsAskedForOnlyWhenOffered)
{
    Server.On("CAPA").Reply("+OK\nTOP\nUTF8\n.");
    Server.On("UTF8").Reply("+OK UTF8 enabled");
    Connect();
    EXPECT_TRUE(Pop.CapabilitiesKnown());
    Pop.Disconnect();
    ASSERT_TRUE(Server.WaitUntilIdle());
    EXPECT_EQ(Server.Commands(), (Lines{"CAPA", "UTF8", "USER alice", "PASS wonderland", "CAPA", "QUIT"}));
}

TEST_F(MailboxListing, ServerWithoutCapaStillListsWithUidlAndTop)
{
    Server.On("CAPA").Reply("-ERR unknown command");
    Connect();
    EXPECT_FALSE(Pop.CapabilitiesKnown());
    const auto rows = List();
    EXPECT_EQ(NumbersOf(rows), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(rows[0].Uid, "msg-1");
}

std::vector<std::string> SubjectsOf(const std::vector<TRow>& rows)
{
    std::vector<std::string> subjects;
    for (const auto& row : rows) subjects.push_back(row.Subject);
    return subjects;
}

// Ids that are positions, and an id given to another message after a deletion: the
// cache must never show one message's headers on another's row.
TEST(HeaderCacheTrust, PositionalIdsAndAReusedIdNeverShowAnotherMessagesHeaders)
{
    RegisterStandardCoders();
    struct TCase {
        const char* Name;
        std::vector<std::string> Uids;     // of the messages "Spam offer" and "Contract - keep"
        const char* NewUid;                // of the message that arrives after the first is deleted
        const char* UidlAfter;             // the UIDL reply after that ("": the server's own)
        std::vector<std::string> RowUids;  // what the rows of the second listing carry
    } cases[] = {
        {"positional ids", {"1", "2"}, "3", "+OK\n1 1\n2 2\n.", {"", ""}},
        {"a reused id", {"a", "b"}, "a", "", {"b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        server.AddMessage("From: s@example.org\r\nSubject: Spam offer\r\n\r\nbuy\r\n", c.Uids[0]);
        server.AddMessage("From: boss@example.org\r\nSubject: Contract - keep\r\n\r\nsign\r\n", c.Uids[1]);
        test::TempDir dir;
        const std::string cachePath = dir.File("headers.sqlite");
        auto list = [&] {
            TLwPOP3 pop;
            test::PointAt(pop, server);
            pop.Connect();
            TLwHeaderCache cache(cachePath);
            TLwMessage msg;
            TLwMailboxListing listing(pop, msg);
            listing.SetCache(&cache);
            std::vector<TRow> rows;
            listing.OnRow = [&rows](const TLwListedMessage& row, TLwMessage& m) {
                rows.push_back({row.Number, row.Uid, row.Size, row.HasHeaders, row.FromCache, m.Subject(), row.Index});
            };
            listing.Run();
            pop.Disconnect();
            EXPECT_TRUE(server.WaitUntilIdle());
            return rows;
        };
        (void)list();
        test::DeleteElsewhere(server, 1);
        // Another message comes with the id the deleted one had (or its position).
        server.AddMessage("From: friend@example.org\r\nSubject: Note, a little longer\r\n\r\nhi\r\n", c.NewUid);
        if (*c.UidlAfter != '\0') server.On("UIDL").Reply(c.UidlAfter);
        const auto second = list();
        EXPECT_EQ(SubjectsOf(second), (std::vector<std::string>{"Contract - keep", "Note, a little longer"}));
        std::vector<std::string> uids;
        for (const auto& row : second) {
            uids.push_back(row.Uid);
            EXPECT_FALSE(row.FromCache);
        }
        EXPECT_EQ(uids, c.RowUids);
        // The account keeps no header cache from now on.
        TLwHeaderCache cache(cachePath);
        EXPECT_TRUE(cache.Off());
        const int topsBefore = server.CountOf("TOP");
        (void)list();
        EXPECT_EQ(server.CountOf("TOP") - topsBefore, 2);
    }
}

TEST(HeaderCacheTrust, ABlockStoredWithAnotherSizeIsAMissAndTurnsTheCacheOff)
{
    test::TempDir dir;
    const std::string path = dir.File("headers.sqlite");
    {
        TLwHeaderCache cache(path);
        cache.Store("x", 62, "Subject: Spam offer\n");
        cache.Store("y", 80, "Subject: other\n");
        EXPECT_EQ(cache.Find("x", 62), std::optional<std::string>("Subject: Spam offer\n"));
        EXPECT_FALSE(cache.Find("x", 70).has_value());
        EXPECT_TRUE(cache.Off());
        EXPECT_FALSE(cache.Find("y", 80).has_value()) << "no block is trusted any more";
        cache.SetFact("pipelining", "broken");
    }
    TLwHeaderCache again(path);
    EXPECT_TRUE(again.Off());
    EXPECT_FALSE(again.Find("y", 80).has_value());
    again.Store("z", 1, "Subject: z\n");
    EXPECT_FALSE(again.Find("z", 1).has_value());
    EXPECT_EQ(again.Fact("pipelining"), "broken");
}

TEST_F(MailboxListing, TheListingStopsWhenItsSessionEndsEvenWithEveryRowInTheCache)
{
    (void)ListInNewSession();
    Connect();
    TLwHeaderCache cache(CachePath);
    std::vector<int> numbers;
    TLwMailboxListing listing(Pop, Msg);
    listing.SetCache(&cache);
    listing.OnRow = [&](const TLwListedMessage& row, TLwMessage&) {
        EXPECT_TRUE(row.FromCache);
        numbers.push_back(row.Number);
        if (numbers.size() == 2) Pop.DropConnection();  // Escape, Disconnect or a drop
    };
    EXPECT_THROW(listing.Run(), ELwNotConnected);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
}

TEST_F(MailboxListing, ATooLongListOrUidlLineEndsTheConnectionAtOnce)
{
    for (const char* command : {"LIST", "UIDL"}) {
        SCOPED_TRACE(command);
        TPop3TestServer server;
        server.AddMessage(MessageText(1));
        server.On(command).Reply("+OK\n1 " + std::string(20000, 'x') + "\n.");
        TLwPOP3 pop;
        test::PointAt(pop, server);
        pop.Connect();
        int disconnected = 0;
        pop.OnDisconnected = [&disconnected](TLwComponent*) { ++disconnected; };
        TLwMailboxListing listing(pop, Msg);
        EXPECT_THROW(listing.Run(), ELwReadLnMaxLineLengthExceeded);
        EXPECT_FALSE(pop.Connected());
        EXPECT_EQ(disconnected, 1);
        ASSERT_TRUE(server.WaitUntilIdle());
        EXPECT_EQ(server.CountOf("QUIT"), 0) << "nothing marked may be removed";
    }
}

TEST(HeaderCache, FileNameIsAHashThatNeverCarriesOutsideText)
{
    const std::string path = TLwHeaderCache::FilePathFor("/c", "../../etc/passwd", 110, "a/b\nc");
    EXPECT_EQ(path.rfind("/c/headers-", 0), 0u) << path;
    EXPECT_EQ(path.size(), std::string("/c/headers-").size() + 32 + std::string(".sqlite").size());
    EXPECT_NE(TLwHeaderCache::FilePathFor("/c", "h", 110, "u"), TLwHeaderCache::FilePathFor("/c", "h", 995, "u"));
    EXPECT_NE(TLwHeaderCache::FilePathFor("/c", "h", 1, "10u"), TLwHeaderCache::FilePathFor("/c", "h", 11, "0u"));
}

TEST(HeaderCache, ClearAllRemovesEveryCacheFileAndNothingElse)
{
    test::TempDir dir;
    {
        TLwHeaderCache one(TLwHeaderCache::FilePathFor(dir.Path(), "a", 110, "u"));
        one.Store("x", 10, "Subject: y\n");
    }
    test::WriteFileText(dir.File("other.txt"), "keep");
    EXPECT_TRUE(TLwHeaderCache::ClearAll(dir.Path()));
    TLwHeaderCache again(TLwHeaderCache::FilePathFor(dir.Path(), "a", 110, "u"));
    EXPECT_FALSE(again.Find("x", 10).has_value());
    EXPECT_EQ(test::ReadFileText(dir.File("other.txt")), "keep");
}

// Blocks are written on the cache's own thread: every one is there for the next
// call and for the next run, however many come, with commits between them.
TEST(HeaderCache, BlocksHandedToTheWritingThreadAreAllKept)
{
    test::TempDir dir;
    const std::string path = TLwHeaderCache::FilePathFor(dir.Path(), "a", 110, "u");
    constexpr int kBlocks = 5000;  // several times what may wait for the thread
    const auto block = [](int i) { return "Subject: " + std::to_string(i) + "\n"; };
    {
        TLwHeaderCache cache(path);
        for (int i = 0; i < kBlocks; ++i) {
            cache.Store("id-" + std::to_string(i), i, block(i));
            if (i % 1500 == 0) cache.CommitLater();
        }
        EXPECT_EQ(cache.Find("id-4999", 4999), std::optional<std::string>(block(4999)));
    }
    TLwHeaderCache again(path);
    int kept = 0;
    EXPECT_TRUE(again.Retain([&kept](std::string_view, std::int64_t) { return ++kept > 0; }));
    EXPECT_EQ(kept, kBlocks);
    EXPECT_EQ(again.Find("id-0", 0), std::optional<std::string>(block(0)));
}

// A write that fails on the cache's thread (another program holds the file) reaches
// the cache at its next call: it is off for this run, the file is left alone.
TEST(HeaderCache, AFailedWriteOnTheWritingThreadTurnsTheCacheOffForThisRun)
{
    test::TempDir dir;
    const std::string path = TLwHeaderCache::FilePathFor(dir.Path(), "a", 110, "u");
    {
        TLwHeaderCache first(path);
        first.SetFact("kept", "yes");
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> notes;
    {
        TLwHeaderCache cache(path, [&notes](const std::string& note) { notes.push_back(note); });
        cache.Store("x", 1, "Subject: x\n");
        EXPECT_FALSE(cache.Usable());
        EXPECT_FALSE(cache.Find("x", 1).has_value());
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("in use elsewhere"), std::string::npos) << notes[0];
    TLwHeaderCache after(path);
    EXPECT_EQ(after.Fact("kept"), "yes") << "the file of another program's moment is not removed";
}

// A listing that finds every header in the cache must not write the file (each
// write is a journal and syncs to disk, on the window's thread).
TEST(HeaderCache, ReadingAFilledCacheLeavesTheFileUnwritten)
{
    test::TempDir dir;
    const std::string path = TLwHeaderCache::FilePathFor(dir.Path(), "a", 110, "u");
    {
        TLwHeaderCache filled(path);
        filled.Store("x", 10, "Subject: y\n");
    }
    // An old time stamp: any write, however soon, would change it.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    {
        TLwHeaderCache again(path);
        EXPECT_EQ(again.Find("x", 10), std::optional<std::string>("Subject: y\n"));
        again.Retain({"x"});
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, old[1].tv_sec);
}

TEST(HeaderCache, AFolderThatIsNotPrivateGetsNoCache)
{
    test::TempDir dir;
    struct TCase {
        const char* Name;
        std::string Folder;
        void (*Prepare)(const std::string& folder);
    } cases[] = {
        {"a parent anyone can change", dir.File("open") + "/letterwell",
         [](const std::string& folder) {
             ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
             ::chmod(folder.substr(0, folder.rfind('/')).c_str(), 0777);
         }},
        {"a symbolic link", dir.File("link"),
         [](const std::string& folder) { ASSERT_EQ(::symlink("/tmp", folder.c_str()), 0); }},
        {"another user's folder", dir.File("theirs"),
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) == "another user's folder" && ::geteuid() != 0) continue;  // needs root to set up
        c.Prepare(c.Folder);
        std::vector<std::string> notes;
        TLwHeaderCache cache(TLwHeaderCache::FilePathFor(c.Folder, "h", 110, "u"),
                             [&notes](const std::string& text) { notes.push_back(text); });
        EXPECT_FALSE(cache.Usable());
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("not used"), std::string::npos) << notes[0];
    }
    // A folder of our own that others could read is made private.
    const std::string loose = dir.File("loose");
    ::mkdir(loose.c_str(), 0755);
    TLwHeaderCache cache(TLwHeaderCache::FilePathFor(loose, "h", 110, "u"));
    EXPECT_TRUE(cache.Usable());
    struct stat info {};
    ASSERT_EQ(::stat(loose.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(HeaderCache, WithoutHomeOrXdgFolderThereIsNoCacheFolder)
{
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const std::string savedXdg = xdg != nullptr ? xdg : "";
    ::unsetenv("HOME");
    ::setenv("XDG_CACHE_HOME", "relative/path", 1);
    const std::string folder = TLwHeaderCache::DefaultFolder();
    if (home != nullptr) ::setenv("HOME", savedHome.c_str(), 1);
    if (xdg != nullptr) {
        ::setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_EQ(folder, "");
    EXPECT_EQ(TLwHeaderCache::FilePathFor(folder, "h", 110, "u"), "");
    EXPECT_FALSE(TLwHeaderCache("").Usable());
}

TEST(HeaderCache, UnusableFolderTurnsTheCacheOffWithoutFailing)
{
    TLwHeaderCache cache("/proc/letterwell-no-such/headers.sqlite");
    EXPECT_FALSE(cache.Usable());
    EXPECT_FALSE(cache.Find("a", 1).has_value());
    EXPECT_NO_THROW(cache.Store("a", 1, "b"));
}

}  // namespace
}  // namespace lw
