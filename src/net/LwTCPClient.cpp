#include "net/LwTCPClient.h"

#include <memory>

#include "net/LwException.h"
#include "net/LwIOHandlerSocket.h"

namespace lw {

void TLwTCPClient::Connect(int timeout)
{
    if (IOHandler() == nullptr) {
        auto socket = std::make_unique<TLwIOHandlerSocket>();
        socket->OnStatus = OnStatus;
        AdoptIOHandler(std::move(socket));
    } else if (IOHandler()->IsOpen()) {
        throw ELwAlreadyConnected();
    }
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

}  // namespace lw
