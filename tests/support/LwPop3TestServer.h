// A scriptable POP3 server (RFC 1939, CAPA of RFC 2449) for tests and the demo.
//
// It listens on 127.0.0.1 (a port chosen by the system unless one is given), serves every
// connection on a thread of its own and stops cleanly in Stop() or the destructor, also with
// a client connected or a slow reply under way. It is test code: it needs neither Qt nor
// GoogleTest, so the demo tool links it too.
//
//   TPop3TestServer server;                       // user "alice", password "wonderland"
//   server.AddMessage("Subject: hi\n\nbody\n");   // message 1
//   server.On("TOP 2").Reply("-ERR no such message");
//   server.On("RETR 1").InChunksOf(7).Slowly(20ms);
//   ... the client talks to 127.0.0.1:server.Port() ...
//   server.WaitUntilIdle();                       // every connection has ended
//   EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER alice", ...}));
//
// Mailbox: messages are numbered 1 and up in the order they were added; a session sees the
// messages present when it logged in, numbered 1..n. DELE only marks; QUIT in the transaction
// state removes the marked messages (UPDATE); a connection that ends any other way removes
// nothing. Sizes are octets as served: line ends as CR LF, no dot-stuffing, no terminator.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lw::test {

// One message of the mailbox as the test sees it.
struct TPop3MailboxEntry {
    int Number = 0;          // 1-based, in the order of adding; stays with the message
    std::string Uid;         // what UIDL answers
    std::size_t Size = 0;    // octets as served (CR LF line ends, not dot-stuffed)
    std::string SourceFile;  // the file it was loaded from; empty when added from a string
};

// How a reply leaves the server: in chunks of ChunkSize octets (0: as much as the socket
// takes), each chunk after a pause of Delay.
struct TPop3Pacing {
    std::size_t ChunkSize = 0;
    std::chrono::milliseconds Delay{0};
};

// What a rule does to the command it matches. Filled through TPop3Rule; the server copies it.
struct TPop3Script {
    enum class TClose { Never, BeforeReply, AfterReply, ResetBeforeReply };
    bool Replaces = false;         // Reply/ReplyRaw given: send Replacement instead
    std::string Replacement;       // exact octets
    TClose Close = TClose::Never;  // drop the connection at this command
    std::size_t CloseAfterBytes = 0;
    bool CutsReply = false;     // send only CloseAfterBytes octets of the reply, then drop
    bool NeverAnswers = false;  // no answer to this nor any later command; hold the line
    bool HasPacing = false;
    TPop3Pacing Pacing;
};

// A scripted answer. Made by TPop3TestServer::On / OnGreeting; every call returns the rule so
// that a test reads like the dialogue: server.On("PASS").Reply("-ERR [AUTH] go away").
class TPop3Rule {
public:
    // Send `lines` instead of the server's reply: every line end becomes CR LF and a final
    // CR LF is added when missing ("+OK\nline\n." is a multi-line reply). No dot-stuffing.
    // When the text starts with "+OK" the command still runs as it would (a right PASS logs in,
    // DELE marks), only its answer is replaced; otherwise the command takes no effect.
    TPop3Rule& Reply(std::string_view lines);
    // Send exactly these octets (bare LF, lone CR, no line end at all...); same "+OK" rule.
    TPop3Rule& ReplyRaw(std::string_view octets);
    // Drop the connection instead of answering; the command takes no effect.
    TPop3Rule& CloseBeforeReply();
    // Reset the connection (RST, as a crashed server or a middle box does) instead of
    // answering; the command takes no effect.
    TPop3Rule& ResetBeforeReply();
    // Answer, then drop the connection (a dropped session removes nothing).
    TPop3Rule& CloseAfterReply();
    // Send the first `octets` octets of the reply, then drop the connection.
    TPop3Rule& CloseAfterBytes(std::size_t octets);
    // Never answer this command nor any later one; keep reading and recording lines until the
    // client closes or the server stops.
    TPop3Rule& NeverAnswer();
    // Send the reply in chunks of `octets` octets.
    TPop3Rule& InChunksOf(std::size_t octets);
    // Wait `delay` before every chunk (before the whole reply when it is not chunked).
    TPop3Rule& Slowly(std::chrono::milliseconds delay);
    // Apply to the next matching command only, then fall back to the normal answer.
    TPop3Rule& Once();

    TPop3Rule(std::mutex& lock, std::string pattern);

private:
    friend class TPop3TestServer;
    [[nodiscard]] bool Matches(std::string_view commandLine) const;

    std::mutex& FLock;       // the server's lock: sessions read rules while tests write them
    bool FGreeting = false;  // matches the greeting rather than a command
    std::string FVerb;       // upper case
    std::vector<std::string> FArguments;
    int FUsesLeft = -1;  // -1: unlimited
    TPop3Script FScript;
};

class TPop3TestServer {
public:
    static constexpr std::size_t kMaxCommandLine = 4096;  // longer lines: "-ERR", then drop

    // Starts listening at once. `port` 0 lets the system choose (see Port()).
    explicit TPop3TestServer(std::string user = "alice", std::string password = "wonderland", std::uint16_t port = 0);
    ~TPop3TestServer();
    TPop3TestServer(const TPop3TestServer&) = delete;
    TPop3TestServer& operator=(const TPop3TestServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const noexcept;
    [[nodiscard]] const std::string& User() const noexcept;
    [[nodiscard]] const std::string& Password() const noexcept;
    // Closes every connection and joins every thread; idempotent.
    void Stop();

    // Adds a message (line ends LF or CR LF; a lone CR is content) and returns its number.
    // `uid` defaults to "msg-<number>"; a UIDL answer must be 1 to 70 printable characters.
    int AddMessage(std::string_view text, std::string uid = {});
    // Adds every regular file of `folder` whose name does not begin with ".", sorted by name;
    // the file name is the UID when it is a valid one. Raises std::runtime_error on failure.
    void LoadFolder(const std::string& folder);

    // Script a command: `pattern` is a command name, optionally followed by arguments that must
    // begin the command's arguments ("TOP 2" matches "TOP 2 0", not "TOP 20 0"); the command
    // name ignores case. When several rules match, the one added last wins.
    TPop3Rule& On(std::string_view pattern);
    TPop3Rule& OnGreeting();
    // Pacing of every reply that no rule paces.
    void SetPacing(TPop3Pacing pacing);
    // A distant link: every octet the server receives and sends travels `oneWay` late in each
    // direction, so a round trip costs twice that and commands sent without waiting overlap in
    // flight. 0 (the default) serves directly. Applies to connections accepted afterwards.
    void SetLatency(std::chrono::microseconds oneWay);
    // Leaves capabilities out of the CAPA answer: any of "PIPELINING", "TOP" and "UIDL" (case
    // ignored; an empty list hides none). A hidden TOP or UIDL is also refused with
    // "-ERR Unknown command", as by a server without it; with PIPELINING hidden, commands sent
    // without waiting are still answered in order, as most servers do. Applies to connections
    // that start afterwards. Raises std::invalid_argument for any other name.
    void HideCapabilities(const std::vector<std::string>& names);

    // A server that claims PIPELINING and is wrong: after a command named in `verbs` (every
    // command when empty), whatever arrived with it in the same read is dropped unanswered
    // and unrecorded, as by a server that reads one command per read. Applies to
    // connections that start afterwards.
    void DropCommandsSentTogether(const std::vector<std::string>& verbs = {});

    [[nodiscard]] std::vector<TPop3MailboxEntry> Remaining() const;
    [[nodiscard]] std::vector<TPop3MailboxEntry> Removed() const;
    // Every command line received, in order, over all connections, without its line end
    // (PASS with its password as sent: this record exists only inside the test).
    [[nodiscard]] std::vector<std::string> Commands() const;
    // How many of them match `pattern` (as in On(): "TOP" counts every TOP, "TOP 2" those for 2).
    [[nodiscard]] int CountOf(std::string_view pattern) const;
    [[nodiscard]] int Connections() const;
    // Waits until no connection is open. False when `timeout` passed first.
    [[nodiscard]] bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Called (on a session thread, outside the lock) for every message that a QUIT removed.
    void OnRemoved(std::function<void(const TPop3MailboxEntry&)> handler);
    // Called (on a session thread, outside the lock) for every command line received, as recorded
    // in Commands().
    void OnCommand(std::function<void(const std::string&)> handler);

    struct TState;  // shared with the session threads

private:
    std::unique_ptr<TState> FState;
};

}  // namespace lw::test
