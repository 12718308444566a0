/*
 * Loads the certificate, binds a listener and starts an acceptor thread, which gives each accepted
 * socket a session thread. A session completes the TLS handshake first and only then connects to
 * the backend, after which a single loop carries bytes both ways. The threads share TState: they
 * watch the atomic Stopping flag, and Lock guards the list of sessions. Stop() joins the acceptor,
 * then the sessions, and releases the listener and the context last, because the threads use them
 * until they end.
 */
#include "support/LwTlsFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lw::test {

namespace {

// Bounds each wait in poll, so an idle thread looks at Stopping again after at most about 50 ms.
constexpr int kPollSliceMs = 50;

int ConnectLocal(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL turns
// a closed peer into a false return.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct TTlsFront::TState {
    SSL_CTX* Context = nullptr;
    int Listener = -1;
    std::uint16_t Port = 0;
    std::uint16_t Backend = 0;
    std::atomic<bool> Stopping{false};
    std::thread Acceptor;
    std::mutex Lock;
    std::vector<std::thread> Sessions;

    void Accept()
    {
        while (!Stopping) {
            pollfd ready{Listener, POLLIN, 0};
            if (::poll(&ready, 1, kPollSliceMs) <= 0) continue;
            const int client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Finished sessions also stay in the list, since every thread must be joined in
            // Stop().
            std::lock_guard<std::mutex> guard(Lock);
            Sessions.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client)
    {
        // A client that stops talking ends its session rather than the test.
        const timeval limit{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(Context);
        int backend = -1;
        // A failed handshake leaves backend at -1, so the backend never sees that client.
        if (ssl != nullptr && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1) {
            backend = ConnectLocal(Backend);
            if (backend >= 0) Relay(ssl, client, backend);
        }
        // SSL_free does not close a descriptor given by SSL_set_fd, so the client socket is closed
        // separately.
        if (ssl != nullptr) SSL_free(ssl);
        if (backend >= 0) ::close(backend);
        ::close(client);
        ERR_clear_error();
    }

    // Decrypted bytes of the client to the backend and the backend's bytes back, until either closes.
    void Relay(SSL* ssl, int client, int backend)
    {
        char buffer[16384];
        while (!Stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            // Bytes OpenSSL has already decrypted no longer show on the socket, so poll could wait
            // in vain. Pending data skips the poll; revents then stays 0 and the backend waits for
            // the next round.
            if (SSL_pending(ssl) == 0 && ::poll(fds, 2, kPollSliceMs) <= 0) continue;
            if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0 || !WriteAll(backend, buffer, static_cast<std::size_t>(n))) return;
            }
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
                if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) return;
            }
        }
    }
};

TTlsFront::TTlsFront(const TTestCertificate& certificate, std::uint16_t backendPort)
    : FState(std::make_unique<TState>())
{
    // SSL_write on a connection the client has dropped must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    TState& state = *FState;
    state.Backend = backendPort;
    state.Context = SSL_CTX_new(TLS_server_method());
    if (state.Context == nullptr ||
        SSL_CTX_use_certificate_chain_file(state.Context, certificate.CertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(state.Context, certificate.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when the constructor throws, so each failure path frees what
        // it has acquired.
        if (state.Context != nullptr) SSL_CTX_free(state.Context);
        throw std::runtime_error("TLS front: the certificate or key cannot be used");
    }
    state.Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (state.Listener < 0 ||
        ::bind(state.Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state.Listener, 16) != 0 ||
        ::getsockname(state.Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (state.Listener >= 0) ::close(state.Listener);
        SSL_CTX_free(state.Context);
        throw std::runtime_error("TLS front: no port to listen on");
    }
    // The port was left at 0, so the system chose a free one and getsockname wrote it back in
    // network byte order.
    state.Port = ntohs(address.sin_port);
    // Started last, once the fields the thread reads are set. The state lives on the heap, so the
    // captured reference holds until Stop() has joined the thread.
    state.Acceptor = std::thread([&state] { state.Accept(); });
}

TTlsFront::~TTlsFront()
{
    Stop();
}

std::uint16_t TTlsFront::Port() const noexcept
{
    return FState->Port;
}

void TTlsFront::Stop()
{
    TState& state = *FState;
    // Only the first call does the work; the destructor after an explicit Stop() returns here, so
    // nothing is closed or freed twice.
    if (state.Stopping.exchange(true)) return;
    if (state.Acceptor.joinable()) state.Acceptor.join();
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> guard(state.Lock);
        sessions.swap(state.Sessions);
    }
    for (std::thread& session : sessions) session.join();
    ::close(state.Listener);
    SSL_CTX_free(state.Context);
}

}  // namespace lw::test
