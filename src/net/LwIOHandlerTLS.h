// The TLS transport (OpenSSL 3): a TCP connection of its own, secured with TLS 1.2
// or newer from the first byte (ImplicitTLS) or from StartTLS on (STARTTLS). The
// server's certificate is verified against the system's trusted authorities (and
// CAFile) and the host name; a certificate that fails is accepted only when its
// SHA-256 fingerprint equals TrustedFingerprint. Nothing is accepted silently:
// every other failure closes the connection and raises ELwCertificateError.
//
// Everything above this transport (lines, replies, the traffic log) sees the
// decrypted bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/LwException.h"
#include "net/LwIOHandlerSocket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace lw {

// How an account's connection is secured.
enum class TLwSecurity {
    secNone,      // plain TCP
    secSTARTTLS,  // plain TCP, then TLS before any credential (POP3 STLS)
    secTLS        // TLS from the first byte
};

// "None", "STARTTLS", "TLS".
[[nodiscard]] std::string SecurityToText(TLwSecurity security);
// The text of SecurityToText, letter case ignored; anything else gives secTLS, so
// that a mistyped setting never sends a password in clear.
[[nodiscard]] TLwSecurity TextToSecurity(std::string_view text);
// The POP3 port a security uses by default: 995 for TLS, 110 otherwise.
[[nodiscard]] constexpr int DefaultPOP3Port(TLwSecurity security) noexcept
{
    return security == TLwSecurity::secTLS ? 995 : 110;
}
// Upper-case hex digits only (colons, blanks and letter case of fingerprints ignored).
[[nodiscard]] std::string NormalizeFingerprint(std::string_view fingerprint);
// The TLS client context of a trust store (the system's trusted authorities, plus
// those of caFile when given), made once per process and trust store; made again
// when caFile has changed on disk. Null, with failure set to a text for the user,
// when it cannot be made.
[[nodiscard]] std::shared_ptr<ssl_ctx_st> SharedClientContext(const std::string& caFile, std::string& failure);

class TLwIOHandlerTLS : public TLwIOHandler {
public:
    // The longest wait for the TLS handshake, in milliseconds.
    static constexpr int kHandshakeTimeout = 60000;

    TLwIOHandlerTLS();
    ~TLwIOHandlerTLS() override;

    // True: the handshake follows the TCP connect. False: the connection stays plain
    // until StartTLS.
    bool ImplicitTLS = true;
    // The fingerprint of a certificate the user trusts although it cannot be verified.
    std::string TrustedFingerprint;
    // A PEM file of further trusted authorities; empty for the system's only.
    std::string CAFile;
    int HandshakeTimeout = kHandshakeTimeout;
    // The longest wait for the socket inside one receive or send once TLS is on (the
    // rest of a record, room to write), in milliseconds.
    int IOTimeout = kHandshakeTimeout;

    void Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return FSocket.IsOpen(); }
    // With TLS on: true only once decrypted data (or the end of the connection)
    // is there, so a receive after it never waits.
    [[nodiscard]] bool Readable(int timeoutMs) override;
    TLwIOResult Recv(char* buffer, std::size_t count) override;
    TLwIOResult Send(const char* buffer, std::size_t count) override;
    // The socket's room less what the records add (under 1/16 of the text).
    [[nodiscard]] std::size_t SendRoom() const override { return FSocket.SendRoom() / 16 * 15; }
    void ConnectToHost(const TLwConnectTarget& target) override;
    // The handshake and the certificate check over the open connection.
    void StartTLS() override;

    [[nodiscard]] bool Secured() const noexcept { return FSecured; }
    // The server's certificate of the current (or last) handshake.
    [[nodiscard]] const TLwCertificateInfo& PeerCertificate() const noexcept { return FPeerCertificate; }
    // "TLSv1.3" and the cipher, for the debug log; empty before the handshake.
    [[nodiscard]] std::string SessionDescription() const;
    [[nodiscard]] TLwIOHandlerSocket& Socket() noexcept { return FSocket; }

private:
    struct TSslFree {
        void operator()(ssl_st* ssl) const noexcept;
    };

    void Handshake();
    void CheckPeerCertificate();
    // Waits until the socket is ready for the direction OpenSSL asked for (sslError)
    // until deadlineMs (steady clock); a wait beyond it raises the time-out of its
    // stage. The anti-freeze runs meanwhile; a window event that closes the
    // transport ends the wait with ELwClosedSocket.
    enum class TStage { Handshake, Receive, Send };
    void WaitForSocket(int sslError, long long deadlineMs, TStage stage);
    // For the set-up and the handshake: closes the connection and raises ELwTLSError.
    [[noreturn]] void RaiseTLSError(const std::string& what);
    // For a receive or send once connected: raises ELwTLSError and leaves the closing
    // to the connection, which announces the drop.
    [[noreturn]] void RaiseTransferError(const std::string& what);
    [[nodiscard]] long long IODeadline() const;

    TLwIOHandlerSocket FSocket;
    std::string FHost;
    std::shared_ptr<ssl_ctx_st> FContext;  // shared by every connection with the same trust store
    std::unique_ptr<ssl_st, TSslFree> FSsl;
    bool FSecured = false;  // the handshake and the certificate check passed
    std::vector<int> FVerifyErrors;
    TLwCertificateInfo FPeerCertificate;
};

}  // namespace lw
