// A real POP3 server for integration tests: Dovecot with a self-contained
// configuration in a private temporary folder (nothing under /etc is read),
// listening on a free high port of 127.0.0.1, with passwd-file users whose
// Maildirs are seeded by the test. Start one per test suite: it takes about a
// second to start and one to stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/LwTestPaths.h"

namespace lw::test {

// A blocking line-oriented client on a raw socket, for talking to a server
// without the code under test (readiness checks, raw-protocol tests).
class TRawLineClient {
public:
    // Connects to 127.0.0.1:port; raises std::runtime_error on failure.
    explicit TRawLineClient(std::uint16_t port, int timeoutMs = 5000);
    ~TRawLineClient();
    TRawLineClient(const TRawLineClient&) = delete;
    TRawLineClient& operator=(const TRawLineClient&) = delete;
    TRawLineClient(TRawLineClient&& other) noexcept
        : FSocket(std::exchange(other.FSocket, -1)), FTimeoutMs(other.FTimeoutMs), FBuffer(std::move(other.FBuffer))
    {
    }

    // One line without its CR LF; raises std::runtime_error on a close or timeout.
    [[nodiscard]] std::string ReadLine();
    // Lines up to (not including) the "." line, dot-unstuffed.
    [[nodiscard]] std::string ReadMultiLine();
    // Sends text followed by CR LF.
    void WriteLine(std::string_view text);
    // Sends a command and returns the one-line reply.
    [[nodiscard]] std::string Command(std::string_view text)
    {
        WriteLine(text);
        return ReadLine();
    }
    // Closes the socket at once (no QUIT): the server sees a dropped connection.
    void Drop();

private:
    int FSocket = -1;
    int FTimeoutMs;
    std::string FBuffer;
};

class TDovecotServer {
public:
    TDovecotServer();
    ~TDovecotServer();
    TDovecotServer(const TDovecotServer&) = delete;
    TDovecotServer& operator=(const TDovecotServer&) = delete;

    // Whether the dovecot program is installed (tests skip otherwise).
    [[nodiscard]] static bool Available();

    // Adds a user with a plain-text password and an empty Maildir. Call it before
    // Start: a running server re-reads its user file at most once a second.
    void AddUser(const std::string& user, const std::string& password);
    // Puts one message into the user's Maildir/new, bytes as given; the server
    // sees it at the next log-in. Returns the file's path.
    std::string Deliver(const std::string& user, std::string_view message);
    // Number of message files in the user's Maildir (new and cur).
    [[nodiscard]] int MessageFileCount(const std::string& user) const;

    // Serves TLS with this certificate and key (PEM files): STLS on Port() and
    // implicit TLS on TLSPort(). Takes effect at the next Start.
    void SetTLSCertificate(std::string certFile, std::string keyFile)
    {
        FCertFile = std::move(certFile);
        FKeyFile = std::move(keyFile);
    }

    // The SASL mechanisms the server offers (Dovecot's auth_mechanisms, default
    // "plain login apop"). Takes effect at the next Start.
    void SetAuthMechanisms(std::string mechanisms) { FAuthMechanisms = std::move(mechanisms); }
    // Also accepts OAuth 2.0 access tokens (XOAUTH2, OAUTHBEARER; add them to the
    // mechanisms), checked at the authorization server's introspection endpoint
    // (RFC 7662; the URL may carry the server's client credentials), whose TLS
    // certificate caFile vouches for. The token's "sub" is the user. Takes effect at
    // the next Start.
    void SetOAuth2Introspection(std::string url, std::string caFile)
    {
        FIntrospectionUrl = std::move(url);
        FIntrospectionCA = std::move(caFile);
    }

    // Writes the configuration, starts "dovecot -F -c CONF" and waits until a
    // greeting is read and a test user can log in. Raises std::runtime_error
    // with the server's log when it does not come up within ten seconds.
    void Start();
    // Stops the server (SIGTERM, then SIGKILL after five seconds). Also done by the destructor.
    void Stop();

    [[nodiscard]] std::string Host() const { return "127.0.0.1"; }
    [[nodiscard]] std::uint16_t Port() const noexcept { return FPort; }
    // The implicit-TLS port; 0 without a certificate.
    [[nodiscard]] std::uint16_t TLSPort() const noexcept { return FTLSPort; }
    [[nodiscard]] const std::string& Folder() const noexcept { return FDir->Path(); }
    [[nodiscard]] std::string LogText() const;

private:
    [[nodiscard]] std::string MaildirOf(const std::string& user) const;
    void WriteConfig() const;
    void WritePasswd() const;
    void GiveToMailUser(const std::string& path) const;
    [[nodiscard]] bool Ready() const;

    std::unique_ptr<TempDir> FDir;
    std::string FPasswd;  // passwd-file lines
    std::uint16_t FPort = 0;
    std::uint16_t FTLSPort = 0;
    std::string FCertFile;
    std::string FKeyFile;
    std::string FAuthMechanisms = "plain login apop";
    std::string FIntrospectionUrl;
    std::string FIntrospectionCA;
    pid_t FPid = -1;
    int FSerial = 0;
};

}  // namespace lw::test
