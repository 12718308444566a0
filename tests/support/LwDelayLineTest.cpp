// The delaying relay in front of a server, as the benchmarks put it in front of Dovecot.
#include "support/LwDelayLine.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRawClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace lw::test {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

TEST(DelayProxy, RelaysBothWaysLateAndEndsWhenTheServerCloses)
{
    TPop3TestServer server;
    server.AddMessage("Subject: a\n\nx\n");
    TDelayProxy proxy(server.Port(), 30ms);
    const auto started = std::chrono::steady_clock::now();
    TRawClient client(proxy.Port());
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);

    const auto sent = std::chrono::steady_clock::now();
    client.Send("USER alice\r\nPASS wonderland\r\nLIST\r\nQUIT\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK send PASS");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 60ms);
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK maildrop has 1 messages"));
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK 1 messages"));
    EXPECT_THAT(client.ReadData(), ::testing::ElementsAre("1 17"));
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK Letterwell test POP3 server signing off"));
    EXPECT_EQ(client.ReadToClose(), "");
}

TEST(DelayProxy, ClosesAClientWhenTheServerIsNotThereAndStopsWithOneConnected)
{
    std::uint16_t closedPort = 0;
    {
        TPop3TestServer gone;
        closedPort = gone.Port();
    }
    TDelayProxy nowhere(closedPort, 10ms);
    TRawClient refused(nowhere.Port());
    EXPECT_EQ(refused.ReadToClose(), "");

    TPop3TestServer server;
    TDelayProxy proxy(server.Port(), 60s);
    TRawClient client(proxy.Port());
    client.SendLine("CAPA");
    const auto started = std::chrono::steady_clock::now();
    proxy.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace lw::test
