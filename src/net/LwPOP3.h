// The POP3 client (RFC 1939): log-in (USER/PASS or APOP), message count and
// sizes, unique ids, header-only and whole fetches into a TLwMessage, deletion,
// QUIT. It sends STAT, LIST, LIST n, UIDL, UIDL n, TOP n 0, RETR n, DELE n,
// NOOP, USER, PASS, APOP and QUIT; CAPA after the log-in (RFC 2449), UTF8 when
// the server lists it (RFC 6856), and with the security STARTTLS also CAPA and
// STLS before it (RFC 2595); never RSET.
//
// Header blocks of many messages can be fetched pipelined (FetchHeaders): the
// TOP commands go out in batches while at most PipelineWindow of them wait for
// their replies, so neither side's socket buffers can fill up; the replies are
// read in order. Only when CAPA lists PIPELINING; else one command at a time.
//
// Message numbers are the server's numbers of this session: 1 and up, stable
// until QUIT (deletions take effect only then). Sizes are octets as the server
// counts them (CR LF line ends). One operation at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "message/LwMessageClient.h"

namespace lw {

class TLwMessage;

// One line of the LIST reply: a message number of this session and its size in octets.
struct TLwListEntry {
    int Number = 0;
    std::int64_t Size = -1;
};

// One line of the UIDL reply: a message number of this session and its unique id.
struct TLwUidEntry {
    int Number = 0;
    std::string Uid;
};

// Whether a UIDL reply's ids are only the message numbers ("1" for 1, "2" for 2...),
// as some small servers give them: such ids name positions, and after a deletion
// they name other messages. False for an empty reply.
[[nodiscard]] bool UidsArePositional(const std::vector<TLwUidEntry>& entries);

// What FetchHeaders did for one message.
enum class TLwHeaderResult {
    hrRead,        // the header block is in the message object
    hrUnparsable,  // the block was read whole, but a field could not be parsed (error text given)
    hrRefused,     // the server answered "-ERR": the message has no header block
};
using TLwHeaderHandler = std::function<void(int number, TLwHeaderResult result, const std::string& error)>;

// The MD5 digest (RFC 1321) of stamp followed by password, as 32 lower-case hex digits.
[[nodiscard]] std::string ApopDigest(std::string_view stamp, std::string_view password);
// The APOP time stamp of a greeting text: from its first "<" up to and including
// the first ">" after it; empty when there is none.
[[nodiscard]] std::string ApopTimeStamp(std::string_view greeting);
// Whether a refused log-in reply text says that the user name or password is wrong:
// one of the classic texts ("Invalid userid/password", "login incorrect", "too few
// arguments") or the response code "[AUTH]" of RFC 3206.
[[nodiscard]] bool IsLoginFailureText(std::string_view replyText);
// The response code (RFC 2449) that begins a refusal's text, between its brackets and
// in upper case ("IN-USE", "SYS/TEMP"), or "" when there is none.
[[nodiscard]] std::string POP3ResponseCode(std::string_view replyText);
// What a refusal's response code means, in plain words for the user, for the codes
// IN-USE, LOGIN-DELAY, SYS/TEMP and SYS/PERM (RFC 2449, RFC 3206); "" for any other.
[[nodiscard]] std::string ResponseCodeExplanation(std::string_view replyText);

class TLwPOP3 : public TLwMessageClient {
public:
    static constexpr int ReplyOk = 1;   // "+OK"
    static constexpr int ReplyErr = 2;  // "-ERR"
    static constexpr int DefaultPort = 110;
    // Most TOP commands that wait for their replies during a pipelined FetchHeaders.
    // A thousand commands are about 13 KB, far below the socket buffers on either
    // side, and at a 50 ms round trip let 2,000 header blocks come in a few round
    // trips (200 took about 13).
    static constexpr int DefaultPipelineWindow = 1000;

    TLwPOP3();

    [[nodiscard]] bool APOP() const noexcept { return FAPOP; }
    void SetAPOP(bool value) noexcept { FAPOP = value; }
    [[nodiscard]] const std::string& Username() const noexcept { return FUsername; }
    void SetUsername(std::string value) { FUsername = std::move(value); }
    [[nodiscard]] const std::string& Password() const noexcept { return FPassword; }
    void SetPassword(std::string value) { FPassword = std::move(value); }

    // TCP connect (TLS from the first byte with the security secTLS), greeting,
    // with secSTARTTLS the switch to TLS (see StartTLS), log-in. A user name (or, without APOP, a password)
    // holding CR, LF or NUL is refused with ELwException before anything is sent.
    // After any failure the connection is closed. A Disconnect meanwhile (from a
    // window event) cancels it without QUIT.
    void Connect(int timeout = TimeoutDefault) override;
    // The capabilities (CAPA lines) the server listed after the log-in; empty when
    // it does not answer CAPA.
    [[nodiscard]] const TStringList& Capabilities() const noexcept { return FCapabilities; }
    // Whether the server answered CAPA at all (without it, nothing is known).
    [[nodiscard]] bool CapabilitiesKnown() const noexcept { return FCapabilitiesKnown; }
    // Whether CAPA listed the capability (its first word, any letter case).
    [[nodiscard]] bool HasCapability(std::string_view name) const;
    // Sends QUIT (its reply is not read) when connected and logged in, then closes
    // in every case; while Connect runs it only cancels it.
    void Disconnect() override;
    // Sends QUIT, reads its reply and closes: for callers that must know that the
    // server removed the messages marked with DELE. A "-ERR" reply raises
    // ELwProtocolReplyError after the connection is closed. timeout (ms, > 0) is
    // the wait for the reply instead of ReadTimeout (ELwReadTimeout when it runs out).
    // Once QUIT has been written (QuitWritten), a failure means "not confirmed":
    // the server may well have removed the marked messages.
    void Quit(int timeout = TimeoutDefault);
    // Whether the last Quit wrote its QUIT before it ended.
    [[nodiscard]] bool QuitWritten() const noexcept { return FQuitWritten; }
    // How long (ms) to wait for the reply to QUIT when marks messages are marked: a
    // server removes them before it answers, which takes longer the more there are.
    // base: the wait without marks; at most QuitLongestTimeoutMs unless base is longer.
    [[nodiscard]] static int QuitReplyTimeout(std::size_t marks, int base = QuitBaseTimeoutMs);
    static constexpr int QuitBaseTimeoutMs = 5000;
    static constexpr int QuitTimeoutPerMarkMs = 20;
    static constexpr int QuitLongestTimeoutMs = 60000;
    // NOOP: keeps an idle session from being ended by the server (RFC 1939 allows
    // an autologout after 10 minutes). A "-ERR" reply raises ELwProtocolReplyError.
    void Noop();
    // Closes the connection without QUIT, so the server keeps every message marked
    // with DELE in this session.
    void DropConnection() { TLwMessageClient::Disconnect(); }
    // Classifies "+OK" (ReplyOk) and "-ERR" (ReplyErr), case-insensitively; any
    // other status line raises ELwException "Unrecognized POP3 Response Header:".
    int ReadReply(const std::vector<int>& allowedCodes) override;
    // A read that times out (ELwReadTimeout) ends the connection without QUIT: a reply
    // still under way would be taken for the answer to the next command.
    int FillInputBuffer(bool raiseIfDisconnected = true, int timeout = TimeoutDefault,
                        bool raiseOnTimeout = true) override;

    // STAT: the number of messages.
    [[nodiscard]] int MessageCount();
    // LIST: the sum of all sizes in octets, or -1 on any failure (nothing raised).
    [[nodiscard]] std::int64_t MailboxSize();
    // LIST n: the size of message n in octets, or -1 when the reply holds no number.
    [[nodiscard]] std::int64_t MessageSize(int number);
    // TOP n 0: appends the header block to msg (the caller resets it first).
    // False when the server refused; nothing more is read then.
    bool FetchHeader(int number, TLwMessage& msg);
    // RETR n: reads the whole message into msg (the caller resets it first).
    bool FetchMessage(int number, TLwMessage& msg);
    // DELE n: marks message n deleted; removed by the server at QUIT.
    bool DeleteMessage(int number);
    // LIST: every message number not marked deleted, with its size, in the server's
    // order. A "-ERR" raises ELwProtocolReplyError; a line without a number is skipped.
    [[nodiscard]] std::vector<TLwListEntry> ListMessages();
    // UIDL: every message's unique id. False (and nothing read) when the server refuses.
    bool UniqueIds(std::vector<TLwUidEntry>& entries);
    // UIDL n: the unique id of message n; empty when the server refuses.
    [[nodiscard]] std::string UniqueId(int number);
    // TOP n 0 for every number, pipelined when CAPA lists PIPELINING (at most
    // PipelineWindow commands outstanding), else one at a time. For each number, in
    // order, msg is reset, filled with the header block, and handler is called. A
    // broken connection ends it with the connection's exception; nothing is retried.
    // When anything else ends it early (the handler raises), the replies still under
    // way are read and dropped, so the session stays in step.
    void FetchHeaders(const std::vector<int>& numbers, TLwMessage& msg, const TLwHeaderHandler& handler);
    [[nodiscard]] int PipelineWindow() const noexcept { return FPipelineWindow; }
    void SetPipelineWindow(int value) noexcept { FPipelineWindow = value < 1 ? 1 : value; }

    // The program's version, "major.minor.patch".
    [[nodiscard]] static std::string VersionText();

private:
    void LogIn(const std::string& greeting);
    // CAPA, STLS when offered, the TLS handshake, CAPA again. A server that does not
    // offer STLS gets no credential: ELwTLSError, and Connect closes the connection.
    void StartTLS();
    void ReadCapabilities();
    // One line of a LIST or UIDL listing; a line over MaxLineLength ends the connection
    // (the session would be out of step) before its error goes on.
    [[nodiscard]] std::string_view ReadListingLine();
    // After the log-in: CAPA, then UTF8 when offered.
    void NegotiateCapabilities();
    // Reads the reply of one TOP and its header block; calls handler.
    void ReadHeaderReply(int number, TLwMessage& msg, const TLwHeaderHandler& handler);
    // Reads and drops the replies of count TOP commands still under way; drops the
    // connection when that fails.
    void DrainHeaderReplies(std::size_t count) noexcept;
    void DropAfterFailure() noexcept;

    TStringList FCapabilities;
    bool FCapabilitiesKnown = false;
    bool FQuitWritten = false;
    int FPipelineWindow = DefaultPipelineWindow;
    bool FAPOP = false;
    std::string FUsername;
    std::string FPassword;
};

}  // namespace lw
