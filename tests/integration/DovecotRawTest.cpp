// The Dovecot fixture itself, proved with a raw socket: the server comes up with
// the seeded Maildir and speaks the POP3 that the client relies on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/LwDovecotServer.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Starts one Dovecot server for the whole suite and talks POP3 to it line by line, without the
// mail client. The suite setup gives user raw two fixture messages and leaves rawdel empty; with
// no server started, the tests are skipped. LogIn hands a test an authenticated connection. The
// exact counts and sizes checked for raw depend on its mailbox staying as seeded, so the deletion
// test works on rawdel.
class DovecotRaw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TDovecotServer::Available()) return;
        Server = std::make_unique<TDovecotServer>();
        Server->AddUser("raw", "raw-secret");
        Server->Deliver("raw", ReadFixture("mailbox/plain-text.eml"));
        Server->Deliver("raw", ReadFixture("mailbox/short-body.eml"));
        Server->AddUser("rawdel", "del-secret");
        Server->Start();
    }
    static void TearDownTestSuite() { Server.reset(); }
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "dovecot is not installed";
    }
    static TRawLineClient LogIn(const std::string& user, const std::string& password)
    {
        TRawLineClient client(Server->Port());
        // The greeting must be read before the first command, or it would be taken for the reply
        // to USER. rfind at position 0 can match only at the start, so it is a prefix test.
        EXPECT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
        EXPECT_EQ(client.Command("USER " + user).rfind("+OK", 0), 0u);
        EXPECT_EQ(client.Command("PASS " + password).rfind("+OK", 0), 0u);
        return client;
    }

    static std::unique_ptr<TDovecotServer> Server;
};

std::unique_ptr<TDovecotServer> DovecotRaw::Server;

TEST_F(DovecotRaw, GreetingCarriesAnApopTimeStamp)
{
    TRawLineClient client(Server->Port());
    std::string greeting = client.ReadLine();
    EXPECT_EQ(greeting.rfind("+OK", 0), 0u);
    auto lt = greeting.find('<');
    ASSERT_NE(lt, std::string::npos) << greeting;
    EXPECT_NE(greeting.find('>', lt), std::string::npos) << greeting;
}

TEST_F(DovecotRaw, WrongPasswordIsRefusedWithTheAuthCode)
{
    TRawLineClient client(Server->Port());
    (void)client.ReadLine();
    EXPECT_EQ(client.Command("USER raw").rfind("+OK", 0), 0u);
    EXPECT_EQ(client.Command("PASS wrong"), "-ERR [AUTH] Authentication failed.");
}

TEST_F(DovecotRaw, StatListAndTopCountCrLf)
{
    const std::string plain = ReadFixture("mailbox/plain-text.eml");
    const std::string shortBody = ReadFixture("mailbox/short-body.eml");
    TRawLineClient client = LogIn("raw", "raw-secret");

    // POP3 sizes are octets with each line end counted as two, so the fixture text has to carry CR
    // LF for these sums to agree with the server.
    const std::string total = std::to_string(plain.size() + shortBody.size());
    EXPECT_EQ(client.Command("STAT"), "+OK 2 " + total);
    EXPECT_EQ(client.Command("LIST 1"), "+OK 1 " + std::to_string(plain.size()));
    EXPECT_EQ(client.Command("LIST").rfind("+OK", 0), 0u);
    EXPECT_EQ(client.ReadMultiLine(),
              "1 " + std::to_string(plain.size()) + "\r\n2 " + std::to_string(shortBody.size()) + "\r\n");

    EXPECT_EQ(client.Command("TOP 2 0").rfind("+OK", 0), 0u);
    // TOP with 0 body lines gives the headers and the blank line after them; + 4 keeps that CR LF
    // CR LF in the expected text.
    EXPECT_EQ(client.ReadMultiLine(), shortBody.substr(0, shortBody.find("\r\n\r\n") + 4));
    EXPECT_EQ(client.Command("RETR 1").rfind("+OK", 0), 0u);
    EXPECT_EQ(client.ReadMultiLine(), plain);
    EXPECT_EQ(client.Command("QUIT").rfind("+OK", 0), 0u);
}

TEST_F(DovecotRaw, DeleteTakesEffectOnlyAtQuit)
{
    Server->Deliver("rawdel", "Subject: one\r\n\r\nx\r\n");
    Server->Deliver("rawdel", "Subject: two\r\n\r\ny\r\n");
    {
        TRawLineClient client = LogIn("rawdel", "del-secret");
        EXPECT_EQ(client.Command("DELE 1").rfind("+OK", 0), 0u);
        // Closing without QUIT means the session does not enter the POP3 update state, so the mark
        // set by DELE is dropped and both files remain.
        client.Drop();
    }
    EXPECT_EQ(Server->MessageFileCount("rawdel"), 2);
    {
        TRawLineClient client = LogIn("rawdel", "del-secret");
        EXPECT_EQ(client.Command("DELE 1").rfind("+OK", 0), 0u);
        EXPECT_EQ(client.Command("QUIT").rfind("+OK", 0), 0u);
        // QUIT's reply comes once the expunge is done.
    }
    EXPECT_EQ(Server->MessageFileCount("rawdel"), 1);
}

}  // namespace
}  // namespace lw::test
