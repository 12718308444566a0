/*
 * Lets the user edit the program's options and mail accounts on working copies and saves them when
 * OK is pressed. Construction makes the actions and controls, connects the handlers and then loads
 * the store, so loading already runs the change handlers. A list row carries the index of its
 * record in WorkingAccounts; the edits show one record, and Update, OK or Add move their contents
 * back into it. Accounts and options reach AppPreferences only in actnOKExecute. AppPreferences
 * must exist before the form is made.
 */
#include "prefs/frmPreferences.h"
#include "prefs/frmOAuthEndpoints.h"

#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "auth/LwMailProviders.h"
#include "net/LwHeaderCache.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderLists.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace lw {

namespace {

constexpr const char* AccountNameRefused =
    "An account name cannot contain a line break, \"[\" or \"]\". Please choose another name.";

QString Q(const std::string& text)
{
    return DisplayText(text);
}

struct TSignInChoice {
    const char* Caption;
    std::string_view Provider;  // the account's "OAuth Provider"
};

// Row 0 must stay the password: for a provider the combo lacks, findData returns -1, which
// std::max(0, ...) turns into this row. The provider text goes into the combo as item data, and an
// empty one is what ShowSignInFields takes for a password sign-in.
constexpr TSignInChoice kSignInChoices[] = {
    {"Password", ""},
    {"Microsoft (OAuth 2.0)", kOAuthMicrosoft},
    {"Google (OAuth 2.0)", kOAuthGoogle},
    {"Custom OAuth 2.0", kOAuthCustom},
};

QAction* MakeAction(QObject* owner, const char* name, const char* caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    return action;
}

// A labelled edit: the label above the edit, at x, y of the edit.
QLineEdit* MakeLabelledEdit(QWidget* page, const char* name, const char* caption, int x, int y)
{
    // The page has no layout, so the label gets its place and size by hand: for an edit at y = 24
    // it stands at y = 8.
    auto* label = new QLabel(caption, page);
    // The suffix is relied on elsewhere: ShowSignInFields finds the password's label as
    // "lblddtPasswordLabel" to hide it together with the edit.
    label->setObjectName(QString(name) + "Label");
    label->move(x, y - 16);
    label->adjustSize();
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setGeometry(x, y, 145, 21);
    label->setBuddy(edit);
    return edit;
}

// A labelled combo box: the label above it, at x, y of the box.
QComboBox* MakeLabelledCombo(QWidget* page, const char* name, const char* caption, int x, int y, int width)
{
    auto* label = new QLabel(caption, page);
    label->setObjectName(QString(name) + "Label");
    label->move(x, y - 16);
    auto* combo = new QComboBox(page);
    combo->setObjectName(name);
    combo->setGeometry(x, y, width, 21);
    label->setBuddy(combo);
    return combo;
}

// Ties a button to an action both ways: a click triggers the action, and a change of the action
// sets the button's enabled state. So disabling actnOK greys Button1 as well. The caption is
// copied once; a later change of the action's text does not reach the button.
QPushButton* MakeActionButton(QWidget* page, const char* name, QAction* action, int x, int y)
{
    auto* button = new QPushButton(action->text(), page);
    button->setObjectName(name);
    button->setGeometry(x, y, 75, 25);
    // In a dialog a push button is auto-default unless told otherwise and would take Enter while
    // it has the focus. Turned off, Enter stays with the default button.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

bool HasLineBreak(const std::string& text)
{
    // The length 3 is needed: without it the string would end at its zero byte and only CR and LF
    // would be looked for. A zero byte thus counts as a line break too.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

// Account names become INI section names, where a bracket or a line break would be taken for
// structure. Add and Rename both ask here, after trimming.
bool IsValidAccountName(const std::string& name)
{
    return !HasLineBreak(name) && name.find_first_of("[]") == std::string::npos;
}

TPreferencesForm::TPreferencesForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("PreferencesForm");
    setWindowTitle("Preferences");
    // The size is fixed because the controls are placed by pixel: Button2, for instance, spans x =
    // 312 to 387 of the 396.
    setFixedSize(396, 395);
    move(236, 103);
    // The order of these four calls is needed: the buttons copy their captions from the actions,
    // the connections need the controls, and FormCreate fills fields whose handlers must already
    // be in place.
    CreateActions();
    CreateControls();
    ConnectHandlers();
    FormCreate();
}

void TPreferencesForm::CreateActions()
{
    actnAdd = MakeAction(this, "actnAdd", "&Add");
    actnDelete = MakeAction(this, "actnDelete", "&Delete");
    actnUpdate = MakeAction(this, "actnUpdate", "U&pdate");
    actnRename = MakeAction(this, "actnRename", "&Rename");
    actnOK = MakeAction(this, "actnOK", "OK");
    actnCancel = MakeAction(this, "actnCancel", "Cancel");
}

void TPreferencesForm::CreateControls()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 0, 396, 347);

    tbshtGeneral = new QWidget;
    tbshtGeneral->setObjectName("tbshtGeneral");
    chckbxAutoOpen = new QCheckBox("&Auto Open Messages", tbshtGeneral);
    chckbxAutoOpen->setObjectName("chckbxAutoOpen");
    chckbxAutoOpen->move(16, 32);
    chckbxPreventViruses = new QCheckBox("&Prevent Viruses", tbshtGeneral);
    chckbxPreventViruses->setObjectName("chckbxPreventViruses");
    chckbxPreventViruses->move(16, 64);
    // What the box does, under it: the option hides a mail's HTML and shows its text.
    auto* preventVirusesNote =
        new QLabel("Shows HTML mail as plain text, without its layout and pictures.", tbshtGeneral);
    preventVirusesNote->setObjectName("lblPreventVirusesNote");
    preventVirusesNote->move(36, 86);
    PageControl1->addTab(tbshtGeneral, "&General");

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    lstbxAccounts = new QListWidget(TabSheet2);
    lstbxAccounts->setObjectName("lstbxAccounts");
    lstbxAccounts->setGeometry(0, 0, 129, 315);
    lstbxAccounts->setSelectionMode(QAbstractItemView::SingleSelection);
    lblddtAccName = MakeLabelledEdit(TabSheet2, "lblddtAccName", "Account &Name", 144, 24);
    lblddtAccName->setReadOnly(true);
    // Named by Add and Rename only: it looks like the read-only text it is.
    QPalette readOnly = lblddtAccName->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    lblddtAccName->setPalette(readOnly);
    lblddtAccName->setToolTip("Given by Add, changed by Rename");
    lblddtMailAddress = MakeLabelledEdit(TabSheet2, "lblddtMailAddress", "E-&Mail Address", 144, 70);
    lblddtServer = MakeLabelledEdit(TabSheet2, "lblddtServer", "POP3 &Server", 144, 116);
    lblddtUsername = MakeLabelledEdit(TabSheet2, "lblddtUsername", "&Username", 144, 162);
    lblddtPassword = MakeLabelledEdit(TabSheet2, "lblddtPassword", "Pass&word", 144, 208);
    lblddtPassword->setEchoMode(QLineEdit::Password);
    lblddtPassword->setStyleSheet("lineedit-password-character: 42");  // every character shown as "*"
    cmbxSecurity = MakeLabelledCombo(TabSheet2, "cmbxSecurity", "Securit&y", 296, 176, 90);
    // The enum value travels as int item data. Showing a record finds the row by that int and
    // ApplyShownAccount casts it back, so nothing depends on the order of the rows.
    for (TLwSecurity security : {TLwSecurity::secNone, TLwSecurity::secSTARTTLS, TLwSecurity::secTLS})
        cmbxSecurity->addItem(Q(SecurityToText(security)), static_cast<int>(security));
    auto* portLabel = new QLabel("P&ort", TabSheet2);
    portLabel->setObjectName("spnedtPortLabel");
    portLabel->move(296, 206);
    spnedtPort = new QSpinBox(TabSheet2);
    spnedtPort->setObjectName("spnedtPort");
    spnedtPort->setRange(1, 65535);
    spnedtPort->setValue(DefaultPOP3Port(TLwSecurity::secNone));
    spnedtPort->setGeometry(296, 222, 90, 21);
    portLabel->setBuddy(spnedtPort);
    btnAdd = MakeActionButton(TabSheet2, "btnAdd", actnAdd, 296, 24);
    btnUpdate = MakeActionButton(TabSheet2, "btnUpdate", actnUpdate, 296, 56);
    btnDelete = MakeActionButton(TabSheet2, "btnDelete", actnDelete, 296, 88);
    btnRename = MakeActionButton(TabSheet2, "btnRename", actnRename, 296, 120);
    cmbxSignIn = MakeLabelledCombo(TabSheet2, "cmbxSignIn", "Sign-&in", 144, 254, 145);
    for (const TSignInChoice& choice : kSignInChoices)
        cmbxSignIn->addItem(choice.Caption, QString::fromUtf8(choice.Provider.data(), choice.Provider.size()));
    cmbxAuthMethod = MakeLabelledCombo(TabSheet2, "cmbxAuthMethod", "&Log-in Method", 296, 254, 90);
    for (const TLwAuthMechanism mechanism : AllAuthMechanisms())
        cmbxAuthMethod->addItem(Q(AuthMechanismLabel(mechanism)), static_cast<int>(mechanism));
    // A custom sign-in has no password: its settings take the password's place.
    btnCustomSignIn = new QPushButton("Sign-in Se&ttings...", TabSheet2);
    btnCustomSignIn->setObjectName("btnCustomSignIn");
    btnCustomSignIn->setGeometry(144, 206, 145, 25);
    btnCustomSignIn->setAutoDefault(false);
    // Stands where the password edit is (y = 206 to 231 against 208 to 229), so the two must not
    // be visible together; ShowSignInFields switches between them.
    btnCustomSignIn->hide();
    btnFromAddress = new QPushButton("&Fill In from E-Mail Address", TabSheet2);
    btnFromAddress->setObjectName("btnFromAddress");
    btnFromAddress->setGeometry(144, 284, 242, 25);
    PageControl1->addTab(TabSheet2, "A&ccounts");

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    chckbxAntiFreeze = new QCheckBox("Use &Anti-Freeze", TabSheet3);
    chckbxAntiFreeze->setObjectName("chckbxAntiFreeze");
    chckbxAntiFreeze->move(16, 32);
    chckbxHeaderCache = new QCheckBox("&Keep Message Headers Between Sessions", TabSheet3);
    chckbxHeaderCache->setObjectName("chckbxHeaderCache");
    chckbxHeaderCache->move(16, 64);
    btnClearHeaderCache = new QPushButton("Clear &Header Cache", TabSheet3);
    btnClearHeaderCache->setObjectName("btnClearHeaderCache");
    btnClearHeaderCache->move(16, 96);
    // How long the window waits for a silent server before it ends the connection.
    auto* readTimeoutLabel = new QLabel("Give &up when the server stops answering for (seconds):", TabSheet3);
    readTimeoutLabel->setObjectName("spnedtReadTimeoutLabel");
    readTimeoutLabel->move(16, 208);
    spnedtReadTimeout = new QSpinBox(TabSheet3);
    spnedtReadTimeout->setObjectName("spnedtReadTimeout");
    spnedtReadTimeout->setRange(TZelPreferences::MinReadTimeout, TZelPreferences::MaxReadTimeout);
    spnedtReadTimeout->setGeometry(16, 226, 90, 21);
    readTimeoutLabel->setBuddy(spnedtReadTimeout);
    // How often an idle session sends NOOP, so that the server keeps it (and its deletions).
    auto* keepAliveLabel = new QLabel("Keep an idle connection a&live every (seconds, 0: never):", TabSheet3);
    keepAliveLabel->setObjectName("spnedtKeepAliveLabel");
    keepAliveLabel->move(16, 256);
    spnedtKeepAlive = new QSpinBox(TabSheet3);
    spnedtKeepAlive->setObjectName("spnedtKeepAlive");
    spnedtKeepAlive->setRange(0, TZelPreferences::MaxKeepAliveSeconds);
    spnedtKeepAlive->setGeometry(16, 274, 90, 21);
    keepAliveLabel->setBuddy(spnedtKeepAlive);
    PageControl1->addTab(TabSheet3, "Ad&vanced");
    // ConnectHandlers connects btnRemoveFriend, btnRemoveBlocked and grdAuthservIds, so these must
    // exist by the time CreateControls ends.
    CreateSendersPage();
    CreateCleaningPage();

    lblHint = new QLabel(this);
    lblHint->setObjectName("lblHint");
    lblHint->setGeometry(8, 350, 216, 42);
    lblHint->setWordWrap(true);
    lblHint->hide();

    Button1 = MakeActionButton(this, "Button1", actnOK, 232, 362);
    Button1->setDefault(true);
    Button2 = MakeActionButton(this, "Button2", actnCancel, 312, 362);
}

void TPreferencesForm::ConnectHandlers()
{
    // A click shows the clicked account again; moving with the keyboard shows the new one.
    connect(lstbxAccounts, &QListWidget::itemClicked, this,
            guarded([this](QListWidgetItem*) { lstbxAccountsClick(); }));
    connect(lstbxAccounts, &QListWidget::currentItemChanged, this,
            guarded([this](QListWidgetItem* current, QListWidgetItem*) {
                // The current item is null once the last row is gone; there is no record to show
                // then.
                if (current != nullptr) lstbxAccountsClick();
            }));
    connect(actnAdd, &QAction::triggered, this, guarded([this](bool) { actnAddExecute(); }));
    connect(actnDelete, &QAction::triggered, this, guarded([this](bool) { actnDeleteExecute(); }));
    connect(actnUpdate, &QAction::triggered, this, guarded([this](bool) { actnUpdateExecute(); }));
    connect(actnRename, &QAction::triggered, this, guarded([this](bool) { actnRenameExecute(); }));
    // A failed write goes to the error handler; the dialog closes with OK all the same,
    // unless a field was refused (the user corrects it first).
    connect(actnOK, &QAction::triggered, this, [this] {
        // Stays false when actnOKExecute throws, since the assignment is then not reached; only a
        // returned false keeps the dialog open.
        bool refused = false;
        RunGuarded([this, &refused] { refused = !actnOKExecute(); });
        if (!refused) accept();
    });
    connect(actnCancel, &QAction::triggered, this, [this] {
        actnCancelExecute();
        reject();
    });
    connect(btnClearHeaderCache, &QPushButton::clicked, this, [this] { btnClearHeaderCacheClick(); });
    connect(btnRemoveFriend, &QPushButton::clicked, this, guarded([this](bool) { btnRemoveFriendClick(); }));
    connect(btnRemoveBlocked, &QPushButton::clicked, this, guarded([this](bool) { btnRemoveBlockedClick(); }));
    connect(grdAuthservIds, &QTableWidget::itemChanged, this, [this] { GenericChange(); });
    for (QCheckBox* box : {chckbxAutoOpen, chckbxPreventViruses, chckbxAntiFreeze, chckbxHeaderCache})
        connect(box, &QCheckBox::toggled, this, [this] { GenericChange(); });
    // textChanged fires for setText as well as for typing, so showing an account whose data
    // differs from what the edits held also enables OK.
    for (QLineEdit* edit : {lblddtServer, lblddtUsername, lblddtPassword, lblddtMailAddress})
        connect(edit, &QLineEdit::textChanged, this, [this] { GenericChange(); });
    // activated: only the user's choice, not the account shown by lstbxAccountsClick.
    connect(cmbxSecurity, &QComboBox::activated, this, [this] {
        cmbxSecurityChange();
        GenericChange();
    });
    connect(spnedtPort, &QSpinBox::valueChanged, this, [this] { GenericChange(); });
    connect(cmbxSignIn, &QComboBox::activated, this, [this] {
        cmbxSignInChange();
        GenericChange();
    });
    connect(cmbxAuthMethod, &QComboBox::activated, this, [this] { GenericChange(); });
    connect(lblddtMailAddress, &QLineEdit::editingFinished, this, guarded([this] { lblddtMailAddressExit(); }));
    connect(btnFromAddress, &QPushButton::clicked, this, guarded([this](bool) { btnFromAddressClick(); }));
    connect(btnCustomSignIn, &QPushButton::clicked, this, guarded([this](bool) { btnCustomSignInClick(); }));
    connect(spnedtReadTimeout, &QSpinBox::valueChanged, this, [this] { GenericChange(); });
    connect(spnedtKeepAlive, &QSpinBox::valueChanged, this, [this] { GenericChange(); });
}

void TPreferencesForm::FormCreate()
{
    PageControl1->setCurrentWidget(tbshtGeneral);
    chckbxAutoOpen->setChecked(AppPreferences->AutoOpenMail());
    chckbxAntiFreeze->setChecked(AppPreferences->UseAntiFreeze());
    chckbxHeaderCache->setChecked(AppPreferences->UseHeaderCache());
    spnedtReadTimeout->setValue(AppPreferences->ReadTimeout());
    spnedtKeepAlive->setValue(AppPreferences->KeepAliveSeconds());
    const TStringList& names = AppPreferences->Accounts();
    chckbxPreventViruses->setChecked(AppPreferences->PreventViruses());

    WorkingAccounts.reserve(static_cast<std::size_t>(names.Count()));
    for (const std::string& name : names) {
        WorkingAccounts.push_back(AppPreferences->GetAccountInfo(name));
        // Name and record share one index: ForgetLeftPasswords compares the name as loaded with
        // the record's name at OK. Delete leaves the record in place and Add appends behind the
        // loaded ones, so the indexes go on matching.
        FStoredNames.push_back(name);
        AddEntry(name, static_cast<int>(WorkingAccounts.size()) - 1);
    }
    FillSendersPage();
    FillCleaningPage();
    if (lstbxAccounts->count() > 0) lstbxAccounts->setCurrentRow(0);
    try {
        lstbxAccountsClick();
    } catch (const EAbort&) {
        // An empty list: the display has said so; the dialog opens all the same.
    }
    // Filling the controls above runs GenericChange through their change signals, which enables
    // OK; disabling it has to come last.
    actnOK->setEnabled(false);
}

// Goes from row to record by index, not by pointer, because adding an account can move the
// vector's elements. For the same reason a returned reference must not be kept across a push_back.
// An index without a record makes at throw std::out_of_range.
TZelAccountInfo& TPreferencesForm::Record(const QListWidgetItem* item)
{
    return WorkingAccounts.at(static_cast<std::size_t>(item->data(Qt::UserRole).toInt()));
}

// Walks past the names that sort before the new one or equal to it: with Alpha and Gamma listed,
// Beta stops at row 1 and goes between them. The callers put the record into WorkingAccounts
// first, so the index stored in the row is valid from the start.
QListWidgetItem* TPreferencesForm::AddEntry(const std::string& name, int record)
{
    int row = 0;
    while (row < lstbxAccounts->count() && CompareText(Record(lstbxAccounts->item(row)).AccountName, name) <= 0) ++row;
    auto* item = new QListWidgetItem(Q(name));
    item->setData(Qt::UserRole, record);
    lstbxAccounts->insertItem(row, item);
    return item;
}

// A deleted account keeps its record and loses just its row, so an account counts as listed while
// some row still carries its index.
bool TPreferencesForm::IsListed(std::size_t record) const
{
    for (int row = 0; row < lstbxAccounts->count(); ++row)
        if (lstbxAccounts->item(row)->data(Qt::UserRole).toInt() == static_cast<int>(record)) return true;
    return false;
}

// Compares the record's name, not the row's text, which has gone through DisplayText. Deleted
// accounts have no row and are not found, so their names are free to be used again; the result is
// null then.
QListWidgetItem* TPreferencesForm::FindEntry(const std::string& name) const
{
    for (int row = 0; row < lstbxAccounts->count(); ++row) {
        QListWidgetItem* item = lstbxAccounts->item(row);
        const int record = item->data(Qt::UserRole).toInt();
        if (SameText(WorkingAccounts.at(static_cast<std::size_t>(record)).AccountName, name)) return item;
    }
    return nullptr;
}

// Gives the text as it stands, blanks included; callers that need it trimmed, such as Add for the
// suggested name, do that themselves.
std::string TPreferencesForm::Text(const QLineEdit* edit) const
{
    return edit->text().toStdString();
}

void TPreferencesForm::ShowAccountsPage(const QString& hint)
{
    PageControl1->setCurrentWidget(TabSheet2);
    // An empty hint hides the label, so the text of an earlier hint does not linger.
    lblHint->setText(hint);
    lblHint->setVisible(!hint.isEmpty());
    lblddtMailAddress->setFocus();
    // The first account starts from its e-mail address: Enter fills in the provider's settings.
    if (lstbxAccounts->count() == 0) {
        // A dialog has one default button at a time, so this takes the role from Button1 until a
        // row is inserted.
        btnFromAddress->setDefault(true);
        // Once the account is added, Enter is OK again.
        connect(
            lstbxAccounts->model(), &QAbstractItemModel::rowsInserted, this, [this] { Button1->setDefault(true); },
            Qt::SingleShotConnection);
    }
}

// Copies the selected record into the edits. What was typed there and not yet moved into a record
// by Update is replaced.
void TPreferencesForm::lstbxAccountsClick()
{
    try {
        QListWidgetItem* item = lstbxAccounts->currentItem();
        // No account (none yet, or the last one deleted): nothing to show, and nothing
        // wrong; the fields stay as they are, ready for the account Add makes of them.
        if (item == nullptr || !item->isSelected()) return;
        const TZelAccountInfo& info = Record(item);
        lblddtAccName->setText(Q(info.AccountName));
        lblddtServer->setText(Q(info.Server));
        lblddtMailAddress->setText(Q(info.EMailAddress));
        lblddtUsername->setText(Q(info.Username));
        lblddtPassword->setText(Q(info.Password));
        lblddtPassword->setPlaceholderText(info.PasswordUnread ? "(the stored password could not be read)" : "");
        // setCurrentIndex does not emit activated, so cmbxSecurityChange does not run here, and
        // the port set next is the account's own, say 1110, instead of the default of its
        // security.
        cmbxSecurity->setCurrentIndex(cmbxSecurity->findData(static_cast<int>(info.Security)));
        spnedtPort->setValue(info.Port);
        cmbxSignIn->setCurrentIndex(std::max(0, cmbxSignIn->findData(Q(info.OAuthProvider))));
        cmbxAuthMethod->setCurrentIndex(cmbxAuthMethod->findData(static_cast<int>(info.AuthMechanism)));
        // The custom settings have no edits on this page. FShownCustomOAuth holds them for the
        // shown account until ApplyShownAccount writes them into the record.
        CopyCustomOAuth(info, FShownCustomOAuth);
        ShowSignInFields();
    } catch (...) {
        // The user is told here, and the exception goes on so that the caller still learns that
        // the account was not fully shown.
        ShowMessageBox("Unexpected error occured in application", mb::Ok);
        throw;
    }
}

// Fits the page to the sign-in combo and changes no record. With a password sign-in the password
// edit is enabled; with a preset provider it is visible but disabled; with a custom one it gives
// way, label included, to btnCustomSignIn.
void TPreferencesForm::ShowSignInFields()
{
    const bool password = cmbxSignIn->currentData().toString().isEmpty();
    const bool custom = CustomSignInChosen();
    lblddtPassword->setEnabled(password);
    // Replaces the placeholder that lstbxAccountsClick sets for an unread password, so that method
    // has to set its own before it calls here.
    if (!password) lblddtPassword->setPlaceholderText("(signed in in the browser)");
    lblddtPassword->setVisible(!custom);
    if (auto* label = TabSheet2->findChild<QLabel*>("lblddtPasswordLabel")) label->setVisible(!custom);
    btnCustomSignIn->setVisible(custom);
    // Token mechanisms for OAuth 2.0, password ones for a password: the other kind cannot be chosen.
    if (auto* methods = qobject_cast<QStandardItemModel*>(cmbxAuthMethod->model())) {
        for (int i = 0; i < cmbxAuthMethod->count(); ++i) {
            const auto mechanism = static_cast<TLwAuthMechanism>(cmbxAuthMethod->itemData(i).toInt());
            // With a password sign-in !password is false, so a token mechanism (true == false) is
            // disabled and a password mechanism (false == false) enabled. With OAuth 2.0 the
            // results are swapped. Automatic fits both and stays enabled.
            methods->item(i)->setEnabled(mechanism == TLwAuthMechanism::amAutomatic ||
                                         UsesAccessToken(mechanism) == !password);
        }
    }
}

void TPreferencesForm::cmbxSignInChange()
{
    // Password and refresh token share one field of the record, so the secret of the former
    // sign-in must not stay in the edit. The emptied edit differs from a secret held in the
    // record, and ApplyShownAccount then empties it there too.
    lblddtPassword->clear();
    ShowSignInFields();
    // A log-in method of the other kind would send the wrong secret, or none: back to Automatic.
    const auto chosen = static_cast<TLwAuthMechanism>(cmbxAuthMethod->currentData().toInt());
    // Both sides true means a token mechanism with a password sign-in, both false a password
    // mechanism with OAuth 2.0; in either case the two do not fit together.
    if (chosen != TLwAuthMechanism::amAutomatic &&
        UsesAccessToken(chosen) == cmbxSignIn->currentData().toString().isEmpty())
        cmbxAuthMethod->setCurrentIndex(cmbxAuthMethod->findData(static_cast<int>(TLwAuthMechanism::amAutomatic)));
    // A custom sign-in cannot work before its provider's addresses are known: ask for them.
    if (CustomSignInChosen() && FShownCustomOAuth.OAuthTokenUrl.empty()) btnCustomSignInClick();
}

bool TPreferencesForm::CustomSignInChosen() const
{
    return cmbxSignIn->currentData().toString() == QString::fromUtf8(kOAuthCustom.data(), kOAuthCustom.size());
}

// Changes FShownCustomOAuth, not the record: the settings go the same way as the edits and reach
// the record with Update, Add or OK. After Cancel the method returns before anything is copied.
void TPreferencesForm::btnCustomSignInClick()
{
    TOAuthEndpointsForm dialog(this, FShownCustomOAuth);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.ApplyTo(FShownCustomOAuth);
    GenericChange();
}

// Gets the suggestion before it touches a field, so an address that is refused leaves the page as
// it was. The user has asked for the settings here, so a guess is filled in and the user name is
// replaced, unlike in lblddtMailAddressExit.
void TPreferencesForm::btnFromAddressClick()
{
    std::string address = Text(lblddtMailAddress);
    if (address.empty() && !ModalUi().InputQuery(ApplicationTitle(), "E-mail address of the account:", address)) return;
    TLwAccountSuggestion suggestion;
    try {
        suggestion = SuggestAccount(address);
    } catch (const ELwException& e) {
        ShowMessageBox(e.what(), mb::IconError);
        return;
    }
    // Without a server there is nothing to fill in, and the text in Needs is all the user gets.
    if (suggestion.Server.empty()) {
        ShowMessageBox(suggestion.Needs, mb::IconWarning);
        return;
    }
    lblddtMailAddress->setText(Q(Trim(address)));
    FillInSuggestion(suggestion, false);
    const std::string intro = suggestion.Known ? "Settings for " + suggestion.ProviderName + " filled in."
                                               : "Settings guessed for " + suggestion.ProviderName + ".";
    // With no account shown the settings are a new account's, which Add keeps.
    const char* keep = ShowsNoAccount() ? "Add" : "Update";
    ShowMessageBox(intro + (suggestion.Needs.empty() ? "" : "\r\n\r\n" + suggestion.Needs) + "\r\n\r\nPress " + keep +
                       " to keep them.",
                   suggestion.Known ? mb::IconInformation : mb::IconWarning);
    GenericChange();
}

void TPreferencesForm::FillInSuggestion(const TLwAccountSuggestion& suggestion, bool keepUsername)
{
    lblddtServer->setText(Q(suggestion.Server));
    // keepUsername spares a name the user has typed; an empty edit is filled in either way.
    if (!keepUsername || Text(lblddtUsername).empty()) lblddtUsername->setText(Q(suggestion.Username));
    cmbxSecurity->setCurrentIndex(cmbxSecurity->findData(static_cast<int>(suggestion.Security)));
    // Needed although the security was just set: a change by code does not run cmbxSecurityChange,
    // so the port would keep its former value.
    spnedtPort->setValue(suggestion.Port);
    const int signIn = std::max(0, cmbxSignIn->findData(Q(suggestion.OAuthProvider)));
    // cmbxSignInChange empties the password, so it runs only when the kind of sign-in changes; a
    // password typed for the same kind survives. It is called by hand because setCurrentIndex does
    // not emit activated.
    if (signIn != cmbxSignIn->currentIndex()) {
        cmbxSignIn->setCurrentIndex(signIn);
        cmbxSignInChange();
    }
    cmbxAuthMethod->setCurrentIndex(cmbxAuthMethod->findData(static_cast<int>(TLwAuthMechanism::amAutomatic)));
}

// True for an empty list and after the last account was deleted. The fields then describe an
// account that has no record yet, which decides whether Add keeps them and whether leaving the
// address edit may fill them in.
bool TPreferencesForm::ShowsNoAccount() const
{
    const QListWidgetItem* shown = lstbxAccounts->currentItem();
    return shown == nullptr || !shown->isSelected();
}

// Runs when the address edit loses the focus or gets Enter, and at the start of Add. It acts only
// for an account not yet added and while the server is empty, so it does not replace a server the
// user entered, and once it has filled one in, further calls return at once.
void TPreferencesForm::lblddtMailAddressExit()
{
    if (!ShowsNoAccount() || !Text(lblddtServer).empty()) return;
    TLwAccountSuggestion suggestion;
    try {
        suggestion = SuggestAccount(Text(lblddtMailAddress));
    } catch (const ELwException&) {
        return;  // not an address (yet): the user is still typing or will see it at Connect
    }
    if (!suggestion.Known) return;  // a guess is offered only by the button, with its warning
    FillInSuggestion(suggestion, true);
    const QString filled = Q("Settings for " + suggestion.ProviderName + " filled in." +
                             (suggestion.Needs.empty() ? "" : " " + suggestion.Needs));
    lblHint->setText(filled);
    // The label is just 216 by 42 pixels, so a long text may not fit; the tool tip holds it in
    // full.
    lblHint->setToolTip(filled);
    lblHint->show();
    GenericChange();
}

// Puts in the default port of the security just chosen, 995 for TLS and 110 for the others, also
// when another port was typed before.
void TPreferencesForm::cmbxSecurityChange()
{
    spnedtPort->setValue(DefaultPOP3Port(static_cast<TLwSecurity>(cmbxSecurity->currentData().toInt())));
}

void TPreferencesForm::actnAddExecute()
{
    // With no account shown, what the user typed is the new account: Add asks only
    // for its name (offering the e-mail address) and keeps every field.
    const bool typedAccount = ShowsNoAccount();
    // Gives an address that has not been looked up yet its settings before the fields are kept.
    // Where the server is already filled in, the call does nothing.
    if (typedAccount) lblddtMailAddressExit();
    std::string name = typedAccount ? Trim(Text(lblddtMailAddress)) : std::string();
    if (ModalUi().InputQuery(ApplicationTitle(), "Please specify a name for the new Account:", name)) {
        name = Trim(name);  // the file's section headers drop them
        if (!IsValidAccountName(name)) {
            ShowMessageBox(AccountNameRefused, mb::IconError);
        } else if (FindEntry(name) == nullptr) {
            // Only the name is given; the connection settings start from their defaults. The
            // record must be in the vector before AddEntry gets its index, size() - 1: a third
            // record has index 2.
            WorkingAccounts.push_back(TZelAccountInfo{name, {}, {}, {}, {}});
            if (!typedAccount) {
                for (QLineEdit* edit : {lblddtMailAddress, lblddtServer, lblddtUsername, lblddtPassword}) edit->clear();
            }
            QListWidgetItem* item = AddEntry(name, static_cast<int>(WorkingAccounts.size()) - 1);
            if (typedAccount) {
                // The fields go into the new account before it is shown.
                lblddtAccName->setText(Q(name));
                // Finds the new row through lblddtAccName, which is why the name is set just
                // before. setCurrentItem below loads the edits from the record again and would
                // blank what was typed if this came later.
                ApplyShownAccount();
            }
            lstbxAccounts->setCurrentItem(item);
            lstbxAccountsClick();
        } else {
            ShowMessageBox("Account already exists", mb::IconError);
        }
    }
    actnOK->setEnabled(true);
}

void TPreferencesForm::actnDeleteExecute()
{
    QListWidgetItem* item = lstbxAccounts->currentItem();
    if (item == nullptr || !item->isSelected()) return;
    if (ShowMessageBox("Are you sure you wish to delete the account", mb::IconError | mb::YesNo | mb::DefButton2) !=
        id::Yes)
        return;
    const int row = lstbxAccounts->row(item);
    // Removes just the row; takeItem gives up ownership of the item, so it is deleted here. The
    // record stays in WorkingAccounts, because erasing it would shift the indexes the other rows
    // hold. ForgetLeftPasswords knows the account as deleted by its missing row.
    delete lstbxAccounts->takeItem(row);
    const int count = lstbxAccounts->count();
    // Selects the row that moved up, or else the new last one. Of three rows, deleting row 0
    // selects row 0 again; deleting row 2 leaves two, and 2 < 2 fails, so row 1 is selected.
    if (count > 0)
        lstbxAccounts->setCurrentRow(row < count ? row : count - 1);
    else
        lstbxAccounts->setCurrentRow(-1);
    actnOK->setEnabled(true);
    lstbxAccountsClick();
}

// Keeps the edits in the working record only; the store is written at OK. After a refused field OK
// stays as it was.
void TPreferencesForm::actnUpdateExecute()
{
    if (ApplyShownAccount()) actnOK->setEnabled(true);
}

// Moves the page into the record of the account named in lblddtAccName. False means that a field
// was refused; true also comes back when no such account is listed, so that OK works with an empty
// list. The fields are checked before the first one is written, so a refusal leaves the record
// unchanged.
bool TPreferencesForm::ApplyShownAccount()
{
    const struct {
        QLineEdit* Edit;
        const char* Name;
    } fields[] = {{lblddtServer, "POP3 server"},
                  {lblddtMailAddress, "e-mail address"},
                  {lblddtUsername, "user name"},
                  {lblddtPassword, "password"}};
    for (const auto& field : fields) {
        if (HasLineBreak(Text(field.Edit))) {
            ShowMessageBox(Format("The %s cannot contain a line break.", field.Name), mb::IconError);
            return false;
        }
    }
    if (QListWidgetItem* item = FindEntry(Text(lblddtAccName))) {
        TZelAccountInfo& info = Record(item);
        info.AccountName = Text(lblddtAccName);
        info.Server = Text(lblddtServer);
        info.EMailAddress = Text(lblddtMailAddress);
        info.Username = Text(lblddtUsername);
        // A password that could not be read shows empty: it stays unread until one is typed.
        if (const std::string password = Text(lblddtPassword); password != info.Password) {
            info.Password = password;
            // The record now holds what the user entered, so SetAccountInfo may write the password
            // again.
            info.PasswordUnread = false;
        }
        info.Security = static_cast<TLwSecurity>(cmbxSecurity->currentData().toInt());
        info.Port = spnedtPort->value();
        info.OAuthProvider = cmbxSignIn->currentData().toString().toStdString();
        info.AuthMechanism = static_cast<TLwAuthMechanism>(cmbxAuthMethod->currentData().toInt());
        CopyCustomOAuth(FShownCustomOAuth, info);
    }
    return true;
}

void TPreferencesForm::actnRenameExecute()
{
    std::string name = Text(lblddtAccName);
    if (!ModalUi().InputQuery(ApplicationTitle(), "Please specify the new name:", name)) return;
    name = Trim(name);
    QListWidgetItem* item = FindEntry(Text(lblddtAccName));
    // No row has the shown name, for instance with an empty list; the guarded handler set up in
    // ConnectHandlers receives the exception.
    if (item == nullptr) throw std::out_of_range("List index out of bounds (-1)");
    if (!IsValidAccountName(name)) {
        ShowMessageBox(AccountNameRefused, mb::IconError);
        return;
    }
    // Two entries of one name would be saved into one section, one overwriting the other.
    if (QListWidgetItem* other = FindEntry(name); other != nullptr && other != item) {
        ShowMessageBox("Account already exists", mb::IconError);
        return;
    }
    // An account may match itself, so changing "work" to "Work" gets this far. The row keeps its
    // place and its index, and FStoredNames keeps the old name, by which ForgetLeftPasswords sees
    // that the account was renamed.
    Record(item).AccountName = name;
    item->setText(Q(name));
    lblddtAccName->setText(Q(name));
    actnOK->setEnabled(true);
}

// Writes the working copies to AppPreferences. It returns false only for a refused field, and then
// before the first setter has run. The setters write their keys at once, so after an exception
// part way the earlier settings are already saved.
bool TPreferencesForm::actnOKExecute()
{
    // OK is the default button, so Enter in any field lands here: what the fields show is kept.
    if (!ApplyShownAccount()) return false;
    AppPreferences->SetAutoOpenMail(chckbxAutoOpen->isChecked());
    AppPreferences->SetUseAntiFreeze(chckbxAntiFreeze->isChecked());
    AppPreferences->SetUseHeaderCache(chckbxHeaderCache->isChecked());
    AppPreferences->SetReadTimeout(spnedtReadTimeout->value());
    AppPreferences->SetKeepAliveSeconds(spnedtKeepAlive->value());
    TStringList names;
    // The names are taken from the rows, not from WorkingAccounts, which still holds the records
    // of deleted accounts.
    for (int row = 0; row < lstbxAccounts->count(); ++row) names.Add(Record(lstbxAccounts->item(row)).AccountName);
    AppPreferences->SetAccountNames(names);
    AppPreferences->SetPreventViruses(chckbxPreventViruses->isChecked());
    // Has to come before the accounts are saved. With account A deleted and B renamed to A,
    // forgetting the password of A afterwards would remove the one just saved for the new A.
    ForgetLeftPasswords();
    // Exactly the listed accounts' records: a deleted account's record never overwrites
    // an account that took its name.
    for (int row = 0; row < lstbxAccounts->count(); ++row)
        AppPreferences->SetAccountInfo(Record(lstbxAccounts->item(row)));
    ApplySendersPage();
    ApplyCleaningPage();
    return true;
}

void TPreferencesForm::ForgetLeftPasswords()
{
    // Covers the accounts loaded by FormCreate. Those added in the dialog lie behind them in
    // WorkingAccounts and had no password stored when it opened.
    for (std::size_t record = 0; record < FStoredNames.size(); ++record) {
        const std::string& stored = FStoredNames[record];
        const TZelAccountInfo& info = WorkingAccounts[record];
        // A renamed account whose password could not be read keeps it under the old name:
        // it cannot be moved unread (and nothing is written for it under the new name).
        const bool renamed = info.AccountName != stored;
        // A deleted account loses its stored password. So does the old name of a renamed one,
        // whose password was read and is saved under the new name right after. An account still
        // listed under its loaded name is left alone.
        if (!IsListed(record) || (renamed && !info.PasswordUnread)) AppPreferences->ForgetAccountPassword(stored);
    }
}

void TPreferencesForm::btnClearHeaderCacheClick()
{
    // Takes effect at once, like a command: the cache is only a copy of the server's data.
    const bool cleared = TLwHeaderCache::ClearAll(TLwHeaderCache::DefaultFolder());
    // The caption is the only report of the outcome, and Cancel does not bring the cache back. The
    // button is not in a layout, so adjustSize has to make room for the new text.
    btnClearHeaderCache->setText(cleared ? "Header Cache Cleared" : "Header Cache Not Cleared");
    btnClearHeaderCache->adjustSize();
}

// Does not compare with the stored values: an edit undone by hand still leaves OK enabled.
void TPreferencesForm::GenericChange()
{
    actnOK->setEnabled(true);
}

}  // namespace lw
