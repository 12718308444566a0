// A TCP client for tests that sees exactly the octets a server sends. Every read gives up after a
// time-out, so a server that stays silent fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lw::test {

class TRawClient {
public:
    // Connects to 127.0.0.1:port (raises std::runtime_error when that fails).
    explicit TRawClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~TRawClient();
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    void SetTimeout(std::chrono::milliseconds timeout);
    void Send(std::string_view octets);
    void SendLine(std::string_view line);  // adds CR LF

    // One line without its CR LF; raises when the server closes or stays silent first.
    std::string ReadLine();
    // The data lines of a multi-line reply up to the "." line, as sent (still dot-stuffed).
    std::vector<std::string> ReadData();
    // SendLine, then ReadLine.
    std::string Command(std::string_view line);
    // Everything up to the server's close; raises when the server stays silent instead.
    std::string ReadToClose();
    // True when nothing arrives within the time-out and the connection stays open.
    bool StaysSilent();
    // The octets of one receive call (what is buffered already, if anything).
    std::string ReceiveOnce();
    void Close();

private:
    bool Receive();

    int FFd = -1;
    std::string FBuffered;
    bool FClosed = false;
};

}  // namespace lw::test
