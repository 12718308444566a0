/*
 * Resolves a host name, connects a TCP socket to it, within a deadline where one applies, and then
 * waits for, receives and sends octets on it. ConnectToHost drives the connect: it gets the
 * addresses, then gives each in turn to ConnectTo, until one succeeds. In a timed connect the
 * blocking parts run on threads, TLookup for the name and TConnectWorker for the socket, while
 * WaitPumping waits in short slices and lets TLwAntiFreeze process events in between. Such an
 * event may call Close, so FClosedByCaller is checked after every slice. FSocket is closed only
 * after the connect worker using it has ended. System errors are turned into Winsock numbers: Recv
 * and Send return them, the other steps raise them.
 */
#include "net/LwIOHandlerSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "net/LwAntiFreeze.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;

struct TErrnoMapping {
    int Errno;
    int Number;
};

// Searched from the top, first match wins. EAGAIN needs no entry of its own, since on Linux it has
// the value of EWOULDBLOCK. EPIPE and ESHUTDOWN share 10058, so the way back from number to errno
// is not unique.
constexpr TErrnoMapping kErrnoMappings[] = {
    {EINTR, 10004},         {EBADF, 10009},        {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},        {EMFILE, 10024},       {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},      {EPIPE, 10058},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
};

struct TErrorText {
    int Number;
    const char* Text;
};

constexpr TErrorText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

// Must be called straight after getaddrinfo: for EAI_SYSTEM the real reason is in errno, which any
// call in between could overwrite. EAI_MEMORY has no number of its own and is reported as ENOBUFS,
// that is 10055.
int LookupErrorNumber(int gaiError)
{
    switch (gaiError) {
        case EAI_AGAIN:
            return kTryAgain;
        case EAI_MEMORY:
            return SocketErrorFromErrno(ENOBUFS);
        case EAI_SYSTEM:
            return SocketErrorFromErrno(errno);
        default:  // EAI_NONAME, EAI_NODATA, EAI_FAIL, no address of a usable family
            return kHostNotFound;
    }
}

bool IsDottedIPv4(const std::string& host)
{
    in_addr unused{};
    return inet_pton(AF_INET, host.c_str(), &unused) == 1;
}

std::string AddressText(const sockaddr* address)
{
    // Large enough for either family, and zeroed, so that a failed inet_ntop leaves an empty text
    // instead of stray octets.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    inet_ntop(address->sa_family, raw, text, sizeof(text));
    return text;
}

TLwSocketAddress MakeAddress(const addrinfo& found, int port)
{
    TLwSocketAddress result;
    std::memcpy(&result.Address, found.ai_addr, found.ai_addrlen);
    result.Length = found.ai_addrlen;
    // The lookup is made without a service name, so the addresses found carry no port; it is
    // filled in here in network byte order, at the place the family keeps it.
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (found.ai_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&result.Address)->sin_port = networkPort;
    } else {
        reinterpret_cast<sockaddr_in6*>(&result.Address)->sin6_port = networkPort;
    }
    result.Text = AddressText(found.ai_addr);
    return result;
}

// A lookup on a thread of its own, which may outlive the connect that started it
// (a resolver that never answers cannot be stopped): the state is shared.
class TLookup {
public:
    // The thread gets its own copies of the resolver, host and port and a share of the state, so
    // the caller may give up and go away at any time. Whatever the resolver itself refers to must
    // outlive that detached thread as well.
    static std::shared_ptr<TLookup> Start(const TLwResolver& resolver, const std::string& host, int port)
    {
        auto lookup = std::make_shared<TLookup>();
        std::thread([lookup, resolver, host, port] {
            std::vector<TLwSocketAddress> addresses;
            std::exception_ptr error;
            // An exception leaving a thread's function would end the whole program, so it is kept
            // here and raised again by Take on the waiting thread.
            try {
                addresses = resolver(host, port);
            } catch (...) {
                error = std::current_exception();
            }
            // Taken only after the resolver has returned: held during the lookup, it would keep
            // WaitDone from returning when its time is up.
            std::lock_guard guard(lookup->FLock);
            lookup->FAddresses = std::move(addresses);
            lookup->FError = error;
            lookup->FDone = true;
            lookup->FChanged.notify_all();
        }).detach();
        return lookup;
    }

    [[nodiscard]] bool WaitDone(int ms)
    {
        std::unique_lock guard(FLock);
        // The condition makes a wait return at once when the lookup finished earlier, and go on
        // waiting after a spurious wakeup.
        return FChanged.wait_for(guard, std::chrono::milliseconds(ms), [this] { return FDone; });
    }
    // The addresses; raises the lookup's error. Only after WaitDone returned true.
    std::vector<TLwSocketAddress> Take()
    {
        std::lock_guard guard(FLock);
        if (FError) std::rethrow_exception(FError);
        // Moves the addresses out, so a second call would not get them again.
        return std::move(FAddresses);
    }

private:
    // Guards the done flag, the addresses and the error, which the lookup's thread writes and the
    // waiting thread reads.
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FDone = false;
    std::vector<TLwSocketAddress> FAddresses;
    std::exception_ptr FError;
};

// Fixes the local end before connecting. An empty boundIP means any local address, and port 0 lets
// the system choose one. A boundIP of the other family than the socket's does not parse and raises
// 10049; ConnectToHost then goes on to the next address, which may be of the fitting family.
void BindSocket(int fd, int family, const std::string& boundIP, int boundPort)
{
    sockaddr_storage local{};
    socklen_t length = 0;
    const auto port = htons(static_cast<std::uint16_t>(boundPort));
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
        v4->sin_family = AF_INET;
        v4->sin_port = port;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        if (!boundIP.empty() && inet_pton(AF_INET, boundIP.c_str(), &v4->sin_addr) != 1) {
            RaiseSocketError(SocketErrorFromErrno(EADDRNOTAVAIL));
        }
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        v6->sin6_addr = in6addr_any;
        if (!boundIP.empty() && inet_pton(AF_INET6, boundIP.c_str(), &v6->sin6_addr) != 1) {
            RaiseSocketError(SocketErrorFromErrno(EADDRNOTAVAIL));
        }
        length = sizeof(sockaddr_in6);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
        RaiseSocketError(SocketErrorFromErrno(errno));
    }
}

// Negative, so it can never be mistaken for an errno value, which is positive.
constexpr int kConnectStopped = -1;

// Asks for a send buffer of size octets and gives the room it is sure to hold: half
// of what the system granted, which it counts with its bookkeeping (0 when unknown).
std::size_t AskSendBuffer(int fd, int size) noexcept
{
    if (size > 0) (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &granted, &length) != 0 || granted <= 0) return 0;
    return static_cast<std::size_t>(granted) / 2;
}

// Connects fd, waiting without limit until the connection is made, fails, or
// stopFd (when >= 0) becomes readable. Returns 0, an errno value or kConnectStopped.
int ConnectSocket(int fd, const sockaddr* address, socklen_t length, int stopFd)
{
    // Kept to be put back at the end: the socket is non-blocking only while connecting, so that
    // the wait can happen in poll, where stopFd can interrupt it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    int error = 0;
    if (connect(fd, address, length) != 0) {
        error = errno;
        // After EINTR the connect goes on in the background, just as with EINPROGRESS. Calling
        // connect again would not restart it but fail with EALREADY, so both cases wait for the
        // outcome in poll.
        if (error == EINPROGRESS || error == EINTR) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
            // Without a stop descriptor the second entry is left out of the poll, and its revents
            // are not looked at below.
            const nfds_t count = stopFd >= 0 ? 2 : 1;
            for (;;) {
                if (poll(fds, count, -1) < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    break;
                }
                // Looked at before the socket, so a stop wins when both are ready in the same
                // poll.
                if (count == 2 && fds[1].revents != 0) {
                    error = kConnectStopped;
                    break;
                }
                // Any event counts, since a failed connect may show as an error or hang-up. Which
                // it was comes from SO_ERROR: 0 when the connection is made, else the errno of the
                // failure, and either replaces the EINPROGRESS still in error.
                if (fds[0].revents != 0) {
                    socklen_t size = sizeof(error);
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                    break;
                }
            }
        }
    }
    // Done on failure too. Recv and Send count on a blocking socket: Send takes EAGAIN to mean
    // that SendTimeout has run out. The result is already in error, so an errno changed here does
    // no harm.
    fcntl(fd, F_SETFL, flags);
    return error;
}

}  // namespace

TLwSocketAddress IPv4SocketAddress(const std::string& dotted, int port)
{
    TLwSocketAddress result;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.Address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    // The text must be a full dotted address; anything else is raised as host not found (11001)
    // and not looked up.
    if (inet_pton(AF_INET, dotted.c_str(), &v4->sin_addr) != 1) RaiseSocketError(kHostNotFound);
    result.Length = sizeof(sockaddr_in);
    result.Text = dotted;
    return result;
}

std::vector<TLwSocketAddress> LookUpHostAddresses(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the system may list the same address once for each type, and each copy
    // would be tried as an address of its own.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) RaiseSocketError(LookupErrorNumber(rc));
    // Frees the list on every way out, also when building the result throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
    std::vector<TLwSocketAddress> addresses;
    // Two passes put the IPv4 addresses before the IPv6 ones and keep the system's order within
    // each family: found as A6, B4, C6, D4, they are returned as B4, D4, A6, C6.
    for (const int family : {AF_INET, AF_INET6}) {
        for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
            if (ai->ai_family == family) addresses.push_back(MakeAddress(*ai, port));
        }
    }
    if (addresses.empty()) RaiseSocketError(kHostNotFound);
    return addresses;
}

int SocketErrorFromErrno(int errnoValue) noexcept
{
    for (const TErrnoMapping& m : kErrnoMappings) {
        if (m.Errno == errnoValue) return m.Number;
    }
    // A value without an entry goes through unchanged, so a number that is not a Winsock one may
    // reach the caller; SocketErrorDescription has no text for it.
    return errnoValue;
}

std::string SocketErrorDescription(int errorNumber)
{
    for (const TErrorText& t : kErrorTexts) {
        if (t.Number == errorNumber) return t.Text;
    }
    return {};
}

std::string SocketErrorMessage(int errorNumber)
{
    // For 10061 this gives "Socket Error # 10061", CR LF and "Connection refused."; for a number
    // without a text the message ends after the line break.
    return Format("Socket Error # %d", errorNumber) + "\r\n" + SocketErrorDescription(errorNumber);
}

void RaiseSocketError(int errorNumber)
{
    throw ELwSocketError(errorNumber, SocketErrorMessage(errorNumber));
}

// ---- the worker of a timed connect ----
//
// Owns a copy of the address and a stop signal; touches nothing else but the
// socket, which its owner closes only after the worker has ended (the
// destructor stops the worker and waits for it).
class TLwIOHandlerSocket::TConnectWorker {
public:
    TConnectWorker(int fd, const sockaddr* address, socklen_t length)
        : FStopFd(eventfd(0, EFD_CLOEXEC)), FLength(length)
    {
        if (FStopFd < 0) RaiseSocketError(SocketErrorFromErrno(errno));
        // Copied before the thread starts, so the worker does not depend on the caller's address
        // staying alive.
        std::memcpy(&FAddress, address, length);
        FDoneFuture = FDone.get_future();
        try {
            FThread = std::thread([this, fd] {
                // The error is written before the promise is set, and the waiting side reads it
                // only once the future is ready; that order makes the read sound without a lock.
                FError = ConnectSocket(fd, reinterpret_cast<const sockaddr*>(&FAddress), FLength, FStopFd);
                FDone.set_value();
            });
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // descriptor has to be closed here.
            close(FStopFd);
            throw;
        }
    }
    // The order matters: without Stop the join could last as long as the connect itself, and the
    // stop descriptor may be closed only after the join, since the thread polls it until then.
    ~TConnectWorker()
    {
        Stop();
        FThread.join();
        close(FStopFd);
    }
    TConnectWorker(const TConnectWorker&) = delete;
    TConnectWorker& operator=(const TConnectWorker&) = delete;

    [[nodiscard]] bool WaitDone(int ms)
    {
        return FDoneFuture.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
    // Nothing reads the eventfd, so once written it stays readable: a stop sent before the thread
    // reaches poll is still seen, and one sent after the thread has finished changes nothing.
    void Stop() noexcept
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(FStopFd, &one, sizeof(one));
    }
    // 0, an errno value or kConnectStopped; valid once WaitDone returned true.
    [[nodiscard]] int Error() const noexcept { return FError; }

private:
    int FStopFd;
    sockaddr_storage FAddress{};
    socklen_t FLength;
    int FError = 0;
    std::promise<void> FDone;
    std::future<void> FDoneFuture;
    std::thread FThread;
};

// ---- TLwIOHandlerSocket ----

TLwIOHandlerSocket::TLwIOHandlerSocket() = default;

TLwIOHandlerSocket::~TLwIOHandlerSocket()
{
    Close();
}

// Makes no connection, only drops an earlier one; the connecting is done by ConnectToHost.
void TLwIOHandlerSocket::Open()
{
    Close();
}

// Blocks until the worker's thread has ended, which the stop signal brings about; does nothing
// when there is no worker.
void TLwIOHandlerSocket::StopConnectWorker() noexcept
{
    FConnectWorker.reset();
}

void TLwIOHandlerSocket::CloseSocket() noexcept
{
    // Has to come before the close: the worker still uses the descriptor, and the system could
    // give the same number to another file as soon as it is free.
    StopConnectWorker();
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    FSendRoom = 0;
}

void TLwIOHandlerSocket::Close()
{
    // Tells a WaitPumping further up the call stack that the connection was given up.
    // ConnectToHost uses CloseSocket instead, which leaves the flag alone, when it drops a failed
    // attempt to try the next address.
    FClosedByCaller = true;
    CloseSocket();
}

namespace {
// The time left until the deadline, rounded up: a wait never ends before it.
std::int64_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    // With 0.4 ms left the result is 1; rounded down to 0 it would make Readable report a timeout
    // too early.
    return left <= left.zero() ? 0 : std::chrono::ceil<std::chrono::milliseconds>(left).count();
}
}  // namespace

bool TLwIOHandlerSocket::Readable(int timeoutMs)
{
    if (FSocket < 0) throw ELwClosedSocket();
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    pollfd fd{FSocket, POLLIN, 0};
    for (;;) {
        int wait = -1;
        if (timeoutMs != TimeoutInfinite) {
            // Worked out anew on each pass, so a poll interrupted by a signal goes on with the
            // time that is left and not with the full timeout.
            wait = static_cast<int>(MillisecondsLeft(deadline));
        }
        const int rc = poll(&fd, 1, wait);
        // Also true when the peer has closed or the socket has failed: the next Recv will not
        // block then, but returns 0 octets or the error.
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) RaiseSocketError(SocketErrorFromErrno(errno));
    }
}

// The system may drop this setting by itself as the connection goes on, which is why Recv sets it
// again after each successful read.
void RearmQuickAck(int socket) noexcept
{
    // Not every socket is TCP (tests use socket pairs): a refusal is of no matter.
    const int on = 1;
    (void)setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
}

TLwIOResult TLwIOHandlerSocket::Recv(char* buffer, std::size_t count)
{
    if (FSocket < 0) throw ELwClosedSocket();
    for (;;) {
        const ssize_t n = recv(FSocket, buffer, count, 0);
        if (n > 0) RearmQuickAck(FSocket);
        // A count of 0 without an error means that the peer has closed its side. Signals are
        // handled here by reading again, so they do not reach the caller.
        if (n >= 0) return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR) return {0, SocketErrorFromErrno(errno)};
    }
}

TLwIOResult TLwIOHandlerSocket::Send(const char* buffer, std::size_t count)
{
    if (FSocket < 0) throw ELwClosedSocket();
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into the error EPIPE (10058); without
        // it SIGPIPE would by default end the program. Fewer octets than count may be taken, and
        // the caller has to send the rest.
        const ssize_t n = send(FSocket, buffer, count, MSG_NOSIGNAL);
        if (n >= 0) return {static_cast<std::size_t>(n), 0};
        // A send that found no room within SendTimeout (SO_SNDTIMEO) has timed out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, SocketErrorFromErrno(ETIMEDOUT)};
        if (errno != EINTR) return {0, SocketErrorFromErrno(errno)};
    }
}

// Calls done with the milliseconds it may wait, until it returns true (the result is true) or the
// deadline passes (false). The time is checked first, so with a deadline already past done is not
// called at all.
bool TLwIOHandlerSocket::WaitPumping(const std::function<bool(int)>& done, TClock::time_point deadline)
{
    // The clamp turns an IdleTimeOut of 0 or less into 1 ms, which keeps the loop from spinning
    // without a pause, and caps a long one so that events are still processed often.
    const int slice = TLwAntiFreeze::InUse() ? std::clamp(TLwAntiFreeze::Current()->IdleTimeOut, 1, kConnectSleepSlice)
                                             : kConnectSleepSlice;
    for (;;) {
        const std::int64_t left = MillisecondsLeft(deadline);
        if (left <= 0) return false;
        if (done(static_cast<int>(std::min<std::int64_t>(slice, left)))) return true;
        // A Close called from here destroys the connect worker that TimedConnect's done uses, so
        // the flag has to be checked before done is called again.
        TLwAntiFreeze::DoProcess(true);
        // A window event may have closed the transport meanwhile.
        if (FClosedByCaller) throw ELwClosedSocket();
    }
}

void TLwIOHandlerSocket::ConnectToHost(const TLwConnectTarget& target)
{
    FClosedByCaller = false;
    CloseSocket();
    // Default or 0 means no limit and a plain blocking connect, unless an anti-freeze object is in
    // use: then it is timed with AntiFreezeConnectTimeout. An explicit TimeoutInfinite is timed as
    // well, so events are still processed, but without a deadline that could be reached.
    const bool defaultTimeout = target.Timeout == TimeoutDefault || target.Timeout == 0;
    const bool timed = !defaultTimeout || TLwAntiFreeze::InUse();
    const int timeout = defaultTimeout ? AntiFreezeConnectTimeout : target.Timeout;
    // Without a limit the deadline lies far beyond any wait.
    const TClock::time_point deadline = !timed || timeout == TimeoutInfinite
                                            ? TClock::time_point::max() - std::chrono::hours(24 * 365)
                                            : TClock::now() + std::chrono::milliseconds(std::max(timeout, 0));

    const bool dotted = IsDottedIPv4(target.Host);
    std::vector<TLwSocketAddress> addresses;
    if (dotted) {
        addresses.push_back(IPv4SocketAddress(target.Host, target.Port));
    } else {
        DoStatus(TLwStatus::hsResolving, target.Host);
        addresses = SameText(target.Host, "LOCALHOST")
                        ? std::vector<TLwSocketAddress>{IPv4SocketAddress("127.0.0.1", target.Port)}
                        : Resolve(target.Host, target.Port, timed, deadline);
    }
    // Each address in turn; an attempt that fails or runs out of its share of the
    // time gives way to the next, and the last failure is the one reported.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::size_t left = addresses.size() - i;
        const auto now = TClock::now();
        // Shares out what is left at this moment, so time an attempt did not use goes to the later
        // ones. With three addresses and 30 s the first gets 10 s; if it fails after 1 s, the
        // second gets half of 29 s, 14.5 s, and the last gets all that remains.
        const TClock::time_point share =
            left == 1 || !timed || deadline <= now ? deadline : now + (deadline - now) / static_cast<long>(left);
        try {
            ConnectTo(addresses[i], target, timed, share);
            return;
        } catch (const ELwClosedSocket&) {
            throw;
        } catch (...) {
            // ConnectTo leaves its socket open when it throws; it is closed here, before the next
            // attempt or before the error goes on to the caller.
            CloseSocket();
            if (left == 1 || (timed && TClock::now() >= deadline)) throw;
        }
    }
}

std::vector<TLwSocketAddress> TLwIOHandlerSocket::Resolve(const std::string& host, int port, bool timed,
                                                          TClock::time_point deadline)
{
    if (!timed) return Resolver(host, port);
    const std::shared_ptr<TLookup> lookup = TLookup::Start(Resolver, host, port);
    // On a timeout the lookup's thread runs on by itself; its result is dropped with the last
    // share of the state.
    if (!WaitPumping([&](int ms) { return lookup->WaitDone(ms); }, deadline)) throw ELwConnectTimeout();
    return lookup->Take();
}

// Expects that no socket is open, since FSocket is overwritten. Binding and options come before
// the connect, so they hold from its start.
void TLwIOHandlerSocket::ConnectTo(const TLwSocketAddress& address, const TLwConnectTarget& target, bool timed,
                                   TClock::time_point deadline)
{
    const int family = address.Address.ss_family;
    FSocket = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) RaiseSocketError(SocketErrorFromErrno(errno));
    if (!target.BoundIP.empty() || target.BoundPort != 0) {
        BindSocket(FSocket, family, target.BoundIP, target.BoundPort);
    }
    if (!UseNagle) {
        const int on = 1;
        if (setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
            RaiseSocketError(SocketErrorFromErrno(errno));
        }
    }
    if (SendTimeout > 0) {
        // The limit is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
        const timeval limit{SendTimeout / 1000, static_cast<suseconds_t>((SendTimeout % 1000) * 1000)};
        if (setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
            RaiseSocketError(SocketErrorFromErrno(errno));
        }
    }
    FSendRoom = AskSendBuffer(FSocket, SendBufferSize);
    DoStatus(TLwStatus::hsConnecting, address.Text);
    if (timed) {
        TimedConnect(address, deadline);
        return;
    }
    // Without a stop descriptor kConnectStopped cannot come back, so a result other than 0 is an
    // errno value.
    const int error = ConnectSocket(FSocket, reinterpret_cast<const sockaddr*>(&address.Address), address.Length, -1);
    if (error != 0) RaiseSocketError(SocketErrorFromErrno(error));
}

void TLwIOHandlerSocket::TimedConnect(const TLwSocketAddress& address, TClock::time_point deadline)
{
    FConnectWorker =
        std::make_unique<TConnectWorker>(FSocket, reinterpret_cast<const sockaddr*>(&address.Address), address.Length);
    if (!WaitPumping([this](int ms) { return FConnectWorker->WaitDone(ms); }, deadline)) {
        CloseSocket();  // stops the worker and waits for it first
        throw ELwConnectTimeout();
    }
    // Read before the worker is destroyed on the next line. It cannot be kConnectStopped, because
    // the stop signal is sent only by the worker's destructor.
    const int error = FConnectWorker->Error();
    StopConnectWorker();
    // A failed timed connect is raised as ELwConnectException with the same message text; the
    // untimed way in ConnectTo raises ELwSocketError, which is also given the number.
    if (error != 0) throw ELwConnectException(SocketErrorMessage(SocketErrorFromErrno(error)));
}

}  // namespace lw
