// The main window's dialog commands: "Preferences...", "Index..." (help) and "About".
// Each dialog is created for one modal showing and freed afterwards in every case.
// Also the note that passwords are kept scrambled in the preferences file.
#include "app/frmLetterwellMain.h"

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "prefs/frmPreferences.h"
#include "viewer/frameMailMessage.h"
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
    connect(lblPasswordNote, &QLabel::linkActivated, this, guarded([this] { DismissPasswordNote(); }));
}

void TMainForm::actnPreferencesExecute()
{
    EditPreferences({});
}

void TMainForm::EditPreferences(const QString& accountsHint)
{
    const auto form = std::make_unique<TPreferencesForm>(this);
    if (!accountsHint.isEmpty()) form->ShowAccountsPage(accountsHint);
    const bool preventViruses = AppPreferences->PreventViruses();
    const TStringList accountsBefore = AppPreferences->Accounts();
    if (form->exec() != QDialog::Accepted) return;
    // An account added while none is chosen is the one the user means to use.
    if (!Connected() && AppPreferences->Accounts().IndexOf(AppPreferences->LastUsedAccount()) < 0) {
        for (const std::string& name : AppPreferences->Accounts()) {
            if (accountsBefore.IndexOf(name) >= 0) continue;
            AppPreferences->SetLastUsedAccount(name);
            break;
        }
    }
    // The preview follows at once: its HTML shown, or only its text.
    if (AppPreferences->PreventViruses() != preventViruses) MailMessageFrame1->ShowBodyAgain();
    LwAntiFreeze.Active = AppPreferences->UseAntiFreeze();
    ApplyConnectionOptions();
    FillAccountList();
    lblAutoOpenMode->setText(QString("Auto Open Mode: ") + BoolToOnOff[AppPreferences->AutoOpenMail()]);
    // The Senders page may have taken senders off the lists.
    SenderLists().Reload();
    ApplySenderLists();
    ShowPasswordNote();
}

void TMainForm::ShowPasswordNote()
{
    const bool show = !AppPreferences->PasswordNoteDismissed() && AppPreferences->PasswordsInFile();
    if (show) {
        lblPasswordNote->setText(
            QString("Your password is kept scrambled, not encrypted, in the preferences file %1: anyone who can "
                    "read that file can recover it. A desktop keychain keeps passwords safer. "
                    "<a href=\"dismiss\">Do not show again</a>")
                .arg(QString::fromStdString(AppPreferences->IniFileName()).toHtmlEscaped()));
    }
    lblPasswordNote->setVisible(show);
}

void TMainForm::DismissPasswordNote()
{
    AppPreferences->SetPasswordNoteDismissed();
    lblPasswordNote->hide();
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
