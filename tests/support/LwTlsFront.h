// A TLS front for tests: accepts TLS connections on 127.0.0.1 with the certificate
// the test made (self-signed, expired, for another host...) and relays the decrypted
// bytes to a plain server on 127.0.0.1, say the scriptable POP3 server. The client
// under test so meets a secured POP3 server whose certificate the test chose.
//
//   TPop3TestServer pop;
//   TTlsFront front(MakeTestCertificate(dir, "expired", request), pop.Port());
//   ... the client connects with TLS to 127.0.0.1:front.Port() ...
//
// Each connection is served on a thread of its own; Stop() or the destructor ends
// them all. A client that refuses the certificate simply closes; nothing is relayed.
#pragma once

#include <cstdint>
#include <memory>

#include "support/LwTestCertificate.h"

namespace lw::test {

class TTlsFront {
public:
    // Starts listening at once. Raises std::runtime_error when the certificate or
    // key cannot be used or no port can be had.
    TTlsFront(const TTestCertificate& certificate, std::uint16_t backendPort);
    ~TTlsFront();
    TTlsFront(const TTlsFront&) = delete;
    TTlsFront& operator=(const TTlsFront&) = delete;

    [[nodiscard]] std::uint16_t Port() const noexcept;
    void Stop();

    struct TState;

private:
    std::unique_ptr<TState> FState;
};

}  // namespace lw::test
