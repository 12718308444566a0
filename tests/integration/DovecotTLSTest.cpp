// Secured connections against a real server (Dovecot with certificates made by
// the test): implicit TLS, STARTTLS, certificates that cannot be verified, trust
// by fingerprint, a changed certificate, a wrong host name; and STARTTLS against
// a server without STLS, which must never see a credential.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rtl/LwException.h"
#include "net/LwIOHandlerTLS.h"
#include "net/LwLogEvent.h"
#include "net/LwPOP3.h"
#include "support/LwDovecotServer.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestCertificate.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Runs the POP3 client and the command-line companion against one Dovecot server over implicit TLS
// and STARTTLS, and checks which certificates they accept. The suite setup makes an authority,
// signs a server certificate with it and starts the server with one message. Each fixture test
// gets a fresh client whose traffic is recorded, so that commands and the password can be searched
// for. Tests that put another certificate on the shared server put the first one back at their
// end. The two STARTTLS tests at the end use a scripted server and need no Dovecot.
const char* const kUser = "secure";
const char* const kPassword = "tls-secret-pw";

bool Contains(const std::vector<std::string>& items, const std::string& part)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const std::string& item) { return item.find(part) != std::string::npos; });
}

class DovecotTLSSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TDovecotServer::Available()) return;
        Certs = std::make_unique<TempDir>();
        TTestCertificateRequest ca;
        ca.CommonName = "Letterwell Test Authority";
        ca.AltNames = {};
        ca.Authority = true;
        Authority = MakeTestCertificate(Certs->Path(), "authority", ca);
        TTestCertificateRequest leaf;
        // The request holds a pointer to the authority, not a copy, so Authority must be made
        // first and stay alive while the leaf is signed.
        leaf.Issuer = &Authority;
        ServerCert = MakeTestCertificate(Certs->Path(), "server", leaf);
        Server = std::make_unique<TDovecotServer>();
        Server->AddUser(kUser, kPassword);
        Server->Deliver(kUser, "From: a@example.org\r\nSubject: over TLS\r\n\r\nbody\r\n");
        Server->SetTLSCertificate(ServerCert.CertFile, ServerCert.KeyFile);
        Server->Start();
    }
    static void TearDownTestSuite()
    {
        // The server goes first because its certificate and key files lie in the folder that Certs
        // owns.
        Server.reset();
        Certs.reset();
    }
    void SetUp() override
    {
        if (!Server) GTEST_SKIP() << "dovecot is not installed";
        Log.Active = true;
        Log.OnReceived = [this](TLwLogEvent*, const std::string&, const std::string& data) { Logged += data; };
        Log.OnSent = [this](TLwLogEvent*, const std::string&, const std::string& data) { Sent += data; };
        // Must come before Connect so that the greeting and the first commands are recorded too.
        Pop.SetIntercept(&Log);
        Pop.SetHost(Server->Host());
        Pop.SetUsername(kUser);
        Pop.SetPassword(kPassword);
        Pop.SetReadTimeout(10000);
    }
    void TearDown() override
    {
        Pop.DropConnection();
        // Log is declared after Pop and so is destroyed before it; detaching here keeps Pop from
        // holding a pointer to a dead object in its destructor.
        Pop.SetIntercept(nullptr);
    }

    // Restarts the server with another certificate (the ports change).
    static void ServeCertificate(const TTestCertificate& cert)
    {
        // Port numbers read before this call are stale afterwards: a test has to call
        // UseImplicitTLS or SetPort again before it connects.
        Server->Stop();
        Server->SetTLSCertificate(cert.CertFile, cert.KeyFile);
        Server->Start();
    }

    // Connects with the settings made so far; the certificate error, if any.
    std::unique_ptr<ELwCertificateError> ConnectExpectingCertificateError()
    {
        try {
            Pop.Connect();
        } catch (const ELwCertificateError& e) {
            EXPECT_FALSE(Pop.Connected());
            // The caught object ends with the handler, so the caller gets a copy. A null result
            // means that Connect succeeded; an exception of an unrelated type is not caught here
            // and fails the test.
            return std::make_unique<ELwCertificateError>(e);
        }
        return nullptr;
    }

    void UseImplicitTLS()
    {
        Pop.SetSecurity(TLwSecurity::secTLS);
        // Reads the port at the moment of the call, so this belongs after ServeCertificate, not
        // before it.
        Pop.SetPort(Server->TLSPort());
    }

    static inline std::unique_ptr<TempDir> Certs;
    static inline TTestCertificate Authority;
    static inline TTestCertificate ServerCert;
    static inline std::unique_ptr<TDovecotServer> Server;

    TLwPOP3 Pop;
    TLwLogEvent Log;
    std::string Logged;  // received data, as the traffic log shows it
    std::string Sent;    // every command line the client sent
};

TEST_F(DovecotTLSSuite, ImplicitTLSAndSTARTTLSLogInWithATrustedAuthority)
{
    for (const TLwSecurity security : {TLwSecurity::secTLS, TLwSecurity::secSTARTTLS}) {
        SCOPED_TRACE(SecurityToText(security));
        // Received data piles up over connections; without clearing, the second pass could find
        // the +OK of the first.
        Logged.clear();
        Pop.SetSecurity(security);
        // STARTTLS begins on the plain POP3 port and is upgraded there, while implicit TLS has a
        // port of its own.
        Pop.SetPort(security == TLwSecurity::secTLS ? Server->TLSPort() : Server->Port());
        Pop.SetCAFile(Authority.CertFile);
        Pop.Connect();
        EXPECT_EQ(Pop.MessageCount(), 1);
        // The cast gives null if the connection runs over another kind of handler, which the
        // assertion catches before tls is used.
        const auto* tls = dynamic_cast<TLwIOHandlerTLS*>(Pop.IOHandler());
        ASSERT_NE(tls, nullptr);
        EXPECT_TRUE(tls->Secured());
        EXPECT_NE(tls->SessionDescription().find("TLSv1."), std::string::npos);
        Pop.Quit();
        // The log shows the decrypted dialogue, and the password nowhere.
        EXPECT_NE(Logged.find("+OK"), std::string::npos);
        EXPECT_EQ(Logged.find(kPassword), std::string::npos);
    }
    // STARTTLS asked for the capabilities again once secured: STLS is no longer offered.
    EXPECT_FALSE(Pop.Capabilities().Empty());
}

TEST_F(DovecotTLSSuite, UnverifiedCertificateIsRefusedUntilItsFingerprintIsTrusted)
{
    // An empty request names no issuer, so the certificate signs itself; that is why subject and
    // issuer are equal below.
    const TTestCertificate self = MakeTestCertificate(Certs->Path(), "self", {});
    ServeCertificate(self);
    UseImplicitTLS();
    auto error = ConnectExpectingCertificateError();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(Contains(error->Reasons(), "self-signed")) << error->what();
    // A copy: error is replaced by the later attempts.
    const TLwCertificateInfo info = error->Certificate();
    EXPECT_NE(info.Subject.find("Letterwell test server"), std::string::npos);
    EXPECT_EQ(info.Subject, info.Issuer);
    // 32 bytes as two hex digits each make 64 characters, and 31 colons between them bring it to
    // 95, which is 32 * 3 - 1.
    EXPECT_EQ(info.Fingerprint.size(), 32u * 3 - 1);
    EXPECT_NE(std::string(error->what()).find(info.Fingerprint), std::string::npos);
    EXPECT_EQ(Logged.find(kPassword), std::string::npos);

    // Trusted by fingerprint (written in any letter case, without colons): accepted.
    std::string plain = NormalizeFingerprint(info.Fingerprint);
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(plain.begin(), plain.end(), plain.begin(), [](unsigned char c) { return std::tolower(c); });
    // No CA file is set in this test, so the fingerprint is the sole reason for the next
    // connection to be accepted.
    Pop.SetTrustedFingerprint(plain);
    Pop.Connect();
    EXPECT_EQ(Pop.MessageCount(), 1);
    Pop.Quit();

    // The server changes its certificate: refused again, and the text says so.
    const TTestCertificate other = MakeTestCertificate(Certs->Path(), "other", {});
    // Pop still trusts the fingerprint of the first certificate. That stored value is what lets
    // the client report a change and not just an unknown certificate.
    ServeCertificate(other);
    UseImplicitTLS();
    error = ConnectExpectingCertificateError();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(Contains(error->Reasons(), "has changed")) << error->what();
    EXPECT_NE(NormalizeFingerprint(error->Certificate().Fingerprint), NormalizeFingerprint(info.Fingerprint));

    // The same holds after STARTTLS: no credential is sent over an unverified channel.
    Pop.SetSecurity(TLwSecurity::secSTARTTLS);
    Pop.SetPort(Server->Port());
    // The successful login above has already recorded a USER line, which would make the check
    // below fail.
    Sent.clear();
    EXPECT_NE(ConnectExpectingCertificateError(), nullptr);
    // Finding STLS proves that the client got as far as asking for the upgrade, so the missing
    // USER is not merely due to an early failure.
    EXPECT_NE(Sent.find("STLS"), std::string::npos);
    EXPECT_EQ(Sent.find("USER"), std::string::npos);
    // The server is shared by the suite, and later tests expect the certificate signed by
    // Authority.
    ServeCertificate(ServerCert);
}

TEST_F(DovecotTLSSuite, CertificateProblemsAreNamedInPlainWords)
{
    struct TRow {
        const char* name;
        TTestCertificateRequest request;
        const char* reason;
    };
    TTestCertificateRequest wrongHost;
    wrongHost.AltNames = {"DNS:mail.example.test"};
    wrongHost.Issuer = &Authority;
    TTestCertificateRequest expired;
    // Valid from ten days ago for one day, so it ran out nine days ago; a day is 86400 seconds.
    expired.ValidFromSeconds = -10 * 86400;
    expired.ValidForSeconds = 86400;
    expired.Issuer = &Authority;
    TTestCertificateRequest notYet;
    // Validity begins five days from now, far enough ahead that small clock differences do not
    // matter.
    notYet.ValidFromSeconds = 5 * 86400;
    notYet.Issuer = &Authority;
    // Each row copies its request, so the requests must be complete by here. The copied Issuer
    // pointers still point at the static Authority.
    const TRow rows[] = {
        {"certificate for another host", wrongHost, "for another host, not for \"127.0.0.1\""},
        {"expired certificate", expired, "has expired"},
        {"certificate not yet valid", notYet, "not yet valid"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        ServeCertificate(MakeTestCertificate(Certs->Path(), "row", row.request));
        UseImplicitTLS();
        // With the authority trusted, the signature is no problem, which leaves the one defect of
        // the row.
        Pop.SetCAFile(Authority.CertFile);
        const auto error = ConnectExpectingCertificateError();
        ASSERT_NE(error, nullptr);
        // Exactly one reason is expected: a second one would mean that the client also complains
        // about something that is in order. The assertion also guards the access to element 0.
        ASSERT_EQ(error->Reasons().size(), 1u) << error->what();
        EXPECT_NE(error->Reasons()[0].find(row.reason), std::string::npos) << error->what();
    }
    ServeCertificate(ServerCert);
}

TEST_F(DovecotTLSSuite, CompanionUsesTheAccountsSecurityPortAndTrustedCertificate)
{
    const std::string ini = Certs->File("cli.ini");
    TZelPreferences prefs({"test"}, ini);
    TStringList names;
    names.Add("Secure Box");
    prefs.SetAccountNames(names);
    TZelAccountInfo info("Secure Box", Server->Host(), "me@example.org", kUser, kPassword);
    info.Security = TLwSecurity::secTLS;
    info.Port = Server->TLSPort();
    // No CA file is passed to the companion, so the stored fingerprint has to be what makes it
    // accept the certificate.
    info.TLSFingerprint = CertificateFingerprint(ServerCert.CertFile);
    prefs.SetAccountInfo(info);
    // LETTERWELL_PASSWORD is kept out of the program's environment, so that the login depends on
    // the password stored with the account.
    auto cli = [](std::vector<std::string> args) {
        return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args, {"TZ=UTC"}, {"LETTERWELL_PASSWORD"});
    };

    TProgramResult r = cli({"list", "--config", ini, "--account", "Secure Box"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Out.find("over TLS"), std::string::npos) << r.Out;
    // --starttls on the plain port, with the account's trust.
    r = cli(
        {"list", "--config", ini, "--account", "Secure Box", "--starttls", "--port", std::to_string(Server->Port())});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;

    // Without the trusted fingerprint the certificate stops the connection.
    info.TLSFingerprint.clear();
    prefs.SetAccountInfo(info);
    r = cli({"list", "--config", ini, "--account", "Secure Box"});
    EXPECT_EQ(r.ExitStatus, 3);
    EXPECT_NE(r.Err.find("could not be verified"), std::string::npos) << r.Err;
    // The message has to show the fingerprint, since the user needs it to decide whether to trust
    // the certificate.
    EXPECT_NE(r.Err.find(CertificateFingerprint(ServerCert.CertFile)), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(kPassword), std::string::npos);
    EXPECT_EQ(r.Out.find(kPassword), std::string::npos);
}

TEST(POP3StartTLS, ServerWithoutSTLSGetsNoCredential)
{
    TPop3TestServer server;
    TLwPOP3 pop;
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
    pop.SetSecurity(TLwSecurity::secSTARTTLS);
    try {
        pop.Connect();
        FAIL() << "connected without TLS";
    } catch (const ELwTLSError& e) {
        EXPECT_NE(std::string(e.what()).find("does not offer STARTTLS"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(pop.Connected());
    // The client's side is finished before the server thread need be; waiting lets the recorded
    // commands be complete before they are counted.
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.CountOf("USER") + server.CountOf("PASS") + server.CountOf("APOP"), 0);
    // CAPA comes first because the client learns from its reply whether STLS is offered, before
    // anything secret is sent.
    EXPECT_EQ(server.Commands().front(), "CAPA");
}

TEST(POP3StartTLS, BytesInjectedBeforeTheHandshakeAreRefused)
{
    TPop3TestServer server;
    server.On("CAPA").Reply("+OK\nUSER\nSTLS\n.");
    // The second line follows the STLS reply in clear text, ahead of the handshake. If the client
    // kept it in its buffer, it would later read it as a reply received over TLS.
    server.On("STLS").Reply("+OK Begin TLS\n+OK injected");
    TLwPOP3 pop;
    pop.SetHost("127.0.0.1");
    pop.SetPort(server.Port());
    pop.SetUsername(server.User());
    pop.SetPassword(server.Password());
    pop.SetSecurity(TLwSecurity::secSTARTTLS);
    EXPECT_THROW(pop.Connect(), ELwTLSError);
    EXPECT_FALSE(pop.Connected());
    ASSERT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.CountOf("USER") + server.CountOf("PASS"), 0);
}

}  // namespace
}  // namespace lw::test
