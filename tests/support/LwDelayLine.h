// A distant link on this machine: two connected sockets joined through a delay line in each
// direction. Every octet read from one side is written to the other `delay` later, in order,
// so commands sent without waiting overlap in flight as they do on a real link (a pause per
// reply would not show that). The end of one side's input reaches the other side the same
// delay later, as a half close; a side that can no longer be written to ends the relay, as a
// reset would.
//
// Used by the POP3 test server (its latency option) and by bench/tools/lw_latency_proxy (in
// front of Dovecot): one delay line for both.
#pragma once

#include "support/LwFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <thread>

namespace lw::test {

// Relays between the connected sockets `a` and `b` (either may be blocking; the relay does not
// change their flags) until both directions have ended or `stopFd` becomes readable. The
// sockets stay open; the caller closes them (CloseGently for a TCP peer).
void RelayWithDelay(int a, int b, std::chrono::microseconds delay, int stopFd);

// Closes a connected socket with a FIN: unread input is read away first, since closing a socket
// with unread input sends a reset, and a reset may cost the peer data it has not read yet.
void CloseGently(TFd& socket);

// A listening TCP socket on 127.0.0.1:port (0: the system chooses), non-blocking.
// Raises std::runtime_error on failure.
[[nodiscard]] TFd ListenOnLoopback(std::uint16_t port);
[[nodiscard]] std::uint16_t LocalPort(int socket);

// Listens on 127.0.0.1 and relays every connection to 127.0.0.1:target through RelayWithDelay,
// one thread per connection. Stop() (or the destructor) ends every relay and joins its thread.
class TDelayProxy {
public:
    TDelayProxy(std::uint16_t target, std::chrono::microseconds delay, std::uint16_t port = 0);
    ~TDelayProxy();
    TDelayProxy(const TDelayProxy&) = delete;
    TDelayProxy& operator=(const TDelayProxy&) = delete;

    [[nodiscard]] std::uint16_t Port() const noexcept { return FPort; }
    void Stop();

private:
    struct TConnection {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    void AcceptLoop();
    void Relay(TFd client);
    void ReapFinished();

    std::uint16_t FTarget;
    std::chrono::microseconds FDelay;
    std::uint16_t FPort = 0;
    TFd FListener;
    TFd FWakeRead;  // readable once Stop() was called: every relay watches it
    TFd FWakeWrite;
    std::list<TConnection> FConnections;  // touched by the acceptor only, and by Stop() after it ended
    std::thread FAcceptor;
    bool FStopped = false;
};

}  // namespace lw::test
