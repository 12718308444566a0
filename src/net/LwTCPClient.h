// A connection that knows its server (host and port) and connects to it.
#pragma once

#include <string>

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

    // Fired after a successful connect.
    TLwNotifyEvent OnConnected;

    // Opens the transport (a socket transport of its own when none is set) and
    // connects it to Host and Port. Timeout in milliseconds: TimeoutDefault or 0 is
    // a blocking connect (a timed one of two minutes while an anti-freeze is in use).
    // Raises ELwAlreadyConnected while the transport is open; any failure closes
    // the transport before it reaches the caller.
    virtual void Connect(int timeout = TimeoutDefault);

private:
    std::string FHost;
    int FPort = 0;
    std::string FBoundIP;
    int FBoundPort = 0;
};

}  // namespace lw
