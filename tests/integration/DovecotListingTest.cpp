// The mailbox listing against a real server (Dovecot): the pipelined first
// listing, and the second listing served from the header cache without any TOP;
// the companion's listing with and without the cache.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"
#include "support/LwDovecotServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Lists a mailbox of 60 messages twice and checks that the first run fetches each header from the
// server and the second fetches none. ListOnce builds a new client, cache object and listing each
// time, so the cache file in the test's own directory is all that links the two runs. A counter
// attached to the connection sees the outgoing commands and gives the number of TOPs. The last
// test repeats the comparison with the companion program and its cache options.
constexpr int kMessages = 60;

std::string Message(int i)
{
    // The number in sender and subject makes each header distinct. The 2000 body characters push
    // the total size well above the header's, so a size taken from the header alone would be
    // noticed.
    return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>\r\nSubject: Listing " +
           std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 08:30:00 +0000\r\n\r\n" + std::string(2000, 'x') + "\r\n";
}

// Counts the TOP commands the client sends.
class TTopCounter : public TLwIntercept {
public:
    int Tops = 0;
    void Connect(TLwTCPConnection&) override {}
    void Disconnect() override {}
    void Receive(std::string_view) override {}
    void Send(std::string& chunk) override
    {
        // With pipelining one chunk can carry several commands, so occurrences are counted and not
        // calls. A chunk with two TOP commands adds 2, because the search goes on one position
        // behind each hit.
        for (std::size_t at = chunk.find("TOP "); at != std::string::npos; at = chunk.find("TOP ", at + 1)) ++Tops;
    }
};

class DovecotListing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterStandardCoders();
        if (!TDovecotServer::Available()) return;
        Server = std::make_unique<TDovecotServer>();
        Server->AddUser("lister", "lister-secret");
        for (int i = 1; i <= kMessages; ++i) Server->Deliver("lister", Message(i));
        Server->Start();
    }
    static void TearDownTestSuite() { Server.reset(); }
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "dovecot is not installed";
    }

    // What one listing run produced. Rows and Subjects are filled together, so the same index
    // means the same message in both.
    struct TResult {
        std::vector<TLwListedMessage> Rows;
        std::vector<std::string> Subjects;
        int Tops = 0;
        bool Pipelining = false;
    };
    TResult ListOnce()
    {
        // Declared before pop and therefore destroyed after it, so the client never holds a
        // pointer to a dead counter.
        TTopCounter counter;
        TLwPOP3 pop;
        pop.SetIntercept(&counter);
        pop.SetHost(Server->Host());
        pop.SetPort(Server->Port());
        pop.SetUsername("lister");
        pop.SetPassword("lister-secret");
        pop.SetReadTimeout(10000);
        // 60 messages do not fit into a window of 16, so the client has to send more commands
        // while replies are still coming in.
        pop.SetPipelineWindow(16);  // several refills over the 60 messages
        pop.Connect();
        TResult result;
        result.Pipelining = pop.HasCapability("PIPELINING");
        TLwMessage msg;
        TLwHeaderCache cache(CachePath());
        TLwMailboxListing listing(pop, msg);
        // Attached before Run, so the first run can store the headers it fetches and the second
        // can find them.
        listing.SetCache(&cache);
        // Row and subject are taken in the same callback, which keeps the two lists in step.
        listing.OnRow = [&result](const TLwListedMessage& row, TLwMessage& m) {
            result.Rows.push_back(row);
            result.Subjects.push_back(m.Subject());
        };
        listing.Run();
        pop.Disconnect();
        pop.SetIntercept(nullptr);
        result.Tops = counter.Tops;
        return result;
    }
    std::string CachePath() const
    {
        // The path depends on directory, host, port and user. All four stay the same within a
        // test, so the second ListOnce opens the file that the first one left.
        return TLwHeaderCache::FilePathFor(FDir.Path(), Server->Host(), Server->Port(), "lister");
    }

    TempDir FDir;
    static std::unique_ptr<TDovecotServer> Server;
};

std::unique_ptr<TDovecotServer> DovecotListing::Server;

TEST_F(DovecotListing, PipelinedFirstListingThenCachedSecondListing)
{
    const TResult first = ListOnce();
    EXPECT_TRUE(first.Pipelining);
    ASSERT_EQ(first.Rows.size(), static_cast<std::size_t>(kMessages));
    // Exactly one TOP for each message: no header is asked for twice and none is left out.
    EXPECT_EQ(first.Tops, kMessages);
    // A set drops duplicates, so 60 distinct subjects show that no header was given to two rows
    // when the pipelined replies were matched up.
    EXPECT_EQ(std::set<std::string>(first.Subjects.begin(), first.Subjects.end()).size(),
              static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(first.Rows[i].Number, i + 1);
        EXPECT_FALSE(first.Rows[i].Uid.empty());
        EXPECT_FALSE(first.Rows[i].FromCache);
        // Each row holds its own message's header (the server's order is its own).
        EXPECT_EQ(first.Subjects[i].rfind("Listing ", 0), 0u) << first.Subjects[i];
        // The size must be that of the whole message, although only its header was fetched.
        EXPECT_GT(first.Rows[i].Size, 2000);
    }

    const TResult second = ListOnce();
    // No TOP at all in the second run, so each header had to come from the cache file.
    EXPECT_EQ(second.Tops, 0);
    ASSERT_EQ(second.Rows.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_TRUE(second.Rows[i].FromCache);
        // Cached rows must equal the fetched ones in id, subject and size, not merely be present.
        EXPECT_EQ(second.Rows[i].Uid, first.Rows[i].Uid);
        EXPECT_EQ(second.Subjects[i], first.Subjects[i]);
        EXPECT_EQ(second.Rows[i].Size, first.Rows[i].Size);
    }
}

TEST_F(DovecotListing, CompanionListsTheSameWithAndWithoutTheCache)
{
    // A cache directory of its own, apart from FDir, so that the companion starts without any
    // stored headers.
    TempDir cacheHome;
    auto cli = [&](std::vector<std::string> args) {
        for (const std::string& extra : {std::string("--host"), Server->Host(), std::string("--port"),
                                         std::to_string(Server->Port()), std::string("--user"), std::string("lister")})
            args.push_back(extra);
        return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args,
                          {"TZ=UTC", "LETTERWELL_PASSWORD=lister-secret", "XDG_CACHE_HOME=" + cacheHome.Path()});
    };
    const TProgramResult first = cli({"list", "--json"});
    ASSERT_EQ(first.ExitStatus, 0) << first.Err;
    EXPECT_NE(first.Out.find("\"subject\":\"Listing 60\""), std::string::npos);
    // The companion keeps its file in a letterwell directory below XDG_CACHE_HOME. Host, port and
    // user must be the ones passed to it, or this path would point to another file.
    const std::string cacheFile =
        TLwHeaderCache::FilePathFor(cacheHome.Path() + "/letterwell", Server->Host(), Server->Port(), "lister");
    EXPECT_FALSE(ReadFileText(cacheFile).empty()) << "the header cache was written";
    const TProgramResult second = cli({"list", "--json"});
    // The complete output is compared, so a header served from the cache must print exactly like a
    // fetched one.
    EXPECT_EQ(second.Out, first.Out);
    const TProgramResult uncached = cli({"list", "--json", "--no-cache"});
    EXPECT_EQ(uncached.Out, first.Out);
    // Both options are needed: --clear-cache removes the file, and --no-cache keeps this same
    // listing from writing it again.
    const TProgramResult cleared = cli({"list", "--clear-cache", "--no-cache"});
    ASSERT_EQ(cleared.ExitStatus, 0) << cleared.Err;
    EXPECT_TRUE(ReadFileText(cacheFile).empty()) << "--clear-cache removed it";
}

}  // namespace
}  // namespace lw::test
