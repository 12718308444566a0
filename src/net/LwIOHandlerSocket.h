// The socket transport: one TCP connection over POSIX sockets. Failures carry
// the socket error numbers of the table below (10061 for a refused connection,
// 11001 for a host name that does not exist), mapped from errno and from the
// name-lookup errors.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/LwTCPConnection.h"

namespace lw {

// The socket error number for an errno value (the value itself when unmapped).
[[nodiscard]] int SocketErrorFromErrno(int errnoValue) noexcept;
// The description of a socket error number ("Connection refused."); empty when unknown.
[[nodiscard]] std::string SocketErrorDescription(int errorNumber);
// "Socket Error # <n>" CR LF and the description.
[[nodiscard]] std::string SocketErrorMessage(int errorNumber);
[[noreturn]] void RaiseSocketError(int errorNumber);
// Asks the system to acknowledge what arrives on a TCP socket at once rather than
// after the delayed-acknowledgement pause (~40 ms on Linux), which stalls a reply
// that spans several packets when the server waits for the acknowledgement.
// Linux clears the request by itself, so it is made again after every receive.
void RearmQuickAck(int socket) noexcept;

// One address of a host, ready for connect(), with its text form.
struct TLwSocketAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
    std::string Text;
};

// The address of a dotted IPv4 text and a port; raises ELwSocketError 11001 for other text.
[[nodiscard]] TLwSocketAddress IPv4SocketAddress(const std::string& dotted, int port);

// Looks up a host name and gives its addresses in the order to try them (IPv4 ones
// first), or raises ELwSocketError (11001 for a name that does not exist). It runs
// on a thread of its own, so it may block; the connect stops waiting for it when
// its time is up or the transport is closed.
using TLwResolver = std::function<std::vector<TLwSocketAddress>(const std::string& host, int port)>;

// The system's resolver (getaddrinfo).
[[nodiscard]] std::vector<TLwSocketAddress> LookUpHostAddresses(const std::string& host, int port);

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
    // Looks up host names; the system's resolver unless a test sets another.
    TLwResolver Resolver = LookUpHostAddresses;
    // Longest wait of a send for room in the socket's buffer, in milliseconds.
    int SendTimeout = 60000;
    // The send buffer asked for (the system may give less): room for a long run of
    // pipelined commands, so a listing over a distant link needs few round trips.
    int SendBufferSize = 1 << 20;

    void Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return FSocket >= 0; }
    [[nodiscard]] bool Readable(int timeoutMs) override;
    TLwIOResult Recv(char* buffer, std::size_t count) override;
    TLwIOResult Send(const char* buffer, std::size_t count) override;
    // Resolves the host ("LOCALHOST" and dotted addresses without a lookup; a name
    // through Resolver, on a thread of its own), then tries each address in turn:
    // creates and binds the socket and connects, blocking, or timed in a worker
    // thread (Timeout > 0, or the default timeout while an anti-freeze is in use).
    // A timed connect waits for the lookup and every attempt within its one
    // Timeout, letting the anti-freeze pump meanwhile; Close from a window event
    // ends it with ELwClosedSocket.
    void ConnectToHost(const TLwConnectTarget& target) override;

    [[nodiscard]] int Handle() const noexcept { return FSocket; }
    // Half the send buffer asked for at connect time (the system counts its own
    // bookkeeping in it too).
    [[nodiscard]] std::size_t SendRoom() const override { return FSendRoom; }

private:
    class TConnectWorker;
    using TClock = std::chrono::steady_clock;

    [[nodiscard]] std::vector<TLwSocketAddress> Resolve(const std::string& host, int port, bool timed,
                                                        TClock::time_point deadline);
    void ConnectTo(const TLwSocketAddress& address, const TLwConnectTarget& target, bool timed,
                   TClock::time_point deadline);
    void TimedConnect(const TLwSocketAddress& address, TClock::time_point deadline);
    // Waits until done(ms) reports true, in slices after each of which the anti-freeze
    // pumps; false when the deadline passed first. Raises ELwClosedSocket when Close
    // ran meanwhile.
    bool WaitPumping(const std::function<bool(int)>& done, TClock::time_point deadline);
    void CloseSocket() noexcept;
    void StopConnectWorker() noexcept;

    int FSocket = -1;
    std::size_t FSendRoom = 0;
    std::unique_ptr<TConnectWorker> FConnectWorker;
    // Set by Close: a connect under way stops at its next look.
    bool FClosedByCaller = false;
};

}  // namespace lw
