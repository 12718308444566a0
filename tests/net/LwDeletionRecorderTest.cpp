// What is kept of messages about to be deleted: header blocks from the cache or TOP,
// full copies by RETR under the limit only, and nothing left behind when a command fails.
#include "net/LwDeletionRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "net/LwDeletedRecord.h"
#include "net/LwHeaderCache.h"
#include "net/LwPOP3.h"
#include "rtl/LwException.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

// Each test gets its own server holding three messages, numbered 1 to 3 in the order they are
// added here. The tests index by that order: candidates[0] is uid-small, [1] is uid-large and [2]
// is uid-cached, so a new message belongs at the end.
class DeletionRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardCoders();
        Server.AddMessage("From: a@example.org\nSubject: small\n\nshort body\n", "uid-small");
        // The body alone is 4000 bytes, which puts this message over the copy limit of 1000 used
        // below, while the other two stay far under it.
        Server.AddMessage("From: b@example.org\nSubject: large\n\n" + std::string(4000, 'x') + "\n", "uid-large");
        Server.AddMessage("From: c@example.org\nSubject: cached\n\nbody\n", "uid-cached");
        Pop.SetHost("127.0.0.1");
        Pop.SetPort(Server.Port());
        Pop.SetUsername(Server.User());
        Pop.SetPassword(Server.Password());
        Pop.SetReadTimeout(5000);
    }
    void TearDown() override { Pop.DropConnection(); }

    // Takes numbers, ids and sizes from the server's own list, so a cache block stored with a
    // candidate's size counts as belonging to that message.
    std::vector<TLwDeletionCandidate> AllCandidates() const
    {
        std::vector<TLwDeletionCandidate> all;
        for (const auto& entry : Server.Remaining())
            all.push_back({entry.Number, entry.Uid, static_cast<std::int64_t>(entry.Size)});
        return all;
    }

    // Members are destroyed in reverse order: the client goes before the server it talks to, and
    // the folder goes last.
    test::TempDir Dir;
    test::TPop3TestServer Server;
    TLwPOP3 Pop;
};

TEST_F(DeletionRecorder, HeaderBlocksComeFromTheCacheOrTopAndCopiesOnlyUnderTheLimit)
{
    const std::vector<TLwDeletionCandidate> candidates = AllCandidates();
    TLwHeaderCache cache(Dir.File("cache/headers.sqlite"));
    // Stored under the exact size of message 3. A block with another size would not be used, as
    // the next test shows.
    cache.Store("uid-cached", candidates[2].Size, "From: c@example.org\nSubject: cached\n");
    cache.Commit();
    TLwDeletedRecord record(Dir.File("data/deleted.sqlite"));
    const TLwCopyPolicy copies{.KeepCopies = true, .CopyLimit = 1000};
    Pop.Connect();
    std::vector<std::size_t> progress;
    const std::vector<std::int64_t> ids =
        KeepBeforeDeleting(Pop, record, candidates, &cache, copies,
                           [&progress](std::size_t done, std::size_t) { progress.push_back(done); });

    ASSERT_EQ(ids.size(), 3u);
    // An id of 0 stands for a candidate of which nothing was kept, as in the last test.
    for (const std::int64_t id : ids) EXPECT_NE(id, 0);
    EXPECT_EQ(Server.CountOf("RETR 1"), 1);  // under the limit: copied
    EXPECT_EQ(Server.CountOf("RETR 2"), 0);  // over it: the header block only
    EXPECT_EQ(Server.CountOf("TOP 2 0"), 1);
    EXPECT_EQ(Server.CountOf("RETR 3"), 1);  // copied as well: a copy needs the server even when cached
    // The full copy already contains the header block, so a copied message costs no TOP.
    EXPECT_EQ(Server.CountOf("TOP 1"), 0);
    // Three candidates give two reports, the same number as the RETR commands above.
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(record.Entries().empty());  // pending until QUIT is confirmed

    // Confirming the ids turns the pending rows into entries. Before this call Entries() was
    // empty.
    ASSERT_TRUE(record.Confirm(ids, 1'800'000'000));
    const std::vector<TLwDeletedEntry> entries = record.Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const TLwDeletedEntry& entry : entries) {
        SCOPED_TRACE(entry.Uid);
        EXPECT_NE(entry.HeaderBlock.find("Subject: "), std::string::npos);
        EXPECT_EQ(entry.HasCopy, entry.Uid != "uid-large");
    }
    const auto small = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.Uid == "uid-small"; });
    // The message was added with bare LF line ends. The copy has CR LF, as lines travel in POP3,
    // and lacks the dot line that ends the reply.
    EXPECT_EQ(record.Copy(small->Id), "From: a@example.org\r\nSubject: small\r\n\r\nshort body\r\n");
}

TEST_F(DeletionRecorder, WithoutCopiesACachedBlockSavesTheRoundTripAndAStaleOneIsNotTrusted)
{
    const std::vector<TLwDeletionCandidate> candidates = AllCandidates();
    // With three messages, one usable block leaves 2 TOP commands. A block whose size is off by
    // one is passed over, which leaves all 3.
    const struct {
        const char* name;
        const char* uid;
        std::int64_t sizeDelta;
        int tops;  // TOP commands sent
    } rows[] = {{"a block stored with the size LIST gives", "uid-cached", 0, 2},
                {"a block stored with another size: another message's", "uid-small", 1, 3}};
    int run = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder for each row keeps the block and the record of the first run out of the second.
        const std::string folder = Dir.File("run" + std::to_string(++run));
        TLwHeaderCache cache(folder + "/headers.sqlite");
        const auto& cached = std::string(row.uid) == "uid-cached" ? candidates[2] : candidates[0];
        // No message on the server contains this text, so finding it in an entry proves that the
        // block came from the cache.
        cache.Store(row.uid, cached.Size + row.sizeDelta, "Subject: from the cache\n");
        cache.Commit();
        TLwDeletedRecord record(folder + "/deleted.sqlite");
        // The server counts over its whole life and serves both rows, so only the difference
        // belongs to this run.
        const int topsBefore = Server.CountOf("TOP");
        Pop.Connect();
        const std::vector<std::int64_t> ids = KeepBeforeDeleting(Pop, record, candidates, &cache, {});
        Pop.DropConnection();
        ASSERT_TRUE(record.Confirm(ids, 1'800'000'000));
        EXPECT_EQ(Server.CountOf("TOP") - topsBefore, row.tops);
        EXPECT_EQ(Server.CountOf("RETR"), 0);
        int fromCache = 0;
        for (const TLwDeletedEntry& entry : record.Entries()) {
            EXPECT_FALSE(entry.HasCopy);
            if (entry.HeaderBlock.find("from the cache") != std::string::npos) ++fromCache;
        }
        EXPECT_EQ(fromCache, row.sizeDelta == 0 ? 1 : 0);
    }
}

TEST_F(DeletionRecorder, AFailedFetchLeavesNothingPendingAndAnUnusableRecordFetchesNothing)
{
    // Message 1 is small and is copied by RETR first. Message 2 is over the limit and has no cache
    // to draw on, so it needs the TOP that fails here.
    Server.On("TOP 2").CloseBeforeReply();
    TLwDeletedRecord record(Dir.File("data/deleted.sqlite"));
    Pop.Connect();
    const TLwCopyPolicy copies{.KeepCopies = true, .CopyLimit = 1000};
    EXPECT_THROW((void)KeepBeforeDeleting(Pop, record, AllCandidates(), nullptr, copies), ELwException);
    // The copy of message 1 was kept as pending before the failure: it is gone again.
    EXPECT_FALSE(record.Copy(1).has_value());

    TLwDeletedRecord none("");
    TLwPOP3 other;
    // The result still has one id for each candidate, so positions keep matching when nothing is
    // kept.
    const std::vector<std::int64_t> ids = KeepBeforeDeleting(other, none, AllCandidates(), nullptr, copies);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 0, 0}));  // not even connected: nothing was asked
}

}  // namespace
}  // namespace lw
