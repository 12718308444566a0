// A distant link in front of a server on this machine, for the benchmark scripts: listens on
// 127.0.0.1 and relays every connection to 127.0.0.1:TARGET, every octet delayed by MS
// milliseconds each way (a round trip costs 2 MS). Prints "PORT <n>" once it listens, then runs
// until its standard input ends or SIGINT / SIGTERM arrives.
//
//   lw_latency_proxy --target PORT --latency-ms MS [--port N]
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/LwDelayLine.h"

namespace {

// A decimal number from 0 to `max`, or -1.
long ParseNumber(const char* text, long max)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *text == '\0' || *end != '\0' || value < 0 || value > max ? -1 : value;
}

}  // namespace

int main(int argc, char** argv)
{
    long target = -1;
    long latency = -1;
    long port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--target")
            target = ParseNumber(argv[i + 1], 65535);
        else if (option == "--latency-ms")
            latency = ParseNumber(argv[i + 1], 60000);
        else if (option == "--port")
            port = ParseNumber(argv[i + 1], 65535);
        else
            target = -1;
    }
    if (argc % 2 == 0 || target <= 0 || latency < 0 || port < 0) {
        std::cerr << "usage: lw_latency_proxy --target PORT --latency-ms MS [--port N]\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the relays inherit the mask
    try {
        lw::test::TDelayProxy proxy(static_cast<std::uint16_t>(target), std::chrono::milliseconds(latency),
                                    static_cast<std::uint16_t>(port));
        std::cout << "PORT " << proxy.Port() << std::endl;
        const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
        std::array<pollfd, 2> fds{pollfd{signals, POLLIN, 0}, pollfd{STDIN_FILENO, POLLIN, 0}};
        for (bool running = true; running;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) running = false;
            std::array<char, 512> discard{};
            if (fds[1].revents != 0 && ::read(STDIN_FILENO, discard.data(), discard.size()) <= 0) running = false;
        }
        ::close(signals);
        proxy.Stop();
    } catch (const std::exception& error) {
        std::cerr << "lw_latency_proxy: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
