// Logging in with SASL mechanisms (AUTH) against a real server: Dovecot offering
// SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, PLAIN and LOGIN; the client and the
// companion choose, and the traffic log never shows a credential.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/LwLogEvent.h"
#include "net/LwPOP3.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwException.h"
#include "support/LwDovecotServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Logs in to a real Dovecot server with one SASL or classic method after another, through the
// client class and through the companion program. One server is prepared for the whole suite and
// shared by its tests, while each test gets a fresh client. LogIn sets host, port, user, password
// and mechanism before it connects, since connecting includes logging in. The tests then check
// which mechanism was used, how a wrong password is reported and what the traffic log reveals.
constexpr const char* kUser = "sasl";
constexpr const char* kPassword = "s3cret-Pa55";

class DovecotAuth : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves Server null, which SetUp later turns into a skipped test instead of a failure.
        if (!TDovecotServer::Available()) return;
        Server = std::make_unique<TDovecotServer>();
        // Mechanisms, user and message are all in place before Start, so the first log-in already
        // finds them.
        Server->SetAuthMechanisms("plain login apop cram-md5 scram-sha-1 scram-sha-256");
        Server->AddUser(kUser, kPassword);
        Server->Deliver(kUser, "From: Ann <ann@example.org>\r\nSubject: signed in\r\n\r\nbody\r\n");
        Server->Start();
    }
    static void TearDownTestSuite() { Server.reset(); }
    void SetUp() override
    {
        // Skipping here keeps the test body from running, so the tests can use Server without
        // checking it for null.
        if (!Server) GTEST_SKIP() << "dovecot is not installed";
    }
    void TearDown() override
    {
        // A test may end with the session already closed or broken. An exception leaving TearDown
        // would be reported as a failure of a test that had passed.
        try {
            Pop.Disconnect();
        } catch (...) {
        }
    }

    void LogIn(TLwAuthMechanism mechanism, const std::string& password = kPassword)
    {
        Pop.SetHost(Server->Host());
        Pop.SetPort(Server->Port());
        Pop.SetUsername(kUser);
        Pop.SetPassword(password);
        Pop.SetAuthMechanism(mechanism);
        Pop.SetReadTimeout(10000);
        Pop.Connect();
    }

    static TProgramResult Cli(std::vector<std::string> args)
    {
        // The connection options go last, so the command and its own options keep their place at
        // the front.
        args.insert(args.end(), {"--host", "127.0.0.1", "--port", std::to_string(Server->Port()), "--user", kUser});
        return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args,
                          {"TZ=UTC", std::string("LETTERWELL_PASSWORD=") + kPassword}, {});
    }

    static inline std::unique_ptr<TDovecotServer> Server;
    TLwPOP3 Pop;
};

TEST_F(DovecotAuth, EachMechanismLogsInAndAutomaticTakesTheStrongest)
{
    for (const TLwAuthMechanism mechanism :
         {TLwAuthMechanism::amScramSha256, TLwAuthMechanism::amScramSha1, TLwAuthMechanism::amCramMD5,
          TLwAuthMechanism::amPlain, TLwAuthMechanism::amUserPass, TLwAuthMechanism::amAPOP}) {
        SCOPED_TRACE(AuthMechanismLabel(mechanism));
        LogIn(mechanism);
        // Asking which mechanism was used proves that the client did not quietly fall back to
        // another one that also works.
        EXPECT_EQ(Pop.UsedAuthMechanism(), mechanism);
        EXPECT_EQ(Pop.MessageCount(), 1);
        // The same client object serves each round, so the session is closed before the next
        // mechanism is set.
        Pop.Disconnect();
    }
    LogIn(TLwAuthMechanism::amAutomatic);
    // The server offers all the mechanisms tried above, so the choice of SCRAM-SHA-256 is the
    // client's own preference.
    EXPECT_EQ(Pop.UsedAuthMechanism(), TLwAuthMechanism::amScramSha256);
}

TEST_F(DovecotAuth, WrongPasswordIsALoginFailureWithEveryMechanism)
{
    for (const TLwAuthMechanism mechanism :
         {TLwAuthMechanism::amScramSha256, TLwAuthMechanism::amCramMD5, TLwAuthMechanism::amPlain}) {
        SCOPED_TRACE(AuthMechanismLabel(mechanism));
        try {
            LogIn(mechanism, "wrong");
            // FAIL returns from the test and does not throw ELwProtocolReplyError, so the handler
            // below cannot hide it.
            FAIL() << "logged in with a wrong password";
        } catch (const ELwProtocolReplyError& e) {
            EXPECT_TRUE(IsLoginFailureText(e.what())) << e.what();
        }
        // A refused log-in must also close the connection, or the next round would start on a
        // half-open session.
        EXPECT_FALSE(Pop.Connected());
    }
}

TEST_F(DovecotAuth, TrafficLogShowsTheCommandButNeverTheCredential)
{
    TLwLogEvent log;
    log.Active = true;
    log.LogTime = false;
    std::string sent;
    // The newline after each piece keeps a search from matching across two separate sends.
    log.OnSent = [&](TLwLogEvent*, const std::string&, const std::string& data) { sent += data + "\n"; };
    Pop.SetIntercept(&log);
    for (const TLwAuthMechanism mechanism :
         {TLwAuthMechanism::amScramSha256, TLwAuthMechanism::amPlain, TLwAuthMechanism::amUserPass}) {
        LogIn(mechanism);
        Pop.Disconnect();
    }
    // The log is a local variable, but Pop belongs to the fixture and is used again in TearDown.
    // Detaching it here keeps Pop from calling a destroyed object.
    Pop.SetIntercept(nullptr);
    EXPECT_NE(sent.find("AUTH SCRAM-SHA-256 [credentials hidden]"), std::string::npos) << sent;
    EXPECT_NE(sent.find("AUTH PLAIN [credentials hidden]"), std::string::npos) << sent;
    EXPECT_NE(sent.find("PASS [credentials hidden]"), std::string::npos) << sent;
    // This finds the password only in clear text, as PASS would send it. The SASL exchanges encode
    // their data, hence the next check.
    EXPECT_EQ(sent.find(kPassword), std::string::npos) << sent;
    // No base64 response either: every line after AUTH is hidden.
    EXPECT_EQ(sent.find("biws"), std::string::npos) << sent;  // SCRAM's client-first begins "n,,"
}

TEST_F(DovecotAuth, CompanionListsWithEachAuthChoice)
{
    for (const char* method : {"auto", "scram-sha-256", "scram-sha-1", "cram-md5", "plain", "user", "apop"}) {
        TProgramResult r = Cli({"list", "--auth", method});
        EXPECT_EQ(r.ExitStatus, 0) << method << ": " << r.Err;
        EXPECT_NE(r.Out.find("\tsigned in\t"), std::string::npos) << method << ": " << r.Out;
    }
    TProgramResult r = Cli({"list", "--auth", "rot13"});
    // An unknown method counts as a command-line error, so the status is 2 and not the 1 of a
    // failed log-in.
    EXPECT_EQ(r.ExitStatus, 2) << r.Err;
    EXPECT_NE(r.Err.find("unknown log-in method"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace lw::test
