/*
 * Relays TCP connections on the loopback address and delays what passes, to imitate a slow link.
 * TDelayProxy accepts clients on one thread and gives each its own thread, which connects to the
 * target and calls RelayWithDelay. That loop drives two TDelayLine objects, one for each
 * direction: data is read, stamped with the time it is due, and written once that time has come. A
 * single octet in a pipe stops the acceptor and all relays; as nobody reads it, it stays visible
 * to every one of them.
 */
#include "support/LwDelayLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace lw::test {

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 64 * 1024;
// Octets one direction holds before it stops reading its source: the window of the link.
constexpr std::size_t kMaxHeld = 16u << 20;
constexpr std::size_t kMaxDrainOnClose = 1 << 20;

[[noreturn]] void RaiseSystemError(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Looks at errno, so it must directly follow the failed call. An interrupted call is treated like
// one that is not ready: the next round of the loop tries again.
bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// One direction of the link: what is read from the source is written to the destination
// `delay` after it arrived, in order; the end of the input travels the same way.
class TDelayLine {
public:
    // The sockets stay the caller's; nothing here closes them.
    TDelayLine(int source, int destination, std::chrono::microseconds delay)
        : FSource(source), FDestination(destination), FDelay(delay)
    {
    }

    // The limit is tested before a read, so FHeld can pass it by less than one read of 64 KB. Not
    // reading lets the sender's own window fill up, as on a real link.
    [[nodiscard]] short SourceEvents() const { return !FInputEnded && !FBroken && FHeld < kMaxHeld ? POLLIN : 0; }
    // Asked for only while something is due, since a writable socket would otherwise wake the poll
    // again and again.
    [[nodiscard]] short DestinationEvents() const { return FReadyOffset < FReady.size() ? POLLOUT : 0; }
    // Both the end of the input was passed on, or the destination is gone.
    [[nodiscard]] bool Ended() const { return FFinished || FBroken; }

    [[nodiscard]] std::optional<TClock::time_point> NextDue() const
    {
        // Batches are added in order of arrival with the same delay, so the front one is due
        // first. Octets already in FReady do not count: they wait for the socket, not for the
        // clock.
        if (FInFlight.empty()) return std::nullopt;
        return FInFlight.front().Due;
    }

    // Reads what the source has and stamps it with its time of arrival.
    void Receive(TClock::time_point now)
    {
        std::array<char, kReadSize> buffer{};
        const auto got = ::recv(FSource, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && WouldBlock()) return;
        if (got <= 0) {
            FInputEnded = true;  // an end or a reset: passed on as an end, after the delay
            // The end queues behind the data and cannot overtake it.
            FInFlight.push_back({now + FDelay, {}, true});
            return;
        }
        FHeld += static_cast<std::size_t>(got);
        FInFlight.push_back({now + FDelay, std::string(buffer.data(), static_cast<std::size_t>(got)), false});
    }

    // Moves what is due onto the destination, as far as it takes it without waiting.
    void Deliver(TClock::time_point now)
    {
        // With a delay of 50 ms, a batch read at 100 ms stays here at 149 and is released at 150.
        while (!FInFlight.empty() && FInFlight.front().Due <= now) {
            auto& batch = FInFlight.front();
            if (batch.End)
                FEndDue = true;
            else
                FReady.append(batch.Octets);
            FInFlight.pop_front();
        }
        while (!FBroken && FReadyOffset < FReady.size()) {
            // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by
            // default end the process.
            const auto sent = ::send(FDestination, FReady.data() + FReadyOffset, FReady.size() - FReadyOffset,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            // The rest stays in FReady from FReadyOffset on. Returning here also holds back the
            // end, which must not be passed on before the last octet.
            if (sent < 0 && WouldBlock()) return;
            if (sent <= 0) {
                Break();
                return;
            }
            FReadyOffset += static_cast<std::size_t>(sent);
            FHeld -= static_cast<std::size_t>(sent);
        }
        FReady.clear();
        FReadyOffset = 0;
        // Closes the writing side only, and once; the opposite direction can still carry data.
        if (FEndDue && !FFinished && !FBroken) {
            ::shutdown(FDestination, SHUT_WR);
            FFinished = true;
        }
    }

private:
    struct TBatch {
        TClock::time_point Due;
        std::string Octets;
        bool End = false;
    };

    // The destination cannot be written to any more: nothing more travels this way.
    void Break()
    {
        // Makes Ended() true and SourceEvents() 0, so the relay does not wait for octets that can
        // no longer be delivered.
        FBroken = true;
        FInFlight.clear();
        FReady.clear();
        FReadyOffset = 0;
        FHeld = 0;
    }

    int FSource;
    int FDestination;
    std::chrono::microseconds FDelay;
    std::deque<TBatch> FInFlight;
    std::string FReady;  // due, not yet written
    std::size_t FReadyOffset = 0;
    std::size_t FHeld = 0;  // octets read and not yet written
    bool FInputEnded = false;
    // The delay of the end is over, but octets before it may still be unsent; FFinished follows
    // when they are gone.
    bool FEndDue = false;
    bool FFinished = false;
    bool FBroken = false;
};

std::optional<TClock::time_point> Earliest(std::optional<TClock::time_point> a, std::optional<TClock::time_point> b)
{
    // An empty value means no deadline, not an immediate one.
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

timespec ToTimespec(TClock::duration wait)
{
    // ppoll refuses a negative wait, so a moment already past becomes 0. 1.5 s gives 1 second and
    // 500000000 nanoseconds.
    const auto nanoseconds = std::max<std::int64_t>(0, std::chrono::nanoseconds(wait).count());
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

void SetNoDelay(int socket)
{
    // Otherwise the system may hold back small writes to join them, which would add to the delay
    // being imitated.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

void RelayWithDelay(int a, int b, std::chrono::microseconds delay, int stopFd)
{
    TDelayLine toB(a, b, delay);
    TDelayLine toA(b, a, delay);
    for (;;) {
        const auto now = TClock::now();
        toB.Deliver(now);
        toA.Deliver(now);
        if (toB.Ended() && toA.Ended()) return;

        // Each socket is the source of one direction and the destination of the other, so it waits
        // for both.
        const short aEvents = static_cast<short>(toB.SourceEvents() | toA.DestinationEvents());
        const short bEvents = static_cast<short>(toA.SourceEvents() | toB.DestinationEvents());
        // A socket with nothing to wait for stays out of the poll: a hung-up one would wake it at once.
        std::array<pollfd, 3> fds{pollfd{aEvents != 0 ? a : -1, aEvents, 0}, pollfd{bEvents != 0 ? b : -1, bEvents, 0},
                                  pollfd{stopFd, POLLIN, 0}};
        timespec wait{};
        // With nothing in flight there is no timeout and the poll sleeps until a socket or the
        // stop signal wakes it.
        const auto due = Earliest(toB.NextDue(), toA.NextDue());
        if (due) wait = ToTimespec(*due - now);
        if (::ppoll(fds.data(), fds.size(), due ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event ends the relay, and what is still in flight is dropped. The octet is left in
        // the pipe for the other threads.
        if (fds[2].revents != 0) return;
        // Taken anew because the poll may have slept; the old time would make the data due too
        // early.
        const auto arrived = TClock::now();
        // The event may belong to the other direction, or be a hang-up nobody asked for, so the
        // line is asked again whether it wants to read. A reset reaches recv this way and is noted
        // as an end.
        if (fds[0].revents != 0 && toB.SourceEvents() != 0) toB.Receive(arrived);
        if (fds[1].revents != 0 && toA.SourceEvents() != 0) toA.Receive(arrived);
    }
}

void CloseGently(TFd& socket)
{
    if (socket.Get() < 0) return;
    std::array<char, 4096> buffer{};
    // Closing a TCP socket with unread input sends a reset, which can cost the peer data it has
    // not read yet. What is already there is therefore read first, up to about 1 MB so that a busy
    // sender cannot hold up the close.
    for (std::size_t drained = 0; drained < kMaxDrainOnClose;) {
        const auto got = ::recv(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got <= 0) break;
        drained += static_cast<std::size_t>(got);
    }
    ::shutdown(socket.Get(), SHUT_WR);
    socket.Reset();
}

TFd ListenOnLoopback(std::uint16_t port)
{
    // Non-blocking, so that an accept does not hang if the connection vanished after the poll
    // reported it.
    TFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0) RaiseSystemError("socket");
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        RaiseSystemError("bind to 127.0.0.1:" + std::to_string(port));
    if (::listen(listener.Get(), SOMAXCONN) != 0) RaiseSystemError("listen");
    return listener;
}

// Needed after binding to port 0, where the system picks the number.
std::uint16_t LocalPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) RaiseSystemError("getsockname");
    return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------------------------
// Proxy

TDelayProxy::TDelayProxy(std::uint16_t target, std::chrono::microseconds delay, std::uint16_t port)
    : FTarget(target), FDelay(delay)
{
    // The pipe and the listener must exist before the thread starts, as its loop uses both from
    // the first round.
    std::array<int, 2> wake{};
    if (::pipe2(wake.data(), O_CLOEXEC) != 0) RaiseSystemError("pipe");
    FWakeRead = TFd(wake[0]);
    FWakeWrite = TFd(wake[1]);
    FListener = ListenOnLoopback(port);
    FPort = LocalPort(FListener.Get());
    FAcceptor = std::thread([this] { AcceptLoop(); });
}

TDelayProxy::~TDelayProxy()
{
    Stop();
}

void TDelayProxy::Stop()
{
    // A second call returns at once, so the destructor may follow an explicit Stop().
    if (std::exchange(FStopped, true)) return;
    const char wake = 'x';
    while (::write(FWakeWrite.Get(), &wake, 1) < 0 && errno == EINTR) {
    }
    // The acceptor goes first: it alone adds and removes connections, so the list can be walked
    // without a lock once it has ended.
    if (FAcceptor.joinable()) FAcceptor.join();
    for (auto& connection : FConnections) connection.Thread.join();
    FConnections.clear();
    FListener.Reset();
}

void TDelayProxy::AcceptLoop()
{
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{FListener.Get(), POLLIN, 0}, pollfd{FWakeRead.Get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        // After an interrupted poll both revents are still 0, and the loop starts over.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        TFd client(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client.Get() < 0) {
            // When descriptors run out, the client stays in the queue and the poll returns at
            // once; the pause keeps the loop from spinning.
            if (!WouldBlock() && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ReapFinished();
        // The thread keeps a reference to its entry, so FConnections must be a container whose
        // elements stay put while others come and go.
        auto& connection = FConnections.emplace_back();
        connection.Thread = std::thread([this, &connection, fd = std::move(client)]() mutable {
            Relay(std::move(fd));
            // Set last, so a join after seeing it has next to nothing to wait for.
            connection.Done = true;
        });
    }
}

void TDelayProxy::Relay(TFd client)
{
    // Connecting is not delayed; only octets and ends are.
    TFd upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FTarget);
    if (upstream.Get() < 0 ||
        ::connect(upstream.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;  // the client sees its connection closed
    SetNoDelay(client.Get());
    SetNoDelay(upstream.Get());
    // An exception that left the thread's function would end the whole process.
    try {
        RelayWithDelay(client.Get(), upstream.Get(), FDelay, FWakeRead.Get());
    } catch (...) {
        // Out of memory: the connection ends.
    }
    CloseGently(upstream);
    CloseGently(client);
}

void TDelayProxy::ReapFinished()
{
    for (auto it = FConnections.begin(); it != FConnections.end();) {
        if (!it->Done) {
            ++it;
            continue;
        }
        // Destroying a thread that was not joined calls std::terminate, so the join comes before
        // the erase.
        it->Thread.join();
        it = FConnections.erase(it);
    }
}

}  // namespace lw::test
