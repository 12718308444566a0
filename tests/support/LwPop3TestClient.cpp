#include "support/LwPop3TestClient.h"

#include <stdexcept>

namespace lw::test {

void PointAt(TLwPOP3& pop, const TPop3TestServer& server)
{
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
}

void DeleteElsewhere(TPop3TestServer& server, int number)
{
    TLwPOP3 other;
    PointAt(other, server);
    other.Connect();
    if (!other.DeleteMessage(number)) throw std::runtime_error("DELE refused");
    other.Quit();
    if (!server.WaitUntilIdle()) throw std::runtime_error("the session did not end");
}

}  // namespace lw::test
