// TPreferencesForm: the modal dialog that edits the options and the POP3 accounts.
// It works on copies (the check boxes and WorkingAccounts); nothing reaches the
// preferences store before OK, which writes everything at once; Cancel writes nothing.
// Account names that would break the INI file's layout (a line break, "[" or "]") and
// field values with a line break are refused where they are entered; names lose their
// leading and trailing blanks. OK keeps what the fields of the shown account hold (as
// Update does), and a password that could not be read is never saved as an empty one.
#pragma once

#include "prefs/cboZelPreferences.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace lw {

struct TLwAccountSuggestion;

class TLwSenderLists;

class TPreferencesForm : public QDialog {
    Q_OBJECT

public:
    // Needs AppPreferences.
    explicit TPreferencesForm(QWidget* parent = nullptr);
    ~TPreferencesForm() override;

    // Opens on the accounts page with a line of hint under it (none when empty).
    void ShowAccountsPage(const QString& hint);

    // Handlers (public so that tests can drive them).
    void lstbxAccountsClick();
    // The user chose another security: the port becomes that security's default.
    void cmbxSecurityChange();
    void actnAddExecute();
    void actnDeleteExecute();
    void actnUpdateExecute();
    void actnRenameExecute();
    // False, with the dialog to stay open, when a field of the shown account was refused.
    bool actnOKExecute();
    void actnCancelExecute() {}
    void GenericChange();
    // Empties the header cache of every account at once (not only on OK).
    void btnClearHeaderCacheClick();
    // Fills server, port, security, user name and sign-in of the shown account from its
    // e-mail address (asked for when the field is empty) and says what the provider needs.
    void btnFromAddressClick();
    // With no account shown: an address of a provider in the built-in table fills in the
    // server, port, security and sign-in while the server field is still empty, and the
    // user name while it is empty; nothing is asked, the hint line says what was filled.
    // Runs when the e-mail field loses the focus and on Add.
    void lblddtMailAddressExit();
    // The user chose another sign-in: the stored secret (a password or a refresh token)
    // belongs to the old one and is dropped; the password field is for passwords only.
    void cmbxSignInChange();
    // The settings of a custom OAuth 2.0 sign-in (endpoints, scope, client id) in a dialog
    // of their own; kept with the shown account's other fields (Update, OK).
    void btnCustomSignInClick();
    // The Senders page: takes the selected entries out of the friends or the blocked
    // list shown (the file changes on OK).
    void btnRemoveFriendClick();
    void btnRemoveBlockedClick();

    // One record per account shown at opening, then one per added account; records never
    // move, and a deleted account's record stays here unsaved.
    std::vector<TZelAccountInfo> WorkingAccounts;

    QTabWidget* PageControl1;
    QWidget* tbshtGeneral;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QCheckBox* chckbxAutoOpen;
    QCheckBox* chckbxPreventViruses;
    QLabel* lblHint = nullptr;  // what to do on the page shown, when the window opened it for that
    QListWidget* lstbxAccounts;
    QLineEdit* lblddtAccName;
    QLineEdit* lblddtMailAddress;
    QLineEdit* lblddtServer;
    QLineEdit* lblddtUsername;
    QLineEdit* lblddtPassword;
    QComboBox* cmbxSecurity;  // None, STARTTLS, TLS
    QSpinBox* spnedtPort;
    QComboBox* cmbxSignIn;      // Password, Microsoft, Google, Custom (OAuth 2.0)
    QComboBox* cmbxAuthMethod;  // Automatic, USER/PASS, APOP, the SASL mechanisms
    QPushButton* btnFromAddress;
    QPushButton* btnCustomSignIn;  // in the password's place when the sign-in is custom
    QPushButton* btnAdd;
    QPushButton* btnUpdate;
    QPushButton* btnDelete;
    QPushButton* btnRename;
    QCheckBox* chckbxAntiFreeze;
    QCheckBox* chckbxHeaderCache;
    QPushButton* btnClearHeaderCache;
    QSpinBox* spnedtReadTimeout;  // seconds
    QSpinBox* spnedtKeepAlive;    // seconds between NOOPs of an idle session, 0: none
    // The Senders page: friends and blocked senders (for every account), and per account
    // the authserv-id of its provider, whose Authentication-Results the verdicts trust.
    QWidget* tbshtSenders;
    QListWidget* lstbxFriends;
    QListWidget* lstbxBlocked;
    QPushButton* btnRemoveFriend;
    QPushButton* btnRemoveBlocked;
    QTableWidget* grdAuthservIds;  // account name | authserv-id (editable; empty: learned anew)
    // The Mailbox Cleaning page: the record of deleted messages and the preview of large messages.
    QWidget* tbshtCleaning;
    QSpinBox* spnedtDeletedKeepDays;
    QCheckBox* chckbxKeepDeletedCopies;
    QSpinBox* spnedtDeletedCopyLimit;  // MB
    QSpinBox* spnedtPreviewLimit;      // KB, 0: always whole
    QPushButton* Button1;
    QPushButton* Button2;
    QAction* actnAdd;
    QAction* actnDelete;
    QAction* actnUpdate;
    QAction* actnRename;
    QAction* actnOK;
    QAction* actnCancel;

private:
    void CreateActions();
    void CreateControls();
    void ConnectHandlers();
    void FormCreate();
    void CreateSendersPage();
    void FillSendersPage();
    // On OK: the entries removed from the lists leave the file, and each account that is
    // still listed keeps the authserv-id its row holds.
    void ApplySendersPage();
    void CreateCleaningPage();
    void FillCleaningPage();
    void ApplyCleaningPage();

    // Copies the fields into the record of the account they show (Update); false, after
    // saying so, when a field holds a line break.
    bool ApplyShownAccount();
    // Before the records are written: forgets the stored password of each account that
    // was deleted or renamed (a renamed account's password is written under its new name).
    void ForgetLeftPasswords();
    [[nodiscard]] bool IsListed(std::size_t record) const;
    // True while the fields show no listed account: what is typed becomes the next one.
    [[nodiscard]] bool ShowsNoAccount() const;
    // Puts the suggestion's server, port, security and sign-in into the fields, and its
    // user name unless one is typed and keepUsername is set.
    void FillInSuggestion(const TLwAccountSuggestion& suggestion, bool keepUsername);
    // The password field is for password sign-in only; a custom sign-in shows the button
    // of its settings in its place.
    void ShowSignInFields();
    [[nodiscard]] bool CustomSignInChosen() const;

    // The custom sign-in settings of the shown account, as the dialog left them.
    TZelAccountInfo FShownCustomOAuth;
    // The names under which the first records were read from the store at opening.
    std::vector<std::string> FStoredNames;
    // The friends and blocked senders as read at opening.
    std::unique_ptr<TLwSenderLists> FSenderLists;

    // The record bound to a list entry.
    [[nodiscard]] TZelAccountInfo& Record(const QListWidgetItem* item);
    // Adds an entry at its sorted place (letter case ignored), bound to record index.
    QListWidgetItem* AddEntry(const std::string& name, int record);
    // The entry whose name equals name, letter case ignored, or nullptr.
    [[nodiscard]] QListWidgetItem* FindEntry(const std::string& name) const;
    [[nodiscard]] std::string Text(const QLineEdit* edit) const;
};

// Whether name can be an account name (an INI section): no CR, LF, NUL, "[" or "]".
[[nodiscard]] bool IsValidAccountName(const std::string& name);

}  // namespace lw
