// A client session for tests against the scriptable POP3 server: the connection
// details, and a deletion done elsewhere (as another mail program would).
#pragma once

#include "net/LwPOP3.h"
#include "support/LwPop3TestServer.h"

namespace lw::test {

// Points pop at server on 127.0.0.1 with its user name and password.
void PointAt(TLwPOP3& pop, const TPop3TestServer& server);
// Removes message `number` in a session of its own (DELE, then QUIT), and waits until
// that session has ended. Raises when the server refuses.
void DeleteElsewhere(TPop3TestServer& server, int number);

}  // namespace lw::test
