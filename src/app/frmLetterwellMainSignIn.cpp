// The main window: how the selected account signs in (its log-in mechanism, and
// OAuth 2.0 with the browser step and "Sign in again").
#include <QCoreApplication>
#include <QProgressDialog>

#include "app/frmLetterwellMain.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"

namespace lw {

namespace {

constexpr std::chrono::minutes kSignInTimeout{5};
constexpr const char* SignInAgainText =
    "The mail server or the sign-in service no longer accepts the sign-in of this account. Sign in again "
    "in your browser?";

}  // namespace

void TMainForm::ApplyAccountSignIn(const TZelAccountInfo& info)
{
    LwPOP3.SetAuthMechanism(info.AuthMechanism);
    LwPOP3.SetMinimumAuthStrength(MinimumAuthStrength(info));
    LwPOP3.OnAccessToken = nullptr;
    FOAuth.reset();
    FOAuthAccount = info.SignsInWithOAuth() ? info.AccountName : std::string();
    if (!info.SignsInWithOAuth()) return;
    // The account's secret is its refresh token: it goes to the authorization server only.
    LwPOP3.SetPassword({});
    // A refresh token the provider rotates is kept at once, like a password; nothing
    // else of the account is read or written here (its password may be unreadable).
    FOAuth = std::make_unique<TLwOAuthSession>(
        AppPreferences->OAuthConfig(info), info.Password, [this](const std::string& token) {
            TZelAccountInfo stored = AppPreferences->GetAccountInfo(FOAuthAccount);
            stored.Password = token;
            stored.PasswordUnread = false;
            AppPreferences->SetAccountInfo(stored);
            DebugNote("Kept the account's new refresh token");
        });
    LwPOP3.OnAccessToken = [this](bool refresh) { return FOAuth->AccessToken(refresh); };
}

bool TMainForm::EnsureSignedIn()
{
    if (!FOAuth || !FOAuth->RefreshToken().empty()) return true;
    return SignInInBrowser();
}

bool TMainForm::SignInInBrowser()
{
    if (!FOAuth) return false;
    const TZelAccountInfo info = AppPreferences->GetAccountInfo(FOAuthAccount);
    QProgressDialog wait(this);
    wait.setWindowTitle(QCoreApplication::applicationName());
    wait.setLabelText("Waiting for the sign-in in your browser...");
    wait.setRange(0, 0);
    wait.setMinimumDuration(0);
    wait.setWindowModality(Qt::WindowModal);
    SetStatus("Signing in...");
    try {
        const TLwOAuthTokens tokens = SignInWithBrowser(
            AppPreferences->OAuthConfig(info), info.EMailAddress,
            [&](const std::string& url) {
                DebugNote("Opening the sign-in page in the browser");
                const bool opened = ModalUi().OpenBrowser(url);
                wait.setLabelText(QString::fromStdString(
                    std::string(opened ? "Sign in in your browser; Letterwell waits for it."
                                       : "No browser could be opened. Open this address in one:") +
                    "\n\n" + url));
                wait.show();
            },
            kSignInTimeout,
            [&] {
                QCoreApplication::processEvents();
                return !wait.wasCanceled();
            });
        FOAuth->SetTokens(tokens);
    } catch (const ELwOAuthCancelled& e) {
        SetStatus(e.what());
        return false;
    } catch (const ELwOAuthError& e) {
        SetStatus("Sign-in failed");
        ShowMessageBox(e.what(), mb::IconError | mb::Ok);
        return false;
    }
    SetStatus("Signed in");
    return true;
}

bool TMainForm::ReportSignInProblem(const std::exception& E)
{
    // The log-in stopped before sending anything: the text says why and what to change.
    if (dynamic_cast<const ELwAuthChoiceError*>(&E) != nullptr) {
        DebugNote(E.what());
        ShowMessageBox(E.what(), mb::IconError | mb::Ok);
        return true;
    }
    if (!FOAuth) return false;
    const auto* oauth = dynamic_cast<const ELwOAuthError*>(&E);
    // A refusal that left the connection closed came during the log-in: the token was refused.
    const bool tokenRefused = dynamic_cast<const ELwProtocolReplyError*>(&E) != nullptr && !LwPOP3.Connected();
    if (oauth != nullptr && !oauth->NeedsSignIn()) {
        DebugNote(E.what());
        ShowMessageBox(E.what(), mb::IconError | mb::Ok);
        return true;
    }
    if (oauth == nullptr && !tokenRefused) return false;
    DebugNote(std::string("Sign-in refused: ") + E.what());
    if (ShowMessageBox(SignInAgainText + std::string("\r\n\r\n") + Trim(E.what()), mb::IconWarning | mb::YesNo) !=
        id::Yes)
        return true;
    if (!SignInInBrowser()) return true;
    try {
        RunNetworkOperation([this] { actnConnectExecute(); });
    } catch (const std::exception& again) {
        ApplicationEventsException(again);
    }
    return true;
}

}  // namespace lw
