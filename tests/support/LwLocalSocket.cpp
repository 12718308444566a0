#include "support/LwLocalSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace lw::test {

namespace {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace

TLocalSocket::TLocalSocket() : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in a = LoopbackAddress(0);
    if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        if (FFd >= 0) close(FFd);
        throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    }
    socklen_t len = sizeof(a);
    getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
}

TLocalSocket::~TLocalSocket()
{
    for (int fd : FFillers) close(fd);
    close(FFd);
}

void TLocalSocket::ListenWithFullQueue()
{
    if (listen(FFd, 0) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    const sockaddr_in a = LoopbackAddress(FPort);
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        FFillers.push_back(fd);
        connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
    }
    throw std::runtime_error("cannot fill the listen queue");
}

int UnusedLocalPort()
{
    const TLocalSocket released;
    return released.Port();
}

}  // namespace lw::test
