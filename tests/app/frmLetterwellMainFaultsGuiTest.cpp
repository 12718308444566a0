// The main window when the connection fails under it: a reset, a server that stops
// answering, a refusal with a response code, and connects that never finish (no answer
// to the connect, a TLS handshake that stalls, a host name lookup that never answers)
// ended by Disconnect or by closing the window. The window reports each fault once,
// ends idle and disconnected, and never waits long.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "net/LwIOHandlerSocket.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwLocalSocket.h"
#include "support/LwPop3TestServer.h"
#include "support/LwTestPaths.h"
#include "support/gui/LwScriptedModalUi.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::TScriptedModalUi;

constexpr const char* Message = "From: Alice <alice@example.org>\nSubject: Lunch\n\nLunch?\n";

// The defaults describe an unencrypted account on the local machine, so a case names just the
// fields it changes. Port 0 is a placeholder: each use below sets the port of a listening socket.
struct TAccount {
    std::string Host = "127.0.0.1";
    int Port = 0;
    TLwSecurity Security = TLwSecurity::secNone;
    int ReadTimeoutSeconds = TZelPreferences::DefaultReadTimeout;
};

class MainFormFaultTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FForm.reset();
        AppPreferences.reset();
    }

    // Writes the account "Test" to the file and opens the window on it. A loop that calls this
    // again first has to reset the window and then the store, as the window uses the store.
    TMainForm& Start(const TAccount& account)
    {
        {
            // This store lives in its own block, so it is gone before a second one reads the file;
            // the window thus starts from what was written, as in a real start.
            TZelPreferences writer({"letterwell"}, FDir.File("letterwell.ini"));
            TZelAccountInfo info{"Test", account.Host, "bob@example.net", "alice", "wonderland"};
            info.Security = account.Security;
            info.Port = account.Port;
            writer.SetAccountInfo(info);
            TStringList names;
            names.Add("Test");
            writer.SetAccountNames(names);
            // Making "Test" the last used account selects it at the start, so Connect has an
            // account without any picking.
            writer.SetLastUsedAccount("Test");
            // Anti-freeze keeps Qt events running while the client waits; the timer in the connect
            // test below needs that to fire during a blocked connect.
            writer.SetUseAntiFreeze(true);
            writer.SetReadTimeout(account.ReadTimeoutSeconds);
        }
        AppPreferences =
            std::make_unique<TZelPreferences>(std::vector<std::string>{"letterwell"}, FDir.File("letterwell.ini"));
        FForm = std::make_unique<TMainForm>();
        // A failing test waits seconds, not the two minutes of a real connect.
        FForm->POP3().SetAntiFreezeConnectTimeout(10000);
        FForm->show();
        return *FForm;
    }

    QAction& Action(const char* name) const { return *FForm->findChild<QAction*>(name); }
    [[nodiscard]] std::string Status() const
    {
        return FForm->findChild<QLabel*>("stsbrMainPanel0")->text().toStdString();
    }
    [[nodiscard]] int Rows() const { return FForm->findChild<TMessageList*>("lstvwMessages")->RowsShown(); }
    [[nodiscard]] std::vector<TScriptedModalUi::TCall> Boxes() const
    {
        return FUi.CallsOf(TScriptedModalUi::TKind::MessageBox);
    }
    // The common end state after a fault. It checks the client, the actions and the list
    // separately, and its non-fatal expectations report every part that is wrong in one run.
    void ExpectIdleAndDisconnected() const
    {
        EXPECT_FALSE(FForm->Busy());
        EXPECT_FALSE(FForm->POP3().Connected());
        EXPECT_FALSE(FForm->POP3().Connecting());
        EXPECT_TRUE(Action("actnConnect").isEnabled());
        EXPECT_FALSE(Action("actnDisconnect").isEnabled());
        EXPECT_FALSE(Action("actnRetrieve").isEnabled());
        EXPECT_EQ(Rows(), 0);
    }

    test::TempDir FDir;
    TScriptedModalUi FUi;
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MainFormFaultTest, AFaultDuringTheSessionIsReportedOnceAndLeavesTheWindowIdle)
{
    // Script tells the test server where to fail, and BoxStart is compared as a prefix, so a case
    // can leave out the end of a longer message.
    struct TCase {
        const char* Name;
        std::function<void(test::TPop3TestServer&)> Script;
        std::string BoxStart;
        std::string Caption;
    };
    const TCase cases[] = {
        {"a reset in the listing", [](test::TPop3TestServer& s) { s.On("TOP 2").ResetBeforeReply(); },
         "Connection reset by peer", "Socket Error"},
        {"a server that stops answering in the listing", [](test::TPop3TestServer& s) { s.On("TOP 2").NeverAnswer(); },
         "The server stopped answering", "Letterwell"},
        {"a mailbox in use",
         [](test::TPop3TestServer& s) { s.On("PASS").Reply("-ERR [in-use] Mailbox locked by another session"); },
         "The mailbox is in use by another program, for example a phone that is checking mail; try again in a "
         "minute\r\n\r\nThe server said: [in-use] Mailbox locked by another session",
         "Letterwell"},
        {"a temporary failure of the server",
         [](test::TPop3TestServer& s) { s.On("PASS").Reply("-ERR [SYS/TEMP] Internal error occurred"); },
         "The server has a passing problem of its own; try again later", "Letterwell"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TPop3TestServer server;
        server.AddMessage(Message);
        server.AddMessage(Message);
        c.Script(server);
        // The one-second read timeout keeps the case of the silent server short, as that fault is
        // noticed by the timeout running out.
        Start({.Port = server.Port(), .ReadTimeoutSeconds = 1});
        Action("actnConnect").trigger();

        const auto boxes = Boxes();
        // Stops the test on a wrong count, because the next lines read boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        // For the first case this compares the first 24 characters with "Connection reset by
        // peer"; the full text is printed on a mismatch.
        EXPECT_EQ(boxes[0].Text.substr(0, c.BoxStart.size()), c.BoxStart) << boxes[0].Text;
        EXPECT_EQ(boxes[0].Caption, c.Caption);
        EXPECT_EQ(FUi.Beeps, 0);
        ExpectIdleAndDisconnected();
        // Nothing more to report: Disconnect and the next command find no connection.
        Action("actnDisconnect").trigger();
        EXPECT_NO_THROW(FForm->POP3().Disconnect());
        EXPECT_EQ(Boxes().size(), 1u);
        FForm.reset();
        AppPreferences.reset();
        // The recorder outlives the cases; with the old box left in it, the next case would count
        // two.
        FUi.Calls.clear();
    }
}

// A resolver that answers only when the test ends, as a dead name server never does.
struct TSilentResolver {
    // Declared before the future, which is taken from it: members are initialised in this order.
    std::promise<void> Release;
    std::shared_future<void> Released = Release.get_future().share();
    // Ends the wait of a lookup that is still blocked; without it that lookup would hang on after
    // the test.
    ~TSilentResolver() { Release.set_value(); }
    [[nodiscard]] TLwResolver Resolver() const
    {
        // The lambda holds its own copy of the shared future, so a lookup does not depend on this
        // object staying alive. Once released it returns an empty address list.
        return [released = Released](const std::string&, int) {
            released.wait();
            return std::vector<TLwSocketAddress>{};
        };
    }
};

// Runs three kinds of stuck connect, each ended once by Disconnect and once by closing the window,
// which makes six rounds. The servers and the resolver are shared by the rounds; window and store
// are new in each.
TEST_F(MainFormFaultTest, AConnectThatNeverFinishesEndsQuietlyOnDisconnectOrClose)
{
    test::TLocalSocket fullQueue;
    fullQueue.ListenWithFullQueue();
    test::TPop3TestServer silent;  // accepts and says nothing: a TLS handshake never ends
    silent.OnGreeting().NeverAnswer();
    TSilentResolver deadResolver;

    struct TCase {
        const char* Name;
        TAccount Account;
    };
    const TCase cases[] = {
        {"a connect that is never answered", {.Port = fullQueue.Port()}},
        {"a TLS handshake that never finishes", {.Port = silent.Port(), .Security = TLwSecurity::secTLS}},
        {"a host name lookup that never answers", {.Host = "mail.example.test", .Port = silent.Port()}},
    };
    for (const TCase& c : cases) {
        for (const bool byClosing : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (byClosing ? ", window closed" : ", Disconnect"));
            Start(c.Account);
            // Set after Start, which creates the client, and before Connect, which uses the
            // resolver.
            FForm->POP3().SetResolver(deadResolver.Resolver());
            std::chrono::steady_clock::time_point ended;
            bool disconnectEnabled = false;
            // The trigger below blocks until the connect has ended, so the user's action has to
            // come from a timer that fires inside it after 300 ms. With the window as context
            // object, the timer's function is dropped if the window is destroyed first.
            QTimer::singleShot(300, FForm.get(), [&] {
                disconnectEnabled = Action("actnDisconnect").isEnabled();
                ended = std::chrono::steady_clock::now();
                if (byClosing) {
                    FForm->close();
                } else {
                    Action("actnDisconnect").trigger();
                }
            });
            Action("actnConnect").trigger();
            // Measured from the user's action, not from the start of the connect, so the 300 ms do
            // not count. The bound of 2 s is far below the 10 s connect timeout set in Start, so a
            // connect that merely timed out would fail here. So would a timer that did not fire,
            // since the default time point is the clock's epoch.
            const auto waited = std::chrono::steady_clock::now() - ended;
            EXPECT_LT(waited, 2s);
            EXPECT_TRUE(disconnectEnabled);
            // The user ended the connect, so it is not reported as an error.
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(FUi.Beeps, 0);
            // Closing hides the window but leaves the object alive until the reset below, so its
            // label can still be read in both variants.
            EXPECT_EQ(Status(), "Status: Disconnected");
            ExpectIdleAndDisconnected();
            FForm.reset();
            AppPreferences.reset();
        }
    }
    // The server is stopped before its record is read. No round got as far as a greeting, so there
    // was no session to end with QUIT.
    silent.Stop();
    EXPECT_EQ(silent.CountOf("QUIT"), 0);
}

}  // namespace
}  // namespace lw
