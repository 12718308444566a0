// The application-wide error handler: every exception raised by a handler of
// the program ends here (through guarded()). The connection's and the server's
// errors are explained in message boxes, a server close is answered by
// connecting again, and everything else is a debug note and the error beep.
#include "app/frmLetterwellMain.h"
#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerSocket.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr int SocketErrorConnectionRefused = 10061;
constexpr int SocketErrorHostNotFound = 11001;

constexpr const char* RefusedText =
    "Found host but could not connect to POP3 server on host. Please check connection information or consult ISP.";
constexpr const char* HostNotFoundFormat =
    "Mail server \"%s\" could not be found. Please check connection information.";
constexpr const char* LoginFailedText = "Login failed, please check username and password.";
constexpr const char* ReconnectedText = "Connection lost and re-established, please try opertion again.";
constexpr const char* StoppedAnsweringText = "The server stopped answering";

// The system's text for a socket error number, without trailing blanks, control
// characters and full stops, at most 255 characters.
std::string SysText(int code)
{
    std::string text = SocketErrorDescription(code).substr(0, 255);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

}  // namespace

void TMainForm::ApplicationEventsException(const std::exception& E)
{
    if (dynamic_cast<const ELwException*>(&E) != nullptr) {
        if (ReportSocketError(E) || ReportSignInProblem(E) || ReportLoginFailure(E) || ReportResponseCode(E) ||
            ReportTLSError(E) || ReportReadTimeout(E))
            return;
        if (dynamic_cast<const ELwConnClosedGracefully*>(&E) != nullptr && !FReconnecting) {
            ReconnectAfterServerClose();
            return;
        }
    }
    const std::string text = Format("%s (%s)", E.what(), ExceptionClassName(E).c_str());
    DebugNote(text);
    ModalUi().Beep();
}

bool TMainForm::ReportSocketError(const std::exception& E)
{
    const auto* socketError = dynamic_cast<const ELwSocketError*>(&E);
    if (socketError == nullptr) return false;
    const int code = socketError->ErrorCode();
    std::string text;
    if (code == SocketErrorConnectionRefused || code == SocketErrorHostNotFound) {
        text = code == SocketErrorConnectionRefused ? std::string(RefusedText)
                                                    : Format(HostNotFoundFormat, LwPOP3.Host().c_str());
        ShowMessageBox(text, mb::IconError | mb::Ok);
        text += "\r\n" + std::string(E.what()) + SysText(code);
    } else {
        ShowFormattedMessageBox(mb::IconError | mb::Ok, "Socket Error", "%s%s%s%s", SysText(code).c_str(), "\r\n",
                                "\r\n", E.what());
        text = E.what() + SysText(code);
    }
    DebugNote(text);
    return true;
}

bool TMainForm::ReportLoginFailure(const std::exception& E)
{
    if (dynamic_cast<const ELwProtocolReplyError*>(&E) == nullptr) return false;
    // The classic texts, and the response code "[AUTH]" of RFC 3206 that today's servers send.
    if (!IsLoginFailureText(E.what())) return false;
    ShowMessageBox(LoginFailedText, mb::IconError | mb::Ok);
    DebugNote(LoginFailedText);
    return true;
}

// A refusal whose response code (RFC 2449) says why: busy mailbox, too early a log-in,
// a problem of the server's own. The server's words follow the plain ones.
bool TMainForm::ReportResponseCode(const std::exception& E)
{
    if (dynamic_cast<const ELwProtocolReplyError*>(&E) == nullptr) return false;
    const std::string explanation = ResponseCodeExplanation(E.what());
    if (explanation.empty()) return false;
    ShowMessageBox(explanation + "\r\n\r\nThe server said: " + Trim(E.what()), mb::IconError | mb::Ok);
    DebugNote(explanation);
    return true;
}

// The connection has already been ended (a late reply would be taken for the next
// command's answer) and the window has dropped its list with it.
bool TMainForm::ReportReadTimeout(const std::exception& E)
{
    if (dynamic_cast<const ELwReadTimeout*>(&E) == nullptr) return false;
    ShowMessageBox(StoppedAnsweringText, mb::IconError | mb::Ok);
    DebugNote(StoppedAnsweringText);
    return true;
}

// A certificate that cannot be verified is explained (the reasons come first), and
// the user may trust this exact certificate for the selected account (kept by its
// fingerprint, so any other certificate asks again); after Yes the connection goes
// on. Other TLS failures are explained.
bool TMainForm::ReportTLSError(const std::exception& E)
{
    if (dynamic_cast<const ELwTLSError*>(&E) == nullptr) return false;
    DebugNote(E.what());
    const auto* certificateError = dynamic_cast<const ELwCertificateError*>(&E);
    if (certificateError == nullptr) {
        ShowMessageBox(E.what(), mb::IconError | mb::Ok);
        return true;
    }
    const std::string account = AppPreferences->LastUsedAccount();
    const std::string question = std::string(E.what()) + "\n\nTrust this exact certificate for the account \"" +
                                 account + "\"? Only this certificate will be accepted; if the server presents " +
                                 "another one, you will be asked again.";
    if (account.empty() || ShowMessageBox(question, mb::IconWarning | mb::YesNo | mb::DefButton2) != id::Yes)
        return true;
    // Only the fingerprint is written: the password may not be readable at this moment
    // (a locked keychain), and an unread password must never be written back.
    const std::string fingerprint = certificateError->Certificate().Fingerprint;
    AppPreferences->SetAccountFingerprint(account, fingerprint);
    LwPOP3.SetTrustedFingerprint(fingerprint);
    DebugNote("Trusted the certificate " + fingerprint + " for the account " + account);
    ConnectAfterTrust();
    return true;
}

void TMainForm::ConnectAfterTrust()
{
    if (Connected() || FBusy) {
        SetStatus("Certificate trusted; connect again.");
        return;
    }
    // The connection the question ended goes on, now with the certificate trusted.
    SetStatus("Certificate trusted; connecting again.");
    try {
        RunNetworkOperation([this] { actnConnectExecute(); });
    } catch (const std::exception& again) {
        ApplicationEventsException(again);
    }
}

void TMainForm::ReconnectAfterServerClose()
{
    // A failed reconnection is reported like any other error; a second server close
    // during it is not answered by yet another attempt.
    FReconnecting = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FReconnecting};
    // Marks that the lost session could not confirm: their messages are still on the
    // server, and their rows come back with a new listing.
    const std::size_t unconfirmed = FUnconfirmed.size();
    try {
        RunNetworkOperation([this, unconfirmed] {
            LwPOP3.Connect();
            if (unconfirmed > 0 && Connected()) actnRetrieveExecute();
        });
    } catch (const std::exception& again) {
        DebugNote("Reconnection failed");
        ApplicationEventsException(again);
        return;
    }
    if (!Connected()) return;  // Disconnect ended the attempt
    std::string text = ReconnectedText;
    std::string details;
    if (unconfirmed > 0) {
        text += "\r\n\r\n" + UnconfirmedMarksText(unconfirmed) +
                (unconfirmed == 1 ? " It is listed again." : " They are listed again.");
        details = MessageListDetails(FUnconfirmed);
        FUnconfirmed.clear();
    }
    ShowMessageBoxDetails(text, details, mb::IconError | mb::Ok);
    DebugNote(text);
}

}  // namespace lw
