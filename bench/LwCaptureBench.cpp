// CaptureLines over loopback beside a plain recv loop reading the same bytes:
// 200 MB of 76-character lines (CR LF ends) followed by the "." line, served
// by a minimal server thread. The goal is at least 0.6x of the raw throughput;
// compare the bytes_per_second of the two benchmarks of one run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/LwTCPClient.h"

namespace {

constexpr std::int64_t kTotalBytes = 200LL * 1024 * 1024;
constexpr int kLineLength = 76;

// One block of whole lines, about 1 MB.
const std::string& Block()
{
    static const std::string block = [] {
        std::string line;
        for (int i = 0; i < kLineLength; ++i) line += static_cast<char>('A' + i % 26);
        line += "\r\n";
        std::string b;
        while (b.size() + line.size() <= 1024 * 1024) b += line;
        return b;
    }();
    return block;
}

// Serves kTotalBytes of lines (whole blocks) and the terminator line to one
// client, then closes. Returns the bytes of lines it sends.
class TLineServer {
public:
    TLineServer() : FListen(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(FListen, 1) != 0) {
            throw std::runtime_error("cannot listen");
        }
        socklen_t len = sizeof(a);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
    }
    ~TLineServer() { close(FListen); }
    [[nodiscard]] int Port() const { return FPort; }
    [[nodiscard]] static std::int64_t LineBytes()
    {
        return (kTotalBytes / static_cast<std::int64_t>(Block().size())) * static_cast<std::int64_t>(Block().size());
    }

    // Starts serving one connection on a thread of its own.
    std::thread ServeOne()
    {
        return std::thread([this] {
            const int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) return;
            for (std::int64_t sent = 0; sent < LineBytes(); sent += static_cast<std::int64_t>(Block().size())) {
                SendAll(fd, Block());
            }
            SendAll(fd, ".\r\n");
            close(fd);
        });
    }

private:
    static void SendAll(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int FListen;
    int FPort = 0;
};

int ConnectRaw(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) throw std::runtime_error("cannot connect");
    return fd;
}

void BM_RawRecv(benchmark::State& state)
{
    TLineServer server;
    std::int64_t total = 0;
    for (auto _ : state) {
        std::thread serving = server.ServeOne();
        const int fd = ConnectRaw(server.Port());
        char buffer[32768];
        std::int64_t received = 0;
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            received += n;
        }
        close(fd);
        serving.join();
        benchmark::DoNotOptimize(received);
        total += received;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_RawRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CaptureLines(benchmark::State& state)
{
    TLineServer server;
    std::int64_t total = 0;
    for (auto _ : state) {
        std::thread serving = server.ServeOne();
        lw::TLwTCPClient client;
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.Connect();
        const int lines = client.CaptureLines(std::monostate{});
        client.Disconnect();
        serving.join();
        if (static_cast<std::int64_t>(lines) * (kLineLength + 2) != TLineServer::LineBytes()) {
            state.SkipWithError("wrong line count");
            break;
        }
        total += TLineServer::LineBytes() + 3;
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_CaptureLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
