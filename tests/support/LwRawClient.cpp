/*
 * Opens a blocking loopback connection and hands the server's octets to a test unchanged. Receive
 * is the single place that reads the socket; it appends to FBuffered, from which the line readers
 * cut their results and leave the rest for the next call. When it returns false, FClosed tells a
 * close by the server from a time-out or error.
 */
#include "support/LwRawClient.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lw::test {

TRawClient::TRawClient(std::uint16_t port, std::chrono::milliseconds timeout)
{
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) throw std::runtime_error("socket");
    SetTimeout(timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        Close();
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

TRawClient::~TRawClient()
{
    Close();
}

void TRawClient::SetTimeout(std::chrono::milliseconds timeout)
{
    // 1500 ms becomes 1 s and 500000 µs. A zero time-out would make recv wait without limit.
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TRawClient::Send(std::string_view octets)
{
    // A partial send counts as a failure too; nothing is retried.
    if (::send(FFd, octets.data(), octets.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(octets.size()))
        throw std::runtime_error("send");
}

void TRawClient::SendLine(std::string_view line)
{
    Send(std::string(line) + "\r\n");
}

std::string TRawClient::ReadLine()
{
    for (;;) {
        const auto end = FBuffered.find("\r\n");
        if (end != std::string::npos) {
            std::string line = FBuffered.substr(0, end);
            FBuffered.erase(0, end + 2);
            return line;
        }
        if (!Receive()) throw std::runtime_error("no complete line; got \"" + FBuffered + "\"");
    }
}

std::vector<std::string> TRawClient::ReadData()
{
    std::vector<std::string> lines;
    for (std::string line = ReadLine(); line != "."; line = ReadLine()) lines.push_back(line);
    return lines;
}

std::string TRawClient::Command(std::string_view line)
{
    SendLine(line);
    return ReadLine();
}

std::string TRawClient::ReadToClose()
{
    while (Receive()) {
    }
    // Receive also returns false on a time-out, so only FClosed proves that the server ended the
    // connection.
    if (!FClosed) throw std::runtime_error("the server did not close; got \"" + FBuffered + "\"");
    return std::exchange(FBuffered, {});
}

bool TRawClient::StaysSilent()
{
    // Receive must run first, since it sets FClosed; octets left over from earlier reads also make
    // this false.
    return !Receive() && !FClosed && FBuffered.empty();
}

std::string TRawClient::ReceiveOnce()
{
    if (FBuffered.empty()) Receive();
    return std::exchange(FBuffered, {});
}

void TRawClient::Close()
{
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

bool TRawClient::Receive()
{
    std::array<char, 65536> buffer{};
    const auto got = ::recv(FFd, buffer.data(), buffer.size(), 0);
    if (got > 0) {
        FBuffered.append(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    FClosed = got == 0;
    return false;
}

}  // namespace lw::test
