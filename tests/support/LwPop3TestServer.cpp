#include "support/LwPop3TestServer.h"
#include "support/LwDelayLine.h"
#include "support/LwPop3TestServerState.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace lw::test {

namespace pop3 {

constexpr std::size_t kMaxUidLength = 70;  // RFC 1939, UIDL

bool IsValidUid(std::string_view uid)
{
    return !uid.empty() && uid.size() <= kMaxUidLength &&
           std::all_of(uid.begin(), uid.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

TStoredMessage MakeStoredMessage(std::string_view text)
{
    TStoredMessage message;
    message.Wire.reserve(text.size() + text.size() / 32);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        if (!line.empty() && line.front() == '.') message.Wire += '.';
        message.Wire.append(line).append(kCrLf);
        message.Entry.Size += line.size() + kCrLf.size();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return message;
}

}  // namespace pop3

using pop3::kCrLf;
using pop3::Upper;
using pop3::Words;

namespace {

// Whether `line` is the command `verb` (upper case) and its arguments begin with `arguments`.
bool LineMatches(std::string_view line, std::string_view verb, const std::vector<std::string>& arguments)
{
    const auto words = Words(line);
    if (words.empty() || Upper(words.front()) != verb || words.size() - 1 < arguments.size()) return false;
    return std::equal(arguments.begin(), arguments.end(), words.begin() + 1);
}

[[noreturn]] void RaiseSystemError(const std::string& what)
{
    throw std::runtime_error("POP3 test server: " + what + ": " + std::strerror(errno));
}

// Multi-line text with any line ends turned into a reply with CR LF line ends.
std::string WithCrLf(std::string_view lines)
{
    if (lines.empty()) return std::string(kCrLf);  // an empty line, not silence
    std::string result;
    std::size_t start = 0;
    while (start < lines.size()) {
        auto end = lines.find('\n', start);
        std::string_view line = lines.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.append(line).append(kCrLf);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rules

TPop3Rule::TPop3Rule(std::mutex& lock, std::string pattern) : FLock(lock)
{
    auto words = Words(pattern);
    if (words.empty()) {
        FGreeting = true;
        return;
    }
    FVerb = Upper(words.front());
    FArguments.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
}

bool TPop3Rule::Matches(std::string_view commandLine) const
{
    return !FGreeting && FUsesLeft != 0 && LineMatches(commandLine, FVerb, FArguments);
}

TPop3Rule& TPop3Rule::Reply(std::string_view lines)
{
    return ReplyRaw(WithCrLf(lines));
}

TPop3Rule& TPop3Rule::ReplyRaw(std::string_view octets)
{
    std::lock_guard guard(FLock);
    FScript.Replaces = true;
    FScript.Replacement = octets;
    return *this;
}

TPop3Rule& TPop3Rule::CloseBeforeReply()
{
    std::lock_guard guard(FLock);
    FScript.Close = TPop3Script::TClose::BeforeReply;
    return *this;
}

TPop3Rule& TPop3Rule::ResetBeforeReply()
{
    std::lock_guard guard(FLock);
    FScript.Close = TPop3Script::TClose::ResetBeforeReply;
    return *this;
}

TPop3Rule& TPop3Rule::CloseAfterReply()
{
    std::lock_guard guard(FLock);
    FScript.Close = TPop3Script::TClose::AfterReply;
    return *this;
}

TPop3Rule& TPop3Rule::CloseAfterBytes(std::size_t octets)
{
    std::lock_guard guard(FLock);
    FScript.CutsReply = true;
    FScript.CloseAfterBytes = octets;
    return *this;
}

TPop3Rule& TPop3Rule::NeverAnswer()
{
    std::lock_guard guard(FLock);
    FScript.NeverAnswers = true;
    return *this;
}

TPop3Rule& TPop3Rule::InChunksOf(std::size_t octets)
{
    std::lock_guard guard(FLock);
    FScript.HasPacing = true;
    FScript.Pacing.ChunkSize = octets;
    return *this;
}

TPop3Rule& TPop3Rule::Slowly(std::chrono::milliseconds delay)
{
    std::lock_guard guard(FLock);
    FScript.HasPacing = true;
    FScript.Pacing.Delay = delay;
    return *this;
}

TPop3Rule& TPop3Rule::Once()
{
    std::lock_guard guard(FLock);
    FUsesLeft = 1;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Accepting connections

void TPop3TestServer::TState::AcceptLoop()
{
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{Listener.Get(), POLLIN, 0}, pollfd{WakeRead.Get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        TFd socket(::accept4(Listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.Get() < 0) {
            // Out of descriptors or the like: let the poll of the next round not spin.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // chunks leave as chunks
        std::chrono::microseconds latency{0};
        {
            std::lock_guard guard(Lock);
            ++ConnectionCount;
            ++OpenSessions;
            latency = Latency;
        }
        ReapFinishedSessions();
        auto& record = Sessions.emplace_back();
        record.Thread = std::thread([this, &record, latency, fd = std::move(socket)]() mutable {
            try {
                if (latency.count() > 0)
                    ServeWithLatency(std::move(fd), latency);
                else
                    pop3::ServeConnection(*this, std::move(fd));
            } catch (...) {
                // A failed session only ends its connection (the socket closed with it).
            }
            {
                std::lock_guard guard(Lock);
                --OpenSessions;
            }
            IdleChanged.notify_all();
            record.Done = true;
        });
    }
}

// The session talks to one end of a socket pair; the relay carries its octets to and from the
// client through a delay line in each direction.
void TPop3TestServer::TState::ServeWithLatency(TFd client, std::chrono::microseconds latency)
{
    std::array<int, 2> pair{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()) != 0)
        RaiseSystemError("socketpair");
    TFd near(pair[0]);
    std::jthread session([this, far = TFd(pair[1])]() mutable {
        try {
            pop3::ServeConnection(*this, std::move(far));
        } catch (...) {
            // As for a direct connection: the session's end closes, the relay passes that on.
        }
    });
    try {
        RelayWithDelay(client.Get(), near.Get(), latency, WakeRead.Get());
    } catch (...) {
        // Out of memory: the connection ends.
    }
    near.Reset();  // a session still waiting for a command sees the end of its input
    session.join();
    CloseGently(client);
}

void TPop3TestServer::TState::ReapFinishedSessions()
{
    for (auto it = Sessions.begin(); it != Sessions.end();) {
        if (!it->Done) {
            ++it;
            continue;
        }
        it->Thread.join();
        it = Sessions.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// Server

TPop3TestServer::TPop3TestServer(std::string user, std::string password, std::uint16_t port)
    : FState(std::make_unique<TState>())
{
    FState->User = std::move(user);
    FState->Password = std::move(password);

    std::array<int, 2> wake{};
    if (::pipe2(wake.data(), O_CLOEXEC) != 0) RaiseSystemError("pipe");
    FState->WakeRead = TFd(wake[0]);
    FState->WakeWrite = TFd(wake[1]);

    FState->Listener = ListenOnLoopback(port);
    FState->Port = LocalPort(FState->Listener.Get());

    FState->Acceptor = std::thread([state = FState.get()] { state->AcceptLoop(); });
}

TPop3TestServer::~TPop3TestServer()
{
    Stop();
}

void TPop3TestServer::Stop()
{
    if (FState->Stopped.exchange(true)) return;
    const char wake = 'x';
    while (::write(FState->WakeWrite.Get(), &wake, 1) < 0 && errno == EINTR) {
    }
    if (FState->Acceptor.joinable()) FState->Acceptor.join();
    for (auto& session : FState->Sessions) session.Thread.join();
    FState->Sessions.clear();
    FState->Listener.Reset();
}

std::uint16_t TPop3TestServer::Port() const noexcept
{
    return FState->Port;
}
const std::string& TPop3TestServer::User() const noexcept
{
    return FState->User;
}
const std::string& TPop3TestServer::Password() const noexcept
{
    return FState->Password;
}

int TPop3TestServer::AddMessage(std::string_view text, std::string uid)
{
    return FState->Add(text, std::move(uid), {});
}

void TPop3TestServer::LoadFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (item.is_regular_file() && !name.empty() && name.front() != '.') files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        if (!in || !(text << in.rdbuf())) throw std::runtime_error("POP3 test server: cannot read " + file.string());
        FState->Add(text.str(), file.filename().string(), file.string());
    }
}

TPop3Rule& TPop3TestServer::On(std::string_view pattern)
{
    if (Words(pattern).empty()) throw std::invalid_argument("POP3 test server: On() needs a command name");
    std::lock_guard guard(FState->Lock);
    return FState->Rules.emplace_back(FState->Lock, std::string(pattern));
}

TPop3Rule& TPop3TestServer::OnGreeting()
{
    std::lock_guard guard(FState->Lock);
    return FState->Rules.emplace_back(FState->Lock, std::string());
}

void TPop3TestServer::SetPacing(TPop3Pacing pacing)
{
    std::lock_guard guard(FState->Lock);
    FState->Pacing = pacing;
}

void TPop3TestServer::SetLatency(std::chrono::microseconds oneWay)
{
    std::lock_guard guard(FState->Lock);
    FState->Latency = std::max(oneWay, std::chrono::microseconds{0});
}

void TPop3TestServer::HideCapabilities(const std::vector<std::string>& names)
{
    std::vector<std::string> hidden;
    for (const auto& name : names) {
        std::string upper = Upper(name);
        if (std::find(pop3::kHideableCapabilities.begin(), pop3::kHideableCapabilities.end(), upper) ==
            pop3::kHideableCapabilities.end())
            throw std::invalid_argument("POP3 test server: cannot hide the capability \"" + name + "\"");
        hidden.push_back(std::move(upper));
    }
    std::lock_guard guard(FState->Lock);
    FState->HiddenCapabilities = std::move(hidden);
}

void TPop3TestServer::DropCommandsSentTogether(const std::vector<std::string>& verbs)
{
    std::vector<std::string> upper;
    for (const auto& verb : verbs) upper.push_back(Upper(verb));
    std::lock_guard guard(FState->Lock);
    FState->DropsTogether = true;
    FState->DropTogetherVerbs = std::move(upper);
}

std::vector<TPop3MailboxEntry> TPop3TestServer::Remaining() const
{
    std::lock_guard guard(FState->Lock);
    std::vector<TPop3MailboxEntry> entries;
    for (const auto& message : FState->Mailbox) entries.push_back(message->Entry);
    return entries;
}

std::vector<TPop3MailboxEntry> TPop3TestServer::Removed() const
{
    std::lock_guard guard(FState->Lock);
    return FState->RemovedEntries;
}

std::vector<std::string> TPop3TestServer::Commands() const
{
    std::lock_guard guard(FState->Lock);
    return FState->CommandLog;
}

int TPop3TestServer::CountOf(std::string_view pattern) const
{
    auto words = Words(pattern);
    if (words.empty()) return 0;
    const std::string verb = Upper(words.front());
    words.erase(words.begin());
    std::lock_guard guard(FState->Lock);
    return static_cast<int>(std::count_if(FState->CommandLog.begin(), FState->CommandLog.end(),
                                          [&](const std::string& line) { return LineMatches(line, verb, words); }));
}

int TPop3TestServer::Connections() const
{
    std::lock_guard guard(FState->Lock);
    return FState->ConnectionCount;
}

bool TPop3TestServer::WaitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(FState->Lock);
    return FState->IdleChanged.wait_for(guard, timeout, [this] { return FState->OpenSessions == 0; });
}

void TPop3TestServer::OnRemoved(std::function<void(const TPop3MailboxEntry&)> handler)
{
    std::lock_guard guard(FState->Lock);
    FState->RemovedHandler = std::move(handler);
}

void TPop3TestServer::OnCommand(std::function<void(const std::string&)> handler)
{
    std::lock_guard guard(FState->Lock);
    FState->CommandHandler = std::move(handler);
}

}  // namespace lw::test
