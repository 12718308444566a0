// How fast the POP3 test server serves a large message over loopback, read by a plain recv loop:
// the ceiling for any client measured against this server.
#include "support/LwPop3TestServer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMessageOctets = 200u << 20;  // 200 MB of 76-character lines

std::string LargeMessage()
{
    const std::string line = std::string(76, 'x') + "\r\n";
    std::string text = "Subject: large\r\n\r\n";
    text.reserve(kMessageOctets + line.size());
    while (text.size() < kMessageOctets) text += line;
    return text;
}

void BM_RetrLargeMessageRawRecv(benchmark::State& state)
{
    lw::test::TPop3TestServer server;
    server.AddMessage(LargeMessage());
    const std::string tail = "\r\n.\r\n";
    std::array<char, 1 << 16> buffer{};
    std::size_t received = 0;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.Port());
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const std::string login = "USER alice\r\nPASS wonderland\r\nRETR 1\r\n";
        ::send(fd, login.data(), login.size(), MSG_NOSIGNAL);
        // Read to the terminator: the greeting and login replies come first, all small.
        std::string last;
        received = 0;
        for (;;) {
            const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            received += static_cast<std::size_t>(got);
            last.append(buffer.data(), static_cast<std::size_t>(got));
            if (last.size() > 8) last.erase(0, last.size() - 8);
            if (received > kMessageOctets && last.size() >= tail.size() && last.ends_with(tail)) break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * received));
}
BENCHMARK(BM_RetrLargeMessageRawRecv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
