// The main window's dialog commands: "Preferences...", "Index..." (help) and "About".
// Each dialog is created for one modal showing and freed afterwards in every case.
#include "app/frmLetterwellMain.h"

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "prefs/frmPreferences.h"
#include "viewer/frameMailMessage.h"
#include "zel/frmHelpForm.h"

#include <QAction>
#include <QLabel>

#include <memory>

namespace lw {

void TMainForm::ConnectDialogHandlers()
{
    ZelAboutBox.ShowLibraryCredit = true;
    connect(actnPreferences, &QAction::triggered, this, guarded([this](bool) { actnPreferencesExecute(); }));
    connect(actnHelp, &QAction::triggered, this, guarded([this](bool) { actnHelpExecute(); }));
    connect(actnAbout, &QAction::triggered, this, guarded([this](bool) { actnAboutExecute(); }));
}

void TMainForm::actnPreferencesExecute()
{
    const auto form = std::make_unique<TPreferencesForm>(this);
    const bool preventViruses = AppPreferences->PreventViruses();
    if (form->exec() != QDialog::Accepted) return;
    // The preview follows at once: its HTML shown, or only its text.
    if (AppPreferences->PreventViruses() != preventViruses) MailMessageFrame1->ShowBodyAgain();
    LwAntiFreeze.Active = AppPreferences->UseAntiFreeze();
    ApplyConnectionOptions();
    FillAccountList();
    lblAutoOpenMode->setText(QString("Auto Open Mode: ") + BoolToOnOff[AppPreferences->AutoOpenMail()]);
}

void TMainForm::actnHelpExecute()
{
    const auto form = std::make_unique<THelpForm>(this);
    form->exec();
}

void TMainForm::actnAboutExecute()
{
    ZelAboutBox.Execute(this);
}

}  // namespace lw
