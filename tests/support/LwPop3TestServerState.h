// Internals of the POP3 test server, shared by its two source files; tests use
// LwPop3TestServer.h only.
#pragma once

#include "support/LwFd.h"
#include "support/LwPop3TestServer.h"

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <sstream>
#include <thread>
#include <utility>

namespace lw::test {

namespace pop3 {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTerminator = ".\r\n";

inline std::string Upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The words of a command line, split at runs of spaces.
inline std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A message kept in the form it goes on the wire.
struct TStoredMessage {
    TPop3MailboxEntry Entry;
    std::string Wire;  // CR LF line ends, dot-stuffed, ends with CR LF; no terminator

    // The header block with its empty line, then `bodyLines` lines of the body.
    [[nodiscard]] std::string_view Top(int bodyLines) const
    {
        std::string_view wire = Wire;
        std::size_t pos = 0;
        while (pos < wire.size() && wire.substr(pos, 2) != kCrLf) pos = wire.find('\n', pos) + 1;
        if (pos >= wire.size()) return wire;  // no empty line: all of it is header
        pos += kCrLf.size();
        for (int i = 0; i < bodyLines && pos < wire.size(); ++i) pos = wire.find('\n', pos) + 1;
        return wire.substr(0, pos);
    }
};
using TMessagePtr = std::shared_ptr<const TStoredMessage>;

[[nodiscard]] TStoredMessage MakeStoredMessage(std::string_view text);
[[nodiscard]] bool IsValidUid(std::string_view uid);

}  // namespace pop3

struct TPop3TestServer::TState {
    std::string User;
    std::string Password;

    mutable std::mutex Lock;  // guards everything down to OpenSessions
    mutable std::condition_variable IdleChanged;
    std::vector<pop3::TMessagePtr> Mailbox;
    std::vector<TPop3MailboxEntry> RemovedEntries;
    int NextNumber = 1;
    std::list<TPop3Rule> Rules;  // a list: rules hand out references to themselves
    TPop3Pacing Pacing;
    std::chrono::microseconds Latency{0};
    std::vector<std::string> HiddenCapabilities;  // upper case
    bool DropsTogether = false;                   // see DropCommandsSentTogether
    std::vector<std::string> DropTogetherVerbs;   // upper case; empty: every command
    std::vector<std::string> CommandLog;
    std::function<void(const TPop3MailboxEntry&)> RemovedHandler;
    std::function<void(const std::string&)> CommandHandler;
    int ConnectionCount = 0;
    int OpenSessions = 0;
    unsigned StampCounter = 0;

    TFd Listener;
    TFd WakeRead;  // readable once Stop() was called: every poll of every thread watches it
    TFd WakeWrite;
    std::uint16_t Port = 0;
    std::atomic<bool> Stopped{false};

    struct TSessionThread {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    std::thread Acceptor;
    std::list<TSessionThread> Sessions;  // touched by the acceptor only, and by Stop() after it ended

    // The script of the rule that answers `commandLine` (nullptr: the greeting); uses it up.
    TPop3Script ScriptFor(const std::string* commandLine)
    {
        std::lock_guard guard(Lock);
        for (auto rule = Rules.rbegin(); rule != Rules.rend(); ++rule) {
            const bool matches = commandLine ? rule->Matches(*commandLine) : rule->FGreeting && rule->FUsesLeft != 0;
            if (!matches) continue;
            if (rule->FUsesLeft > 0) --rule->FUsesLeft;
            return rule->FScript;
        }
        return {};
    }

    int Add(std::string_view text, std::string uid, std::string sourceFile)
    {
        auto message = std::make_shared<pop3::TStoredMessage>(pop3::MakeStoredMessage(text));
        message->Entry.SourceFile = std::move(sourceFile);
        std::lock_guard guard(Lock);
        message->Entry.Number = NextNumber++;
        message->Entry.Uid = pop3::IsValidUid(uid) ? std::move(uid) : "msg-" + std::to_string(message->Entry.Number);
        Mailbox.push_back(std::move(message));
        return Mailbox.back()->Entry.Number;
    }

    void AcceptLoop();
    void ServeWithLatency(TFd client, std::chrono::microseconds latency);
    void ReapFinishedSessions();
};

namespace pop3 {

// The capabilities of the CAPA answer, in order, before any are hidden.
inline constexpr std::array<std::string_view, 6> kCapabilities{"USER",       "TOP",        "UIDL",
                                                               "PIPELINING", "RESP-CODES", "AUTH-RESP-CODE"};
// Those a test may hide.
inline constexpr std::array<std::string_view, 3> kHideableCapabilities{"PIPELINING", "TOP", "UIDL"};

// Serves one accepted connection until it ends or the server stops.
void ServeConnection(TPop3TestServer::TState& state, TFd socket);

}  // namespace pop3

}  // namespace lw::test
