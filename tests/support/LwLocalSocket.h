// A TCP socket bound to 127.0.0.1 on a port the system chose, for tests that
// need a port where nobody listens or a server that never answers.
#pragma once

#include <vector>

namespace lw::test {

class TLocalSocket {
public:
    // Raises std::runtime_error when the socket cannot be made.
    TLocalSocket();
    ~TLocalSocket();
    TLocalSocket(const TLocalSocket&) = delete;
    TLocalSocket& operator=(const TLocalSocket&) = delete;

    [[nodiscard]] int Port() const noexcept { return FPort; }

    // Listens without ever accepting and fills the queue with connections of its
    // own, so that the next connection attempt gets no answer at all (its SYN is
    // dropped). Raises std::runtime_error when the queue cannot be filled.
    void ListenWithFullQueue();

private:
    int FFd = -1;
    int FPort = 0;
    std::vector<int> FFillers;
};

// A port of 127.0.0.1 where nobody listens (bound once, then released).
[[nodiscard]] int UnusedLocalPort();

}  // namespace lw::test
