// The reference of the listing benchmarks (bench/listing_latency.py): a raw POP3 client that
// logs in (USER, PASS), reads LIST, sends every "TOP n 0" at once, reads all the replies and
// quits. It finds the ends of the replies and nothing more, so it costs next to no time of its
// own: what it takes is what the link and the server take.
//
//   LETTERWELL_PASSWORD=... lw_raw_pipelined PORT USER      (server on 127.0.0.1)
//
// Prints "<n> header blocks"; exits 1 when the server refuses something or closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class TConnection {
public:
    explicit TConnection(int port)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (FFd < 0 || ::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        const int on = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~TConnection() { ::close(FFd); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Send(const std::string& octets)
    {
        for (std::size_t done = 0; done < octets.size();) {
            const auto sent = ::send(FFd, octets.data() + done, octets.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) throw std::runtime_error("send failed");
            done += static_cast<std::size_t>(sent);
        }
    }

    // One line without its CR LF.
    std::string Line()
    {
        for (;;) {
            const auto end = FBuffer.find("\r\n", FStart);
            if (end != std::string::npos) {
                std::string line = FBuffer.substr(FStart, end - FStart);
                FStart = end + 2;
                return line;
            }
            FBuffer.erase(0, FStart);
            FStart = 0;
            std::array<char, 1 << 16> chunk{};
            const auto got = ::recv(FFd, chunk.data(), chunk.size(), 0);
            if (got <= 0) throw std::runtime_error("the server closed the connection");
            FBuffer.append(chunk.data(), static_cast<std::size_t>(got));
        }
    }

    std::string Status()
    {
        std::string line = Line();
        if (line.rfind("+OK", 0) != 0) throw std::runtime_error("refused: " + line);
        return line;
    }

    std::string Command(const std::string& text)
    {
        Send(text + "\r\n");
        return Status();
    }

    // The lines of a multi-line reply up to its "." line.
    std::vector<std::string> Data()
    {
        std::vector<std::string> lines;
        for (std::string line = Line(); line != "."; line = Line()) lines.push_back(std::move(line));
        return lines;
    }

private:
    int FFd = -1;
    std::string FBuffer;
    std::size_t FStart = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* password = std::getenv("LETTERWELL_PASSWORD");
    if (argc != 3 || password == nullptr) {
        std::fprintf(stderr, "usage: LETTERWELL_PASSWORD=... lw_raw_pipelined PORT USER\n");
        return 2;
    }
    try {
        TConnection pop(std::atoi(argv[1]));
        pop.Status();
        pop.Command(std::string("USER ") + argv[2]);
        pop.Command(std::string("PASS ") + password);
        pop.Command("LIST");
        std::string commands;
        std::size_t count = 0;
        for (const auto& line : pop.Data()) {
            commands += "TOP " + line.substr(0, line.find(' ')) + " 0\r\n";
            ++count;
        }
        // Sent from a thread of its own: with many messages the commands outgrow the socket
        // buffers while the replies fill ours.
        std::thread sender([&] { pop.Send(commands); });
        std::size_t blocks = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (pop.Line().rfind("+OK", 0) != 0) continue;
            pop.Data();
            ++blocks;
        }
        sender.join();
        pop.Command("QUIT");
        std::printf("%zu header blocks\n", blocks);
        return blocks == count ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lw_raw_pipelined: %s\n", error.what());
        return 1;
    }
}
