// Plays arbitrary bytes as a POP3 server (a scripted server that answers by
// command, fuzz/support/LwScriptedServer.h) to one of two clients, by the bits
// of the first byte:
//   bit 0: log in with APOP instead of USER/PASS;
//   bit 1: the mailbox listing (LIST, UIDL, pipelined TOP, the header cache)
//          instead of a session that makes every call once;
//   bit 2: no pipelining even when CAPA offers it;
//   bit 3: the listing uses a header cache whose file holds the "#CACHE"
//          section of the script (damaged files included).
// Every failure must be one of the reported errors; attachment files and the
// cache file are removed after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"
#include "support/LwFuzzScratch.h"
#include "support/LwScriptedServer.h"

namespace {

using namespace lw;
using fuzz::TLwScriptedServer;

constexpr std::uint8_t kApop = 1;
constexpr std::uint8_t kListing = 2;
constexpr std::uint8_t kNoPipelining = 4;
constexpr std::uint8_t kCache = 8;
constexpr std::size_t kMaxFetched = 8;  // a huge LIST reply must not make a run slow

void RemoveAttachmentFiles(TLwMessage& msg)
{
    for (int i = 0; i < msg.Parts().Count(); ++i)
        if (auto* a = dynamic_cast<TLwAttachment*>(&msg.Parts()[i])) ::unlink(a->StoredPath().c_str());
}

void ReadFields(TLwMessage& msg)
{
    (void)msg.From().Text();
    (void)msg.Subject();
    (void)msg.Date();
}

// Runs one call; a refusal or an unparsable field ends only that call, as in the program.
template <typename Call>
void Step(Call&& call)
{
    try {
        call();
    } catch (const ELwProtocolReplyError&) {
    } catch (const ELwEmailParseError&) {
    } catch (const EConvertError&) {
    }
}

void RunSession(TLwPOP3& pop)
{
    TLwMessage msg;
    Step([&] { (void)pop.MessageCount(); });
    Step([&] { (void)pop.MailboxSize(); });
    std::vector<int> numbers;
    Step([&] {
        for (const TLwListEntry& entry : pop.ListMessages())
            if (numbers.size() < kMaxFetched) numbers.push_back(entry.Number);
    });
    Step([&] {
        std::vector<TLwUidEntry> uids;
        (void)pop.UniqueIds(uids);
    });
    Step([&] { (void)pop.UniqueId(1); });
    Step([&] { pop.FetchHeaders(numbers, msg, [&](int, TLwHeaderResult, const std::string&) { ReadFields(msg); }); });
    msg.ResetMessage();
    Step([&] {
        if (pop.FetchHeader(1, msg)) ReadFields(msg);
    });
    Step([&] { (void)pop.MessageSize(1); });
    msg.ResetMessage();
    Step([&] {
        try {
            if (pop.FetchMessage(1, msg)) ReadFields(msg);
        } catch (...) {
            RemoveAttachmentFiles(msg);
            throw;
        }
        RemoveAttachmentFiles(msg);
    });
    Step([&] { pop.Noop(); });
    Step([&] { (void)pop.DeleteMessage(1); });
    Step([&] { pop.Quit(); });
}

// The header cache file, emptied after each run.
const std::string& CacheFile()
{
    static const std::string path = fuzz::FuzzScratch().File("headers.sqlite");
    return path;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

void RemoveCacheFiles()
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((CacheFile() + suffix).c_str());
}

void RunListing(TLwPOP3& pop, const TLwScriptedServer& server, bool withCache)
{
    std::unique_ptr<TLwHeaderCache> cache;
    if (withCache) {
        const auto& file = server.Section("#CACHE");
        WriteFile(CacheFile(), file.empty() ? std::string() : file.front());
        cache = std::make_unique<TLwHeaderCache>(CacheFile());
    }
    TLwMessage msg;
    TLwMailboxListing listing(pop, msg);
    listing.SetCache(cache.get());
    listing.OnRow = [](const TLwListedMessage& row, TLwMessage& m) {
        if (row.HasHeaders) ReadFields(m);
    };
    Step([&] { (void)listing.Run(); });
    cache.reset();
    RemoveCacheFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RegisterStandardCoders();
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    TLwScriptedServer server(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    TLwPOP3 pop;
    pop.SetIOHandler(&server);
    pop.SetAPOP((mode & kApop) != 0);
    if ((mode & kNoPipelining) != 0) pop.SetPipelineWindow(1);
    pop.SetUsername("alice");
    pop.SetPassword("wonderland");
    try {
        pop.Connect();
        if ((mode & kListing) != 0)
            RunListing(pop, server, (mode & kCache) != 0);
        else
            RunSession(pop);
    } catch (const ELwException&) {
    } catch (const EConvertError&) {
    }
    try {
        pop.DropConnection();
    } catch (const ELwException&) {
    }
    return 0;
}
