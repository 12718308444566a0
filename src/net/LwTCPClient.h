// A connection that knows its server (host and port) and connects to it.
#pragma once

#include <memory>
#include <string>

#include "net/LwIOHandlerSocket.h"
#include "net/LwIOHandlerTLS.h"
#include "net/LwTCPConnection.h"

namespace lw {

class TLwTCPClient : public TLwTCPConnection {
public:
    TLwTCPClient() = default;

    [[nodiscard]] const std::string& Host() const noexcept { return FHost; }
    void SetHost(std::string value) { FHost = std::move(value); }
    [[nodiscard]] int Port() const noexcept { return FPort; }
    void SetPort(int value) noexcept { FPort = value; }
    // The local address and port to bind before connecting; empty and 0 mean any.
    [[nodiscard]] const std::string& BoundIP() const noexcept { return FBoundIP; }
    void SetBoundIP(std::string value) { FBoundIP = std::move(value); }
    [[nodiscard]] int BoundPort() const noexcept { return FBoundPort; }
    void SetBoundPort(int value) noexcept { FBoundPort = value; }

    // How the connection is secured: secTLS makes Connect use a TLS transport,
    // secSTARTTLS a TLS transport that stays plain until the protocol starts TLS.
    // Applies to the transport the client creates itself; a transport set with
    // SetIOHandler is used as it is.
    [[nodiscard]] TLwSecurity Security() const noexcept { return FSecurity; }
    void SetSecurity(TLwSecurity value) noexcept { FSecurity = value; }
    // The fingerprint of the one unverifiable certificate to accept (LwIOHandlerTLS.h).
    [[nodiscard]] const std::string& TrustedFingerprint() const noexcept { return FTrustedFingerprint; }
    void SetTrustedFingerprint(std::string value) { FTrustedFingerprint = std::move(value); }
    // A PEM file of authorities to trust beside the system's; empty for none.
    [[nodiscard]] const std::string& CAFile() const noexcept { return FCAFile; }
    void SetCAFile(std::string value) { FCAFile = std::move(value); }

    // How the transports this client creates look up host names (LwIOHandlerSocket.h);
    // tests set a resolver of their own.
    [[nodiscard]] const TLwResolver& Resolver() const noexcept { return FResolver; }
    void SetResolver(TLwResolver value) { FResolver = std::move(value); }
    // The limit, in milliseconds, of a connect with the default timeout while an
    // anti-freeze is in use (lookup and every address tried, together).
    [[nodiscard]] int AntiFreezeConnectTimeout() const noexcept { return FAntiFreezeConnectTimeout; }
    void SetAntiFreezeConnectTimeout(int value) noexcept { FAntiFreezeConnectTimeout = value; }

    // Fired after a successful connect.
    TLwNotifyEvent OnConnected;

    // True while Connect runs (and, for a descendant, its whole opening of the
    // session): a Disconnect meanwhile cancels it.
    [[nodiscard]] bool Connecting() const noexcept { return FConnecting; }

    // Opens the transport (a socket transport of its own when none is set) and
    // connects it to Host and Port. Timeout in milliseconds: TimeoutDefault or 0 is
    // a blocking connect (a timed one of two minutes while an anti-freeze is in use).
    // Raises ELwAlreadyConnected while the transport is open; any failure closes
    // the transport before it reaches the caller.
    virtual void Connect(int timeout = TimeoutDefault);
    // The connection's Disconnect; while connecting (a window event run by the
    // anti-freeze) it also closes a transport that is not open yet (a lookup under
    // way), so that the connect ends at its next look with ELwClosedSocket.
    void Disconnect() override;

protected:
    // Marks the client as connecting for its lifetime (nests).
    class TConnectingScope {
    public:
        explicit TConnectingScope(TLwTCPClient& client) : FClient(client), FSaved(client.FConnecting)
        {
            client.FConnecting = true;
        }
        ~TConnectingScope() { FClient.FConnecting = FSaved; }
        TConnectingScope(const TConnectingScope&) = delete;
        TConnectingScope& operator=(const TConnectingScope&) = delete;

    private:
        TLwTCPClient& FClient;
        bool FSaved;
    };

private:
    [[nodiscard]] std::unique_ptr<TLwIOHandler> CreateIOHandler() const;
    void SetUpSocket(TLwIOHandlerSocket& socket) const;

    bool FConnecting = false;
    TLwResolver FResolver = LookUpHostAddresses;
    int FAntiFreezeConnectTimeout = TLwIOHandlerSocket::kAntiFreezeConnectTimeout;

    TLwSecurity FSecurity = TLwSecurity::secNone;
    std::string FTrustedFingerprint;
    std::string FCAFile;
    std::string FHost;
    int FPort = 0;
    std::string FBoundIP;
    int FBoundPort = 0;
};

}  // namespace lw
