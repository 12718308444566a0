// The socket transport: one TCP connection over POSIX sockets. Failures carry
// the socket error numbers of the table below (10061 for a refused connection,
// 11001 for a host name that does not exist), mapped from errno and from the
// name-lookup errors.
#pragma once

#include <memory>
#include <string>

#include "net/LwTCPConnection.h"

struct sockaddr;

namespace lw {

// The socket error number for an errno value (the value itself when unmapped).
[[nodiscard]] int SocketErrorFromErrno(int errnoValue) noexcept;
// The description of a socket error number ("Connection refused."); empty when unknown.
[[nodiscard]] std::string SocketErrorDescription(int errorNumber);
// "Socket Error # <n>" CR LF and the description.
[[nodiscard]] std::string SocketErrorMessage(int errorNumber);
[[noreturn]] void RaiseSocketError(int errorNumber);

class TLwIOHandlerSocket : public TLwIOHandler {
public:
    // The limit of a connect with the default timeout while an anti-freeze is in use.
    static constexpr int kAntiFreezeConnectTimeout = 120000;
    // Longest sleep between two looks at a timed connect, in milliseconds.
    static constexpr int kConnectSleepSlice = 125;

    TLwIOHandlerSocket();
    ~TLwIOHandlerSocket() override;

    // When false, the TCP no-delay option is set before connecting.
    bool UseNagle = true;
    // Milliseconds; replaceable so that tests need not wait two minutes.
    int AntiFreezeConnectTimeout = kAntiFreezeConnectTimeout;

    void Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return FSocket >= 0; }
    [[nodiscard]] bool Readable(int timeoutMs) override;
    TLwIOResult Recv(char* buffer, std::size_t count) override;
    TLwIOResult Send(const char* buffer, std::size_t count) override;
    // Resolves the host ("LOCALHOST" and dotted addresses without a lookup; a name
    // gives its first IPv4 address, else its first IPv6 one), creates and binds
    // the socket and connects: blocking, or timed in a worker thread (Timeout > 0,
    // or the default timeout while an anti-freeze is in use).
    void ConnectToHost(const TLwConnectTarget& target) override;

    [[nodiscard]] int Handle() const noexcept { return FSocket; }

private:
    class TConnectWorker;

    void TimedConnect(const ::sockaddr* address, unsigned length, int timeout);
    void StopConnectWorker() noexcept;

    int FSocket = -1;
    std::unique_ptr<TConnectWorker> FConnectWorker;
};

}  // namespace lw
