// The main window signing in where the mail is: a real Dovecot asking for SCRAM-SHA-256,
// and the same Dovecot taking OAuth 2.0 access tokens from a real authorization server
// (oidc-provider), with the test as the browser the window opens. Each window lists,
// deletes a message and disconnects, and the message is gone from the server. Also the
// browser step cancelled by the user, which needs no server at all.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwDovecotServer.h"
#include "support/LwFakeSecretStore.h"
#include "support/LwOAuthTestServer.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"
#include "ui/untModalUi.h"

namespace lw {
namespace {

using test::TScriptedModalUi;

constexpr const char* kAccount = "Work";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "s3cret-Pa55";

// The window on one account written to a private preferences file, with its buttons
// and what it showed.
class SignInWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FForm.reset();
        AppPreferences.reset();
    }

    // Writes the account (the only one, last used), opens the window on it.
    TMainForm& Open(const TZelAccountInfo& account)
    {
        {
            TZelPreferences writer({"letterwell"}, Ini());
            writer.SetSecretStore(std::make_unique<test::TFakeSecretStore>(Secrets));
            writer.SetAccountInfo(account);
            TStringList names;
            names.Add(account.AccountName);
            writer.SetAccountNames(names);
            writer.SetLastUsedAccount(account.AccountName);
            writer.SetAutoOpenMail(false);
        }
        Reopen();
        return *FForm;
    }
    // A new window on the stored preferences, as after a restart of the program.
    void Reopen()
    {
        FForm.reset();
        AppPreferences = std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, Ini());
        AppPreferences->SetSecretStore(std::make_unique<test::TFakeSecretStore>(Secrets));
        FForm = std::make_unique<TMainForm>();
        FForm->show();
    }

    [[nodiscard]] std::string Ini() const { return FDir.File("letterwell.ini"); }
    [[nodiscard]] std::string IniText() const
    {
        std::ifstream in(Ini(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    QAction& Action(const char* name) const
    {
        auto* action = FForm->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    [[nodiscard]] std::string Status() const
    {
        return FForm->findChild<QLabel*>("stsbrMainPanel0")->text().toStdString();
    }
    TMessageList& List() const { return *FForm->findChild<TMessageList*>("lstvwMessages"); }
    [[nodiscard]] std::vector<std::string> Subjects() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < List().RowsShown(); ++i)
            out.push_back(List().model()->index(i, TMessageListModel::colSubject).data().toString().toStdString());
        return out;
    }
    [[nodiscard]] std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& call : FUi.CallsOf(TScriptedModalUi::TKind::MessageBox)) out.push_back(call.Text);
        return out;
    }

    // Selects the row with this subject and deletes it, answering Yes; then disconnects.
    void DeleteAndDisconnect(const std::string& subject)
    {
        const std::vector<std::string> subjects = Subjects();
        const auto it = std::find(subjects.begin(), subjects.end(), subject);
        ASSERT_NE(it, subjects.end()) << subject;
        List().SetSelected(List().RowAt(static_cast<int>(it - subjects.begin())).Number, true);
        FUi.MessageBoxAnswers = {id::Yes};
        Action("actnDeleteMsg").trigger();
        Action("actnDisconnect").trigger();
        EXPECT_EQ(Status(), "Status: Disconnected; the server removed 1 message");
    }

    test::TempDir FDir;
    std::shared_ptr<test::TFakeSecrets> Secrets = std::make_shared<test::TFakeSecrets>();
    TScriptedModalUi FUi;
    std::unique_ptr<TMainForm> FForm;
};

// One Dovecot for the tests of a suite, with the mechanisms given and one user holding
// two messages per test.
class DovecotWindowTest : public SignInWindowTest {
protected:
    static void StartMail(const std::string& mechanisms, const std::string& introspectionUrl = {},
                          const std::string& caFile = {})
    {
        Mail = std::make_unique<test::TDovecotServer>();
        Mail->SetAuthMechanisms(mechanisms);
        if (!introspectionUrl.empty()) Mail->SetOAuth2Introspection(introspectionUrl, caFile);
        Mail->AddUser(kUser, kPassword);
        Mail->Start();
    }
    static void TearDownTestSuite() { Mail.reset(); }

    // Delivers "Keep me" and "Delete me"; the server sees them at the next log-in.
    static void DeliverTwo()
    {
        Mail->Deliver(kUser, "From: Bo <bo@example.org>\r\nSubject: Keep me\r\n\r\nbody\r\n");
        Mail->Deliver(kUser, "From: Cy <cy@example.org>\r\nSubject: Delete me\r\n\r\nbody\r\n");
    }
    [[nodiscard]] static TZelAccountInfo MailAccount(const std::string& password)
    {
        TZelAccountInfo info(kAccount, Mail->Host(), "ann@example.org", kUser, password);
        info.Port = Mail->Port();
        return info;
    }

    static inline std::unique_ptr<test::TDovecotServer> Mail;
};

class WindowScramSignIn : public DovecotWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // SCRAM-SHA-1 is not offered: a log-in that succeeds took SCRAM-SHA-256.
        if (test::TDovecotServer::Available()) StartMail("plain login scram-sha-256");
    }
    void SetUp() override
    {
        if (!Mail) GTEST_SKIP() << "dovecot is not installed";
    }
};

TEST_F(WindowScramSignIn, ListsDeletesAndTheServerRemovesTheMessage)
{
    DeliverTwo();
    const int before = Mail->MessageFileCount(kUser);
    TZelAccountInfo account = MailAccount(kPassword);
    account.AuthMechanism = TLwAuthMechanism::amScramSha256;
    Open(account);
    Action("actnConnect").trigger();
    ASSERT_EQ(Subjects(), (std::vector<std::string>{"Keep me", "Delete me"})) << Status() << "\n" << Mail->LogText();
    DeleteAndDisconnect("Delete me");
    EXPECT_TRUE(Boxes().size() == 1) << testing::PrintToString(Boxes());  // only the question
    EXPECT_EQ(Mail->MessageFileCount(kUser), before - 1);
    EXPECT_NE(Mail->LogText().find("method=SCRAM-SHA-256"), std::string::npos) << Mail->LogText();
}

// The authorization server and Dovecot checking its tokens, for the suite.
class WindowOAuthSignIn : public DovecotWindowTest {
protected:
    static void SetUpTestSuite()
    {
        if (!test::TDovecotServer::Available()) {
            SkipReason = "dovecot is not installed";
            return;
        }
        const std::string prepared = test::TOAuthTestServer::Prepare();
        if (prepared.rfind("unreachable:", 0) == 0) {
            SkipReason = prepared;
            return;
        }
        if (!prepared.empty()) throw std::runtime_error(prepared);
        Provider = std::make_unique<test::TOAuthTestServer>(kUser);
        Provider->Start();
        StartMail("plain login xoauth2 oauthbearer", Provider->IntrospectionUrl(), Provider->CAFile());
    }
    static void TearDownTestSuite()
    {
        DovecotWindowTest::TearDownTestSuite();
        Provider.reset();
    }
    void SetUp() override
    {
        if (!Provider) GTEST_SKIP() << SkipReason;
        // The test's browser: it follows the address the window opens, as a user clicking through.
        FUi.Browser = [this](const std::string& url) {
            FBrowsing = std::async(std::launch::async, [url] { return test::Browse(url, Provider->CAFile()); });
        };
    }
    void TearDown() override
    {
        if (HasFailure() && Provider) std::cerr << "The authorization server said:\n" << Provider->LogText() << "\n";
        SignInWindowTest::TearDown();
    }

    // An account that signs in with the test's authorization server, not signed in yet.
    [[nodiscard]] static TZelAccountInfo OAuthAccount() { return Provider->SignInWithThis(MailAccount("")); }
    // The status of the page the test's browser ended on (the window's loopback page: 200).
    long BrowserResult() { return FBrowsing.valid() ? FBrowsing.get() : -1; }

    static inline std::string SkipReason;
    static inline std::unique_ptr<test::TOAuthTestServer> Provider;
    std::future<long> FBrowsing;
};

// Connect runs the browser step first, keeps the refresh token in the keychain (never in
// the file), lists and deletes. After a restart the kept token is used; once the
// provider revoked it, the window asks to sign in again and goes on after the new sign-in.
TEST_F(WindowOAuthSignIn, BrowserStepThenListsDeletesAndSignsInAgainWhenTheTokenIsRevoked)
{
    DeliverTwo();
    const int before = Mail->MessageFileCount(kUser);
    Open(OAuthAccount());
    Action("actnConnect").trigger();
    ASSERT_EQ(FUi.OpenedUrls.size(), 1u);
    EXPECT_EQ(FUi.OpenedUrls[0].rfind(Provider->Config().AuthorizationEndpoint + "?", 0), 0u) << FUi.OpenedUrls[0];
    EXPECT_EQ(BrowserResult(), 200);
    ASSERT_EQ(Subjects(), (std::vector<std::string>{"Keep me", "Delete me"})) << Status() << "\n" << Mail->LogText();
    DeleteAndDisconnect("Delete me");
    EXPECT_EQ(Mail->MessageFileCount(kUser), before - 1);
    EXPECT_EQ(Boxes().size(), 1u) << testing::PrintToString(Boxes());  // only the question

    const std::string refreshToken = Secrets->Passwords[kAccount];
    ASSERT_FALSE(refreshToken.empty());
    EXPECT_EQ(IniText().find(refreshToken), std::string::npos) << "the refresh token is in the file";

    // A restart: the kept refresh token is refused, the window offers a new sign-in.
    Reopen();
    Provider->Revoke(refreshToken);
    FUi.Calls.clear();
    FUi.MessageBoxAnswers = {id::Yes};
    Action("actnConnect").trigger();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("The mail server or the sign-in service no longer accepts the sign-in of this account. "
                               "Sign in again in your browser?",
                               0),
              0u)
        << Boxes()[0];
    ASSERT_EQ(FUi.OpenedUrls.size(), 2u);
    EXPECT_EQ(BrowserResult(), 200);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Keep me"})) << Status();
    EXPECT_NE(Secrets->Passwords[kAccount], refreshToken);
    Action("actnDisconnect").trigger();
}

// Without a browser the wait shows the address to open; Cancel ends the wait, and
// nothing is sent to the mail server.
TEST_F(SignInWindowTest, CancellingTheBrowserWaitConnectsNothing)
{
    test::TPop3TestServer server;
    TZelAccountInfo account(kAccount, "127.0.0.1", "ann@example.org", kUser, "");
    account.Port = server.Port();
    account.OAuthProvider = "custom";
    account.OAuthAuthorizationUrl = "https://127.0.0.1:9/authorize";
    account.OAuthTokenUrl = "https://127.0.0.1:9/token";
    account.OAuthScope = "mail";
    account.OAuthClientId = "letterwell";
    Open(account);
    std::string shown;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* wait = FForm->findChild<QProgressDialog*>();
        if (wait == nullptr || !wait->isVisible()) return;
        shown = wait->labelText().toStdString();
        for (auto* button : wait->findChildren<QAbstractButton*>()) button->click();
    });
    cancel.start(20);
    Action("actnConnect").trigger();
    cancel.stop();

    ASSERT_EQ(FUi.OpenedUrls.size(), 1u);
    EXPECT_NE(shown.find("No browser could be opened"), std::string::npos) << shown;
    EXPECT_NE(shown.find(FUi.OpenedUrls[0]), std::string::npos) << shown;
    EXPECT_EQ(Status(), "Status: The sign-in was cancelled.");
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(Action("actnConnect").isEnabled());
}

// A log-in the client stops itself is explained in a box, and nothing secret was sent:
// a named mechanism the server does not offer, and an OAuth 2.0 account set to a password
// method (its refresh token must never reach the mail server).
TEST_F(SignInWindowTest, ALogInStoppedBeforeSendingIsExplained)
{
    struct TCase {
        TLwAuthMechanism Mechanism;
        bool OAuth;
        const char* Says;
    } const cases[] = {
        {TLwAuthMechanism::amScramSha256, false, "does not offer the log-in method SCRAM-SHA-256"},
        {TLwAuthMechanism::amUserPass, true, "An account that signs in with OAuth 2.0 logs in with XOAUTH2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Says);
        test::TPop3TestServer server("ann", "kept-secret");
        server.On("CAPA").Reply("+OK\nUSER\nSASL PLAIN\n.");
        TZelAccountInfo account(kAccount, "127.0.0.1", "ann@example.org", kUser, "kept-secret");
        account.Port = server.Port();
        account.AuthMechanism = c.Mechanism;
        if (c.OAuth) {
            account.OAuthProvider = "custom";
            account.OAuthTokenUrl = "https://127.0.0.1:9/token";
            account.OAuthClientId = "letterwell";
        }
        FUi.Calls.clear();
        Open(account);
        Action("actnConnect").trigger();
        ASSERT_EQ(Boxes().size(), 1u) << Status();
        EXPECT_NE(Boxes()[0].find(c.Says), std::string::npos) << Boxes()[0];
        EXPECT_NE(Boxes()[0].find("Nothing was sent"), std::string::npos) << Boxes()[0];
        ASSERT_TRUE(server.WaitUntilIdle());
        for (const std::string& command : server.Commands()) {
            EXPECT_NE(command.rfind("PASS", 0), 0u) << command;
            EXPECT_NE(command.rfind("AUTH", 0), 0u) << command;
        }
        EXPECT_TRUE(FUi.OpenedUrls.empty());
    }
}

}  // namespace
}  // namespace lw
