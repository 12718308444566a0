// The POP3 client (RFC 1939): log-in (USER/PASS or APOP), message count and
// sizes, unique ids, header-only and whole fetches into a TLwMessage, deletion,
// QUIT. It sends STAT, LIST, LIST n, UIDL, UIDL n, TOP n 0, RETR n, DELE n,
// RSET, NOOP, USER, PASS, APOP and QUIT; CAPA before the log-in and again after
// it (RFC 2449), UTF8 before the log-in when the server lists it (RFC 6856), and
// with the security STARTTLS also STLS (RFC 2595).
//
// Round trips: when CAPA lists PIPELINING, commands whose replies are read in
// order go out without waiting for each other (SendPipelined): a sliding window
// in which a new command leaves as replies come in, bounded by the command
// octets still unanswered, so neither side's socket buffers can fill up. The
// log-in (UTF8, USER, PASS, CAPA), LIST with UIDL, and the TOP commands of a
// listing use it. Without PIPELINING every command waits for the reply before.
//
// Message numbers are the server's numbers of this session: 1 and up, stable
// until QUIT (deletions take effect only then). Sizes are octets as the server
// counts them (CR LF line ends). One operation at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "auth/LwSASL.h"
#include "message/LwMessageClient.h"
#include "rtl/LwException.h"

namespace lw {

class TLwMessage;

// The log-in stopped before anything secret was sent: the account's log-in method is
// not offered, or would send a password the account must not send.
class ELwAuthChoiceError : public ELwException {
public:
    using ELwException::ELwException;
};

// A pipelined run timed out after the server had answered some of its commands: it
// claims PIPELINING but drops commands that arrive together. The connection has been
// closed (a late reply would be taken for the next one), and the session now sends one
// command at a time (PipeliningAllowed is false).
class ELwPipeliningFailed : public ELwReadTimeout {
public:
    using ELwReadTimeout::ELwReadTimeout;
};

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

// One command of a pipelined run: its line (without CR LF) and whether a "+OK"
// reply to it goes on with lines up to a "." line (LIST, UIDL, TOP, RETR, CAPA).
struct TLwPipelinedCommand {
    std::string Line;
    bool MultiLine = false;
    // What the traffic log shows instead of Line when it carries a credential; empty: Line.
    std::string Shown = {};
};
// Reads the whole reply to commands[index]: the status line and, after a
// multi-line "+OK", every line through the "." line. Called once per command,
// in order. When it raises, the reply must have been read whole, or the
// connection be closed.
using TLwPipelinedReplyReader = std::function<void(std::size_t index)>;

// What DELE of several messages did: the messages the server marked, in order, and
// the first refusal (which stopped the sending).
struct TLwDeleteResult {
    std::vector<int> Marked;
    int RefusedNumber = 0;    // 0: none refused
    std::string RefusedText;  // the server's reply to it
};

// What LIST and UIDL say about the mailbox.
struct TLwMailboxIndex {
    std::vector<TLwListEntry> Messages;  // LIST: every message not marked deleted, in server order
    std::vector<TLwUidEntry> Uids;       // UIDL: every unique id given
    bool UidsKnown = false;              // UIDL was asked and answered "+OK"
};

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
    // Most command octets (CR LF counted) of a pipelined run that wait for their
    // replies when the transport cannot say more (PipelineBytes). 32 KB stay far
    // below the socket buffers of either side (a server that waits for us to read
    // its replies still has room for every command we sent, so a write never waits
    // for it), and are about 2,400 TOP commands. Over a socket the window is the
    // room of our own send buffer (asked for at 1 MB; 208 KB under Linux's usual
    // limit, ~16,000 TOP commands): what we sent always fits there, whatever the
    // server reads, and at a 50 ms round trip 2,400 commands would cap a listing
    // at about 48,000 header blocks a second.
    // The number of commands is not bounded by default.
    static constexpr int DefaultPipelineWindow = std::numeric_limits<int>::max();
    static constexpr std::size_t DefaultPipelineBytes = 32768;

    TLwPOP3();

    // APOP is the mechanism amAPOP; setting it False goes back to USER/PASS.
    [[nodiscard]] bool APOP() const noexcept { return FAuthMechanism == TLwAuthMechanism::amAPOP; }
    void SetAPOP(bool value) noexcept
    {
        FAuthMechanism = value ? TLwAuthMechanism::amAPOP : TLwAuthMechanism::amUserPass;
    }
    // How Connect logs in (default USER/PASS). With a SASL mechanism or Automatic the
    // server's CAPA is read first; a named mechanism it does not offer stops the log-in
    // before any credential is sent.
    [[nodiscard]] TLwAuthMechanism AuthMechanism() const noexcept { return FAuthMechanism; }
    void SetAuthMechanism(TLwAuthMechanism value) noexcept { FAuthMechanism = value; }
    // The weakest mechanism Connect may use (default: any). An account that once logged
    // in with a mechanism that hides the password sets this, so that a server (or
    // someone in between) that stops offering it gets no password in clear.
    [[nodiscard]] TLwAuthStrength MinimumAuthStrength() const noexcept { return FMinimumAuthStrength; }
    void SetMinimumAuthStrength(TLwAuthStrength value) noexcept { FMinimumAuthStrength = value; }
    // The mechanism the last successful log-in used.
    [[nodiscard]] TLwAuthMechanism UsedAuthMechanism() const noexcept { return FUsedAuthMechanism; }
    // Gives the OAuth 2.0 access token for XOAUTH2 and OAUTHBEARER: refresh false for
    // the current one, true for a new one after the server refused it (asked once).
    // Raises when there is none. Without it, Password is sent as the token.
    std::function<std::string(bool refresh)> OnAccessToken;
    [[nodiscard]] const std::string& Username() const noexcept { return FUsername; }
    void SetUsername(std::string value) { FUsername = std::move(value); }
    [[nodiscard]] const std::string& Password() const noexcept { return FPassword; }
    void SetPassword(std::string value) { FPassword = std::move(value); }

    // TCP connect (TLS from the first byte with the security secTLS), greeting,
    // with secSTARTTLS the switch to TLS (see StartTLS), log-in. A pipelined log-in
    // that ELwPipeliningFailed ends is tried once more on a fresh connection, one
    // command at a time (nothing of the session is numbered yet). A user name (or, without APOP, a password)
    // holding CR, LF or NUL is refused with ELwException before anything is sent.
    // After any failure the connection is closed. A Disconnect meanwhile (from a
    // window event) cancels it without QUIT.
    void Connect(int timeout = TimeoutDefault) override;
    // The capabilities (CAPA lines) the server listed after the log-in (before it when
    // the server answers CAPA only then); empty when it does not answer CAPA.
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
    // RSET: the server unmarks every message marked with DELE in this session. A
    // "-ERR" reply raises ELwProtocolReplyError (then the marks may still stand).
    void Reset();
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
    // TOP n lines: the header block and the first lines of the body into msg (the
    // caller resets it first), for a preview of a large message. A body cut off by the
    // end of the reply (a part header or an attachment left open) is kept as far as it
    // came, without an error; msg keeps no copy "as received" (it is not the whole
    // message). False when the server refused.
    bool FetchMessageStart(int number, int lines, TLwMessage& msg);
    // DELE n: marks message n deleted; removed by the server at QUIT.
    bool DeleteMessage(int number);
    // DELE for every number, in order, through SendPipelined: a bulk delete costs a
    // few round trips, not one per message. The first refusal stops the sending; the
    // replies of DELEs already under way are still read, and each "+OK" among them
    // counts (the server has marked that message). progress(answered, total) runs
    // after each reply.
    TLwDeleteResult DeleteMessages(const std::vector<int>& numbers,
                                   const std::function<void(std::size_t, std::size_t)>& progress = {});
    // LIST: every message number not marked deleted, with its size, in the server's
    // order. A "-ERR" raises ELwProtocolReplyError; a line without a number is skipped.
    [[nodiscard]] std::vector<TLwListEntry> ListMessages();
    // UIDL: every message's unique id. False (and nothing read) when the server refuses.
    bool UniqueIds(std::vector<TLwUidEntry>& entries);
    // LIST and, with askUids, UIDL, pipelined when the server allows it: one round
    // trip for both. A refused LIST raises ELwProtocolReplyError; a refused UIDL
    // leaves UidsKnown false.
    [[nodiscard]] TLwMailboxIndex ListMessagesAndIds(bool askUids);
    // LIST, UIDL as ListMessagesAndIds does, and TOP n 0 of every listed message, in
    // one pipelined run: the TOP commands go out as soon as the LIST reply has been
    // read, while the UIDL reply is still on its way. indexed gets LIST and UIDL before
    // the first header reply is read; each header reply then goes to handler as in
    // FetchHeaders, in the order of LIST.
    void ListMessagesAndFetchHeaders(bool askUids, TLwMessage& msg,
                                     const std::function<void(TLwMailboxIndex&)>& indexed,
                                     const TLwHeaderHandler& handler);
    // UIDL n: the unique id of message n; empty when the server refuses.
    [[nodiscard]] std::string UniqueId(int number);
    // TOP n 0 for every number through SendPipelined. For each number, in order, msg
    // is reset, filled with the header block, and handler is called.
    void FetchHeaders(const std::vector<int>& numbers, TLwMessage& msg, const TLwHeaderHandler& handler);
    // Sends every command and has readReply read each reply, in order: pipelined when
    // CAPA lists PIPELINING (a new command goes out as replies come in, while at most
    // PipelineWindow commands and PipelineBytes octets wait for their replies), else
    // one command at a time. A broken connection or a late reply (ELwReadTimeout,
    // which drops the connection) ends it with that exception; nothing is retried.
    // A late reply after a reply of the same pipelined run raises ELwPipeliningFailed
    // instead, and PipeliningAllowed turns false.
    // When anything else ends it early (readReply raises), the replies still under
    // way are read and dropped, so the session stays in step, and the commands not
    // yet sent are never sent.
    // keepSending, when given, is asked before each further command goes out: once it
    // says false, no more are sent, but the replies of those sent are still read.
    // readReply may append commands; they go out after the others, as the window allows.
    void SendPipelined(std::vector<TLwPipelinedCommand>& commands, const TLwPipelinedReplyReader& readReply,
                       const std::function<bool()>& keepSending = {});
    // Whether commands go out together when CAPA lists PIPELINING (default true). Off
    // once a pipelined run failed (ELwPipeliningFailed), and for an account known to
    // drop pipelined commands.
    [[nodiscard]] bool PipeliningAllowed() const noexcept { return FPipeliningAllowed; }
    void SetPipeliningAllowed(bool value) noexcept { FPipeliningAllowed = value; }
    // Whether commands go out together now: allowed and listed by CAPA.
    [[nodiscard]] bool Pipelines() const;
    // PipelineBytes, or when 0 the transport's send room (at least DefaultPipelineBytes).
    [[nodiscard]] std::size_t PipelineByteLimit() const;
    [[nodiscard]] int PipelineWindow() const noexcept { return FPipelineWindow; }
    void SetPipelineWindow(int value) noexcept { FPipelineWindow = value < 1 ? 1 : value; }
    // The most octets of commands waiting for replies; 0 (the default) lets the
    // transport's send room decide, at least DefaultPipelineBytes. At least one
    // command is always under way, however long.
    [[nodiscard]] std::size_t PipelineBytes() const noexcept { return FPipelineBytes; }
    void SetPipelineBytes(std::size_t value) noexcept { FPipelineBytes = value; }

    // The program's version, "major.minor.patch".
    [[nodiscard]] static std::string VersionText();

private:
    // LIST, and UIDL with askUids; ReadIndexReply reads the reply to the i-th of them into index.
    [[nodiscard]] static std::vector<TLwPipelinedCommand> IndexCommands(bool askUids);
    // TOP n 0 for each of numbers, appended to commands.
    static void AppendTopCommands(std::vector<TLwPipelinedCommand>& commands, const std::vector<int>& numbers);
    void ReadIndexReply(std::size_t i, TLwMailboxIndex& index);
    // UTF8 when offered, the credentials (USER and PASS, or APOP) and CAPA again,
    // pipelined when the server allows it. The first refusal raises.
    void LogIn(const std::string& greeting);
    void ConnectOnce(int timeout);
    // USER and PASS (or APOP) pipelined with UTF8 before and CAPA after, as the server allows.
    void LogInPipelined(const std::string& greeting, TLwAuthMechanism mechanism);
    void LogInUserPass();
    // The mechanisms to try, in order (never empty: raises when nothing may be tried).
    [[nodiscard]] std::vector<TLwAuthMechanism> SaslTries(const std::string& greeting) const;
    // Tries the mechanisms in turn; see AuthMechanism.
    void LogInSasl(const std::vector<TLwAuthMechanism>& tries);
    // One AUTH exchange; a "-ERR" raises ELwProtocolReplyError.
    void Authenticate(TLwAuthMechanism mechanism, const std::string& secret);
    [[nodiscard]] std::string AccessToken(bool refresh);
    [[nodiscard]] TLwAuthOffer AuthOffer(const std::string& greeting) const;
    // STLS when offered, the TLS handshake, CAPA again (what was listed before the
    // handshake is not trusted). A server that does not offer STLS gets no
    // credential: ELwTLSError, and Connect closes the connection.
    void StartTLS();
    // CAPA: forgets what was known, then ReadCapabilityReply.
    void ReadCapabilities();
    // Reads a CAPA reply: a "+OK" list replaces the capabilities; a refusal keeps them.
    void ReadCapabilityReply();
    // Reads the lines of a LIST or UIDL listing through its "." line.
    template <class TLineHandler>
    void ForEachListingLine(TLineHandler&& handle);
    void ReadListLines(std::vector<TLwListEntry>& entries);
    void ReadUidLines(std::vector<TLwUidEntry>& entries);
    // One line of a LIST or UIDL listing; a line over MaxLineLength ends the connection
    // (the session would be out of step) before its error goes on.
    [[nodiscard]] std::string_view ReadListingLine();
    // Reads the reply of one TOP and its header block; calls handler.
    void ReadHeaderReply(int number, TLwMessage& msg, const TLwHeaderHandler& handler);
    // Reads and drops the replies of commands[from, to), still under way; drops the
    // connection when that fails.
    void DrainReplies(const std::vector<TLwPipelinedCommand>& commands, std::size_t from, std::size_t to) noexcept;
    void DropAfterFailure() noexcept;

    TStringList FCapabilities;
    bool FCapabilitiesKnown = false;
    bool FQuitWritten = false;
    bool FPipeliningAllowed = true;
    int FPipelineWindow = DefaultPipelineWindow;
    TLwAuthMechanism FAuthMechanism = TLwAuthMechanism::amUserPass;
    TLwAuthMechanism FUsedAuthMechanism = TLwAuthMechanism::amUserPass;
    TLwAuthStrength FMinimumAuthStrength = TLwAuthStrength::asClearText;
    std::size_t FPipelineBytes = 0;
    std::string FUsername;
    std::string FPassword;
};

}  // namespace lw
