// The mailbox listing: every message on the server by its header block alone,
// in as few round trips as the server allows. Used by the main window and by the
// command-line companion, so both list alike.
//
// On a logged-in session: LIST (every number and size in one reply) and UIDL when
// the server offers it, both in one round trip when the server pipelines, then
// TOP n 0 for every message whose header block the header cache does not hold,
// pipelined when the server allows it. When the cache holds no block at all (a first
// listing), every TOP goes out as soon as LIST has been read, behind UIDL. The numbers
// walked are those of the LIST reply, so messages marked deleted earlier in the
// session are left out and none after them is lost.
//
// Rows are handed to OnRow one at a time, in server order, as they complete. Once
// the session has ended under a row handler (a Disconnect from a window event, a
// drop), no further row goes out, even from the cache: Run raises ELwNotConnected.
// UIDL ids that are only the message numbers are not used (rows carry none, the
// account's cache is turned off).
// A server that claims PIPELINING but drops commands sent together (the pipelined
// LIST/UIDL or TOP run times out after a reply: ELwPipeliningFailed, the connection is
// closed) gets the listing once more from the start, on a fresh connection, one command
// at a time (OnRestart says so first); every row of it is numbered in the new session,
// and the header blocks fetched before the time-out now come from the cache. The
// account's cache keeps the fact (RememberPipelining), so later sessions do not pipeline.
// A refused TOP leaves that message out (OnRefused), unless the server sends no
// header block for any message (no TOP in CAPA, or every TOP refused): then every
// message gets a row without headers (HasHeaders false), with its size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// What the sender and subject of a row without headers say.
inline constexpr const char* NoHeadersSender = "(no headers from the server)";
inline constexpr const char* NoHeadersSubject = "The server sends no headers without downloading the message";

class TLwPOP3;
class TLwMessage;
class TLwHeaderCache;
struct TLwMailboxIndex;

// One row of the listing.
struct TLwListedMessage {
    int Number = 0;           // the message number of this session (TOP, RETR, DELE)
    std::string Uid;          // its UIDL id; empty when the server gives none
    std::int64_t Size = -1;   // octets, from the LIST reply
    bool HasHeaders = true;   // false: the server sends no header block without the message
    bool FromCache = false;   // the header block came from the header cache
    std::string HeaderError;  // not empty: the block was read, but a field could not be parsed
    int Index = 0;            // 1-based position of this row's message in the LIST reply
    int Total = 0;            // messages in the LIST reply
};

class TLwMailboxListing {
public:
    // pop: a logged-in session; msg: the message object each row's header block is
    // read into (reset before each). Both borrowed for the listing's run.
    TLwMailboxListing(TLwPOP3& pop, TLwMessage& msg) : FPop(pop), FMessage(msg) {}

    // The header cache to use (borrowed); none: every header comes from the server.
    // Without UIDL from the server the cache is not used.
    void SetCache(TLwHeaderCache* cache) noexcept { FCache = cache; }

    // After LIST: how many messages and their total size in octets.
    std::function<void(int count, std::int64_t size)> OnStart;
    // One row; msg holds its header block (empty when HasHeaders is false).
    std::function<void(const TLwListedMessage& row, TLwMessage& msg)> OnRow;
    // The server refused the header block of this message: no row.
    std::function<void(int number)> OnRefused;
    // Notes for the debug log (the cache's use and its failures).
    std::function<void(const std::string& text)> OnNote;
    // The listing starts over on a fresh connection (see above): the rows handed out so
    // far belong to the session that ended; each comes again, numbered in the new one.
    std::function<void()> OnRestart;

    // Runs the listing; returns the number of messages in the LIST reply. The
    // session's exceptions (a refused LIST, a broken connection) go on.
    int Run();

private:
    int RunOnce();
    // Announces the listing (OnStart) and gives each listed message's UIDL id by its
    // place in LIST ("" for none); index's ids are used up.
    [[nodiscard]] std::vector<std::string> StartRows(TLwMailboxIndex& index);

    TLwPOP3& FPop;
    TLwMessage& FMessage;
    TLwHeaderCache* FCache = nullptr;
};

// A server that claims PIPELINING and drops commands sent together, as the account's
// cache remembers it (none: nothing is remembered). Before Connect: turns pipelining off
// for an account known for it. After Connect or a listing: keeps what pop learnt.
void ApplyKnownPipelining(TLwPOP3& pop, TLwHeaderCache* cache);
void RememberPipelining(const TLwPOP3& pop, TLwHeaderCache* cache);

// The header block of a message object as the cache keeps it: its raw header lines joined with LF.
[[nodiscard]] std::string HeaderBlockText(const TLwMessage& msg);
// Fills msg (reset first) from such a text and applies its header fields.
void LoadHeaderBlockText(TLwMessage& msg, std::string_view text);

}  // namespace lw
