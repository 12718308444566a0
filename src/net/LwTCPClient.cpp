#include "net/LwTCPClient.h"

#include <memory>

#include "net/LwException.h"
#include "net/LwIOHandlerSocket.h"

namespace lw {

// A command connection sends short lines and waits for their replies: Nagle's
// algorithm would hold a command back until the previous one is acknowledged,
// which a delayed acknowledgement stretches to tens of milliseconds.
void TLwTCPClient::SetUpSocket(TLwIOHandlerSocket& socket) const
{
    socket.OnStatus = OnStatus;
    socket.UseNagle = false;
    socket.Resolver = FResolver;
    socket.AntiFreezeConnectTimeout = FAntiFreezeConnectTimeout;
    if (ReadTimeout() > 0) socket.SendTimeout = ReadTimeout();
}

std::unique_ptr<TLwIOHandler> TLwTCPClient::CreateIOHandler() const
{
    if (FSecurity == TLwSecurity::secNone) {
        auto socket = std::make_unique<TLwIOHandlerSocket>();
        SetUpSocket(*socket);
        return socket;
    }
    auto tls = std::make_unique<TLwIOHandlerTLS>();
    tls->OnStatus = OnStatus;
    SetUpSocket(tls->Socket());
    if (ReadTimeout() > 0) tls->IOTimeout = ReadTimeout();
    tls->ImplicitTLS = FSecurity == TLwSecurity::secTLS;
    tls->TrustedFingerprint = FTrustedFingerprint;
    tls->CAFile = FCAFile;
    return tls;
}

void TLwTCPClient::Connect(int timeout)
{
    if (IOHandler() == nullptr || (OwnsIOHandler() && !IOHandler()->IsOpen())) {
        // A new transport for every connect, so a changed Security takes effect.
        AdoptIOHandler(CreateIOHandler());
    } else if (IOHandler()->IsOpen()) {
        throw ELwAlreadyConnected();
    }
    const TConnectingScope connecting(*this);
    try {
        IOHandler()->Open();
        ResetInput();
        IOHandler()->ConnectToHost({FHost, FPort, FBoundIP, FBoundPort, timeout});
        if (Intercept() != nullptr) Intercept()->Connect(*this);
        DoStatus(TLwStatus::hsConnected, FHost);
        if (OnConnected) OnConnected(this);
    } catch (...) {
        try {
            CloseTransport();
        } catch (...) {
            // The first failure is the one the caller needs to see.
        }
        throw;
    }
}

void TLwTCPClient::Disconnect()
{
    // A transport that is not open yet (a host name being looked up) is not touched
    // by the connection's Disconnect: closing it stops the lookup's wait.
    if (FConnecting && IOHandler() != nullptr && !IOHandler()->IsOpen()) IOHandler()->Close();
    TLwTCPConnection::Disconnect();
}

}  // namespace lw
