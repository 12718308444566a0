// The main window's debug log: the log handlers of the traffic log and of the
// program's own debug notes, and the "View Window" command.
#include <QAction>
#include <QTime>

#include "app/frmLetterwellMain.h"
#include "diag/frmDebuggingForm.h"
#include "prefs/cboZelPreferences.h"

namespace lw {

void TMainForm::LwLogEventStatus(const TLwLogEvent* ASender, const std::string& AText)
{
    // Outside DEBUG mode nothing is logged, and nothing is built (a listing logs several notes per message).
    if (!AppPreferences->Debug() || !FDebugForm) return;
    const char* prefix = ASender ? "Net: " : "Debug: ";
    FDebugForm->AddLine(QTime::currentTime().toString("hh:mm:ss.zzz").toStdString() + " - " + prefix + AText);
}

void TMainForm::LwLogEventReceived(const TLwLogEvent* ASender, const std::string& AText, const std::string& AData)
{
    if (!AppPreferences->Debug() || !FDebugForm) return;
    if (LwLogEvent.LogTime) {
        LwLogEventStatus(ASender, AText + " -> " + AData);
    } else {
        LwLogEventStatus(ASender, AData);
    }
}

void TMainForm::actnDebugWindowExecute()
{
    if (!FDebugForm) return;
    if (actnDebugWindow->isChecked()) {
        FDebugForm->show();
        raise();
        activateWindow();
    } else {
        FDebugForm->hide();
    }
}

}  // namespace lw
