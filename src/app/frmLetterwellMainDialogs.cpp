// The main window's dialog commands: "Preferences...", "Index..." (help) and "About".
// Each dialog is created for one modal showing and freed afterwards in every case.
#include "app/frmLetterwellMain.h"

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "prefs/frmPreferences.h"
#include "verdict/LwSenderLists.h"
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
    if (form->exec() != QDialog::Accepted) return;
    LwAntiFreeze.Active = AppPreferences->UseAntiFreeze();
    ApplyConnectionOptions();
    FillAccountList();
    lblAutoOpenMode->setText(QString("Auto Open Mode: ") + BoolToOnOff[AppPreferences->AutoOpenMail()]);
    // The Senders page may have taken senders off the lists.
    SenderLists().Reload();
    ApplySenderLists();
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
