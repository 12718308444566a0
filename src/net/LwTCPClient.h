// A connection that knows its server (host and port) and connects to it.
#pragma once

#include <memory>
#include <string>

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

    // Fired after a successful connect.
    TLwNotifyEvent OnConnected;

    // Opens the transport (a socket transport of its own when none is set) and
    // connects it to Host and Port. Timeout in milliseconds: TimeoutDefault or 0 is
    // a blocking connect (a timed one of two minutes while an anti-freeze is in use).
    // Raises ELwAlreadyConnected while the transport is open; any failure closes
    // the transport before it reaches the caller.
    virtual void Connect(int timeout = TimeoutDefault);

private:
    [[nodiscard]] std::unique_ptr<TLwIOHandler> CreateIOHandler() const;

    TLwSecurity FSecurity = TLwSecurity::secNone;
    std::string FTrustedFingerprint;
    std::string FCAFile;
    std::string FHost;
    int FPort = 0;
    std::string FBoundIP;
    int FBoundPort = 0;
};

}  // namespace lw
