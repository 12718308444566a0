// One connection of the POP3 test server: the RFC 1939 states and commands, the scripted
// answers, and the socket I/O that Stop() can interrupt at any wait.
#include "support/LwDelayLine.h"
#include "support/LwPop3TestServerState.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>

#include <openssl/evp.h>

namespace lw::test::pop3 {

namespace {

// One text for an unknown name, a wrong password and a wrong APOP digest, so the answer does not
// tell which of them failed.
constexpr std::string_view kLoginFailed = "-ERR [AUTH] Invalid userid/password";

bool StartsWithOk(std::string_view reply)
{
    // Only the first three octets count, so "+OK send PASS" passes; the length test comes first
    // because a scripted text may be shorter.
    return reply.size() >= 3 && Upper(reply.substr(0, 3)) == "+OK";
}

// Everything after the first space (PASS takes the rest of the line, spaces included).
std::string_view RestOfLine(std::string_view line)
{
    const auto space = line.find(' ');
    return space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
}

// A message number or line count: decimal digits only, at most nine of them.
std::optional<int> ParseCount(std::string_view text)
{
    // Nine digits reach 999999999 at most, which fits a 32-bit int, so the loop below needs no
    // overflow check.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Lower-case hex of the MD5 digest, 16 bytes giving 32 characters; Apop compares it with what the
// client sent.
std::string Md5Hex(std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("POP3 test server: MD5 is not available");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first: 0xA7 becomes 'a', then '7'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// What one reply sends: a head of its own and optional borrowed message text.
struct TReply {
    std::string Head;
    std::string_view Body;  // points into a stored message the session keeps alive
    // Empty for a one-line answer, kTerminator for a multi-line one; it is a view too, so its text
    // must outlive the reply.
    std::string_view Tail;
};

TReply Line(std::string text)
{
    return TReply{std::move(text) + std::string(kCrLf), {}, {}};
}

// The body is borrowed, not copied: whoever calls this must keep the text alive until Send has
// returned.
TReply MultiLine(std::string status, std::string_view body)
{
    return TReply{std::move(status) + std::string(kCrLf), body, kTerminator};
}

// Run greets the client, then reads, records and answers one line at a time until ReadLine or
// Answer ends the session. Execute works on the session's own fields; the mailbox, logs, handlers
// and pacing in FState are shared with other sessions and are touched under its Lock.
class TSession {
public:
    TSession(TPop3TestServer::TState& state, TFd socket) : FState(state), FSocket(std::move(socket)) {}

    void Run()
    {
        {
            // These settings are copied once, so a later change reaches only sessions that start
            // after it; pacing, in contrast, is read anew for replies without their own.
            std::lock_guard guard(FState.Lock);
            FHidden = FState.HiddenCapabilities;
            FDropsTogether = FState.DropsTogether;
            FDropTogetherVerbs = FState.DropTogetherVerbs;
        }
        // Needed before the greeting, which quotes the stamp that Apop later hashes.
        FStamp = MakeStamp();
        if (!Answer(nullptr)) return;
        for (;;) {
            std::string line;
            switch (ReadLine(line)) {
                case TRead::Line:
                    break;
                case TRead::TooLong:
                    // ReadLine has thrown the partial line away, so the start of the next command
                    // is unknown and the session has to end. The line is neither recorded nor
                    // looked up in the script.
                    Send(Line("-ERR Command line too long"), {}, std::nullopt);
                    return;
                case TRead::Closed:
                    return;
            }
            // Recorded before the answer goes out, so a client that holds the reply can rely on
            // the command being in CommandLog.
            Record(line);
            DropWhatCameWith(line);
            if (!Answer(&line)) return;
        }
    }

    ~TSession() { CloseSocket(); }

private:
    enum class TPhase { Authorization, Transaction };
    enum class TRead { Line, TooLong, Closed };

    // Answers the greeting (nullptr) or a command as scripted; false ends the session.
    bool Answer(const std::string* commandLine)
    {
        const TPop3Script script = FState.ScriptFor(commandLine);
        // Tested first, so a script that also sets Close or Replaces still holds the line.
        if (script.NeverAnswers) {
            HoldLine();
            return false;
        }
        // Neither close before the reply reaches Execute, so a QUIT scripted this way removes no
        // messages.
        if (script.Close == TPop3Script::TClose::BeforeReply) return false;
        if (script.Close == TPop3Script::TClose::ResetBeforeReply) {
            ResetSocket();
            return false;
        }

        TReply reply;
        if (!script.Replaces) {
            reply = commandLine ? Execute(*commandLine) : Greeting();
        } else {
            // A scripted "+OK" lets the command take effect; a scripted refusal does not.
            if (commandLine && StartsWithOk(script.Replacement)) Execute(*commandLine);
            // The replacement goes out as it stands; unlike Line, this path adds no CR LF.
            reply.Head = script.Replacement;
        }
        // The command has taken effect by now, and Record has run its handler, so a pacing change
        // made in that handler already applies to this reply.
        const TPop3Pacing pacing = script.HasPacing ? script.Pacing : CurrentPacing();
        // With CloseAfterBytes at 10, "+OK send PASS" leaves as "+OK send P". A cut reply ends the
        // session below even when it was shorter than the limit.
        const auto limit = script.CutsReply ? std::optional(script.CloseAfterBytes) : std::nullopt;
        if (!Send(reply, pacing, limit)) return false;
        return !script.CutsReply && !FQuit && script.Close != TPop3Script::TClose::AfterReply;
    }

    // ---- protocol -----------------------------------------------------------------------------

    TReply Greeting() { return Line("+OK Letterwell test POP3 server ready " + FStamp); }

    // Runs one command in the current state and returns the server's own answer.
    TReply Execute(const std::string& line)
    {
        const auto words = Words(line);
        const std::string verb = words.empty() ? std::string() : Upper(words.front());
        // For a blank line both iterators are end(), which gives no arguments instead of stepping
        // past an empty vector.
        const std::vector<std::string> args(words.empty() ? words.end() : words.begin() + 1, words.end());

        // Stands before the state check, so a hidden TOP or UIDL looks unknown before login as
        // well as after it. Hiding any other capability only changes the CAPA list.
        if ((verb == "TOP" || verb == "UIDL") && IsHidden(verb)) return Line("-ERR Unknown command");
        if (verb == "CAPA") return Capabilities();
        if (verb == "QUIT") return Quit();
        if (FPhase == TPhase::Authorization) {
            // USER and PASS take the raw rest of the line, since splitting into words would break
            // a password that contains spaces.
            if (verb == "USER") return User(RestOfLine(line));
            if (verb == "PASS") return Pass(RestOfLine(line));
            if (verb == "APOP") return Apop(args);
            return Line(IsKnown(verb) ? "-ERR Not logged in" : "-ERR Unknown command");
        }
        if (verb == "STAT") return Stat();
        if (verb == "LIST") return args.empty() ? List() : ListOne(args);
        if (verb == "UIDL") return args.empty() ? Uidl() : UidlOne(args);
        if (verb == "RETR") return Retr(args);
        if (verb == "TOP") return Top(args);
        if (verb == "DELE") return Dele(args);
        if (verb == "RSET") return Rset();
        if (verb == "NOOP") return Line("+OK");
        if (verb == "USER" || verb == "PASS" || verb == "APOP") return Line("-ERR Already logged in");
        return Line("-ERR Unknown command");
    }

    // Asked only before login, to tell a command that came too early from an unknown one. CAPA,
    // QUIT and the login commands are handled earlier and need no entry.
    static bool IsKnown(const std::string& verb)
    {
        static const std::array<std::string_view, 8> kTransaction{"STAT", "LIST", "UIDL", "RETR",
                                                                  "TOP",  "DELE", "RSET", "NOOP"};
        return std::find(kTransaction.begin(), kTransaction.end(), verb) != kTransaction.end();
    }

    [[nodiscard]] bool IsHidden(std::string_view capability) const
    {
        // The comparison is exact, so a hidden name must be spelled as in kCapabilities, and in
        // capitals to match a verb.
        return std::find(FHidden.begin(), FHidden.end(), capability) != FHidden.end();
    }

    [[nodiscard]] TReply Capabilities() const
    {
        std::string list;
        for (const auto capability : kCapabilities)
            if (!IsHidden(capability)) list.append(capability).append(kCrLf);
        // Added outside the loop, so FHidden cannot suppress this line.
        list += "IMPLEMENTATION Letterwell-test-server\r\n";
        return TReply{"+OK Capability list follows\r\n" + list, {}, kTerminator};
    }

    TReply User(std::string_view name)
    {
        if (name.empty()) return Line("-ERR too few arguments");
        // The name is not checked here: an unknown one gets the same answer and fails only at
        // PASS. A second USER replaces the first.
        FPendingUser = name;
        return Line("+OK send PASS");
    }

    TReply Pass(std::string_view password)
    {
        if (!FPendingUser) return Line("-ERR USER first");
        // Taken out before any check, so after a refused PASS the client has to send USER again.
        const std::string user = *std::exchange(FPendingUser, std::nullopt);
        // An empty password counts as a missing argument unless the account's own password is
        // empty; then it goes on to the comparison.
        if (password.empty() && !FState.Password.empty()) return Line("-ERR too few arguments");
        if (user != FState.User || password != FState.Password) return Line(std::string(kLoginFailed));
        return LogIn();
    }

    TReply Apop(const std::vector<std::string>& args)
    {
        if (args.size() != 2) return Line("-ERR too few arguments");
        // The digest covers the stamp with its angle brackets, followed directly by the password.
        // Both sides go through Upper, so the client may send hex in either case.
        const bool digestMatches = Upper(args[1]) == Upper(Md5Hex(FStamp + FState.Password));
        if (args[0] != FState.User || !digestMatches) return Line(std::string(kLoginFailed));
        return LogIn();
    }

    TReply LogIn()
    {
        {
            std::lock_guard guard(FState.Lock);
            // The list is copied at login, so message numbers stay fixed for this session while
            // others change the mailbox.
            FMessages = FState.Mailbox;
        }
        // FDeleted runs parallel to FMessages; each index valid in one must be valid in the other.
        FDeleted.assign(FMessages.size(), false);
        FPhase = TPhase::Transaction;
        return Line("+OK maildrop has " + Summary());
    }

    TReply Stat() { return Line("+OK " + std::to_string(LiveCount()) + " " + std::to_string(LiveSize())); }

    TReply List()
    {
        std::string listing;
        // Numbers come from the position in the full list, so deletions leave gaps: with message 2
        // of 3 deleted, the listing shows 1 and 3.
        ForEachLive([&](std::size_t i) {
            listing += std::to_string(i + 1) + " " + std::to_string(FMessages[i]->Entry.Size) + "\r\n";
        });
        return TReply{"+OK " + Summary() + "\r\n" + listing, {}, kTerminator};
    }

    TReply ListOne(const std::vector<std::string>& args)
    {
        std::size_t index = 0;
        if (auto refusal = Find(args, 1, index)) return std::move(*refusal);
        // The number is echoed as the client typed it, so "LIST 02" is answered with "+OK 02" and
        // the size.
        return Line("+OK " + args[0] + " " + std::to_string(FMessages[index]->Entry.Size));
    }

    TReply Uidl()
    {
        std::string listing;
        ForEachLive([&](std::size_t i) { listing += std::to_string(i + 1) + " " + FMessages[i]->Entry.Uid + "\r\n"; });
        return TReply{"+OK\r\n" + listing, {}, kTerminator};
    }

    TReply UidlOne(const std::vector<std::string>& args)
    {
        std::size_t index = 0;
        if (auto refusal = Find(args, 1, index)) return std::move(*refusal);
        return Line("+OK " + args[0] + " " + FMessages[index]->Entry.Uid);
    }

    TReply Retr(const std::vector<std::string>& args)
    {
        std::size_t index = 0;
        if (auto refusal = Find(args, 1, index)) return std::move(*refusal);
        const auto& message = *FMessages[index];
        // The status line gives Entry.Size, the same figure as LIST, while the text sent is Wire,
        // borrowed from the message FMessages holds.
        return MultiLine("+OK " + std::to_string(message.Entry.Size) + " octets", message.Wire);
    }

    TReply Top(const std::vector<std::string>& args)
    {
        std::size_t index = 0;
        if (auto refusal = Find(args, 2, index)) return std::move(*refusal);
        // Find has checked the argument count and the message number, but not this second
        // argument. Zero is a valid line count, though not a valid message number.
        const auto lines = ParseCount(args[1]);
        if (!lines) return Line("-ERR Invalid line count");
        return MultiLine("+OK top of message follows", FMessages[index]->Top(*lines));
    }

    TReply Dele(const std::vector<std::string>& args)
    {
        std::size_t index = 0;
        if (auto refusal = Find(args, 1, index)) return std::move(*refusal);
        // Only a mark: the message vanishes from this session's listings at once, but leaves the
        // shared mailbox in Update, when the client sends QUIT. A connection that just breaks
        // deletes nothing.
        FDeleted[index] = true;
        return Line("+OK message " + args[0] + " deleted");
    }

    TReply Rset()
    {
        std::fill(FDeleted.begin(), FDeleted.end(), false);
        return Line("+OK maildrop has " + Summary());
    }

    TReply Quit()
    {
        // Answer sees this flag after sending the reply and ends the session.
        FQuit = true;
        if (FPhase == TPhase::Authorization) return Line("+OK Letterwell test POP3 server signing off");
        Update();
        // Update leaves FMessages and the marks alone, so this counts what remains of the
        // session's own view, not messages that arrived since login.
        const auto left = LiveCount();
        return Line("+OK Letterwell test POP3 server signing off (" +
                    (left == 0 ? std::string("maildrop empty") : std::to_string(left) + " messages left") + ")");
    }

    // Removes the messages marked by DELE from the shared mailbox.
    void Update()
    {
        // Entries and handler are gathered under the lock and used after it is released, so a slow
        // handler does not hold up other sessions.
        std::vector<TPop3MailboxEntry> removed;
        std::function<void(const TPop3MailboxEntry&)> handler;
        {
            std::lock_guard guard(FState.Lock);
            for (std::size_t i = 0; i < FMessages.size(); ++i) {
                if (!FDeleted[i]) continue;
                auto& box = FState.Mailbox;
                // Searched by the pointer taken at login, not by position, because other sessions
                // may have shifted the mailbox since.
                auto found = std::find(box.begin(), box.end(), FMessages[i]);
                if (found == box.end()) continue;  // another session removed it already
                box.erase(found);
                removed.push_back(FMessages[i]->Entry);
                FState.RemovedEntries.push_back(FMessages[i]->Entry);
            }
            handler = FState.RemovedHandler;
        }
        // The handler runs before the QUIT reply is sent, so the client gets its answer only after
        // the calls return.
        if (handler)
            for (const auto& entry : removed) handler(entry);
    }

    // Finds the message named by args[0], checking that exactly `count` arguments came.
    // Returns the refusal to send, or nothing with `index` set.
    std::optional<TReply> Find(const std::vector<std::string>& args, std::size_t count, std::size_t& index) const
    {
        if (args.size() != count) return Line("-ERR Syntax error");
        const auto number = ParseCount(args[0]);
        if (!number) return Line("-ERR Invalid message number");
        // "0" passes ParseCount and is refused here. With three messages, "3" gives index 2 and
        // "4" is refused.
        if (*number < 1 || static_cast<std::size_t>(*number) > FMessages.size()) return Line("-ERR No such message");
        index = static_cast<std::size_t>(*number - 1);
        if (FDeleted[index]) return Line("-ERR Message " + args[0] + " already deleted");
        return std::nullopt;
    }

    // Counts, sizes and listings all go through here, so they agree on which messages are deleted.
    template <typename F>
    void ForEachLive(F&& visit) const
    {
        for (std::size_t i = 0; i < FMessages.size(); ++i)
            if (!FDeleted[i]) visit(i);
    }

    [[nodiscard]] std::size_t LiveCount() const
    {
        std::size_t count = 0;
        ForEachLive([&](std::size_t) { ++count; });
        return count;
    }

    [[nodiscard]] std::size_t LiveSize() const
    {
        std::size_t size = 0;
        ForEachLive([&](std::size_t i) { size += FMessages[i]->Entry.Size; });
        return size;
    }

    [[nodiscard]] std::string Summary() const
    {
        // Messages of 120 and 300 octets give "2 messages (420 octets)"; once the first is marked,
        // "1 messages (300 octets)".
        return std::to_string(LiveCount()) + " messages (" + std::to_string(LiveSize()) + " octets)";
    }

    std::string MakeStamp()
    {
        unsigned counter = 0;
        {
            std::lock_guard guard(FState.Lock);
            // Raised under the lock, so two connections that start in the same second still get
            // different stamps.
            counter = ++FState.StampCounter;
        }
        return "<" + std::to_string(::getpid()) + "." + std::to_string(counter) + "." +
               std::to_string(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())) + "@localhost>";
    }

    void Record(const std::string& line)
    {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard guard(FState.Lock);
            FState.CommandLog.push_back(line);
            handler = FState.CommandHandler;
        }
        // Called without the lock and before the command is answered, so a handler that waits
        // delays the reply.
        if (handler) handler(line);
    }

    TPop3Pacing CurrentPacing() const
    {
        std::lock_guard guard(FState.Lock);
        return FState.Pacing;
    }

    // ---- socket -------------------------------------------------------------------------------

    // Waits until the socket is ready for `events`; false when the server stops.
    bool WaitFor(short events)
    {
        for (;;) {
            // The wait has no time limit; WakeRead is what ends it when the server stops. It is
            // polled but not read here, so it stays readable for the other sessions.
            std::array<pollfd, 2> fds{pollfd{FSocket.Get(), events, 0}, pollfd{FState.WakeRead.Get(), POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // Looked at first, so a stop wins even when the socket is ready too.
            if (fds[1].revents != 0) return false;
            // Errors and hang-ups count as ready as well; the recv or sendmsg that follows then
            // reports them.
            if (fds[0].revents != 0) return true;
        }
    }

    // Sleeps for `delay`; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds delay)
    {
        // A fixed end time on the steady clock, so interrupted polls do not lengthen the pause.
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            // Rounded up: with 0.4 ms left it waits 1 ms, where rounding down would give 0 and end
            // the pause early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd wake{FState.WakeRead.Get(), POLLIN, 0};
            const int ready = ::poll(&wake, 1, static_cast<int>(left.count()));
            if (ready > 0) return false;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    // A server that reads one command per read: what came with this one is lost.
    void DropWhatCameWith(const std::string& line)
    {
        if (!FDropsTogether) return;
        const std::string verb = Upper(line.substr(0, line.find(' ')));
        // An empty verb list means that every command loses what came with it. The entries must be
        // in capitals to match.
        if (!FDropTogetherVerbs.empty() &&
            std::find(FDropTogetherVerbs.begin(), FDropTogetherVerbs.end(), verb) == FDropTogetherVerbs.end())
            return;
        // If "USER bob" and "PASS x" arrived in one read, the PASS line disappears here unrecorded
        // and unanswered. Octets that arrive later are still read.
        FInput.clear();
        FScanned = 0;
    }

    // One line from the client (CR LF or bare LF), without its line end.
    TRead ReadLine(std::string& line)
    {
        for (;;) {
            const auto end = FInput.find('\n', FScanned);
            if (end != std::string::npos) {
                line.assign(FInput, 0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Whatever follows the line end stays for the next call, which is how commands
                // sent in one batch get answered in turn.
                FInput.erase(0, end + 1);
                FScanned = 0;
                return TRead::Line;
            }
            // The next search starts where this one stopped: after "NO", the arriving "OP" is
            // scanned from offset 2. FScanned must go back to 0 whenever the front of FInput is
            // removed.
            FScanned = FInput.size();
            if (FInput.size() > TPop3TestServer::kMaxCommandLine) {
                FInput.clear();
                FScanned = 0;
                return TRead::TooLong;
            }
            if (!Receive()) return TRead::Closed;
        }
    }

    bool Receive()
    {
        std::array<char, 4096> buffer{};
        for (;;) {
            // Tried before waiting, and it relies on a non-blocking socket: a blocking recv would
            // not notice WakeRead.
            const auto got = ::recv(FSocket.Get(), buffer.data(), buffer.size(), 0);
            if (got > 0) {
                FInput.append(buffer.data(), static_cast<std::size_t>(got));
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLIN)) return false;
        }
    }

    // Reads and records lines without answering until the client leaves or the server stops.
    void HoldLine()
    {
        for (;;) {
            std::string line;
            const TRead read = ReadLine(line);
            if (read == TRead::Closed) return;
            // An overlong line is dropped and reading goes on, unlike in Run, where it ends the
            // session.
            if (read == TRead::Line) Record(line);
        }
    }

    // Sends `reply` paced as given, at most `limit` octets of it; false when the connection
    // broke or the server stops.
    bool Send(const TReply& reply, const TPop3Pacing& pacing, std::optional<std::size_t> limit)
    {
        std::array<std::string_view, 3> pieces{reply.Head, reply.Body, reply.Tail};
        std::size_t total = reply.Head.size() + reply.Body.size() + reply.Tail.size();
        if (limit) total = std::min(total, *limit);
        std::size_t piece = 0;
        std::size_t offset = 0;  // into pieces[piece]
        while (total > 0) {
            // The delay comes before each chunk, the first included.
            if (pacing.Delay.count() > 0 && !Pause(pacing.Delay)) return false;
            // A ChunkSize of 0 sends everything at once; a size of 4 splits 10 octets into 4, 4
            // and 2.
            std::size_t chunk = pacing.ChunkSize == 0 ? total : std::min(pacing.ChunkSize, total);
            total -= chunk;
            while (chunk > 0) {
                std::array<iovec, 3> iov{};
                std::size_t count = 0;
                std::size_t want = chunk;
                // Only the first piece starts at the saved offset. With 5 octets left in Head and
                // a chunk of 50, the list holds those 5 and 45 from Body.
                for (std::size_t p = piece, o = offset; p < pieces.size() && want > 0; ++p, o = 0) {
                    const std::size_t take = std::min(want, pieces[p].size() - o);
                    if (take == 0) continue;
                    iov[count++] = iovec{const_cast<char*>(pieces[p].data() + o), take};
                    want -= take;
                }
                msghdr message{};
                message.msg_iov = iov.data();
                message.msg_iovlen = count;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                // otherwise SIGPIPE could kill the test process.
                const auto sent = ::sendmsg(FSocket.Get(), &message, MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno == EINTR) continue;
                    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLOUT)) return false;
                    continue;
                }
                auto done = static_cast<std::size_t>(sent);
                chunk -= done;
                // The kernel may take less than offered, so the position moves by what was sent.
                // If 30 of those 50 went, Head is finished, the offset in Body is 25 and 20 octets
                // remain in the chunk.
                while (done > 0) {
                    const std::size_t take = std::min(done, pieces[piece].size() - offset);
                    done -= take;
                    offset += take;
                    if (offset == pieces[piece].size()) {
                        ++piece;
                        offset = 0;
                    }
                }
                while (piece < pieces.size() && pieces[piece].size() == offset) {
                    ++piece;
                    offset = 0;
                }
            }
        }
        return true;
    }

    // Closes the connection with a reset (RST): no linger time.
    void ResetSocket()
    {
        // Linger switched on with zero seconds makes the close drop unsent data and send RST. It
        // must be set while the descriptor is still open, hence before Reset.
        const linger abort{1, 0};
        ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        FSocket.Reset();
    }

    void CloseSocket() { CloseGently(FSocket); }

    TPop3TestServer::TState& FState;
    TFd FSocket;
    std::string FInput;
    std::size_t FScanned = 0;  // FInput before this offset holds no line end
    std::string FStamp;
    TPhase FPhase = TPhase::Authorization;
    // Set between USER and the next PASS; its absence is what "USER first" reports.
    std::optional<std::string> FPendingUser;
    std::vector<TMessagePtr> FMessages;  // this session's view; kept alive while replies borrow them
    std::vector<bool> FDeleted;
    bool FQuit = false;
    std::vector<std::string> FHidden;  // capabilities left out of CAPA
    bool FDropsTogether = false;
    std::vector<std::string> FDropTogetherVerbs;
};

}  // namespace

// Takes over the socket and returns only when the session has ended; the temporary's destructor
// closes the connection before that. The state must outlive the call.
void ServeConnection(TPop3TestServer::TState& state, TFd socket)
{
    TSession(state, std::move(socket)).Run();
}

}  // namespace lw::test::pop3
