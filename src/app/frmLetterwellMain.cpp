/*
 * Builds the main window, wires it to the POP3 session and keeps its commands in step with that
 * session. The constructor creates the actions first, then the menus and controls that show them,
 * then the connections and session callbacks, and reads the preferences last. User input arrives
 * as an action or a widget signal and goes to a method here; several server commands pass through
 * RunNetworkOperation. ActionListUpdate decides what is enabled from the connection, the selection
 * and FBusy. A chosen account travels from the box through SelectAccount into LwPOP3, but not
 * while a session is live or connecting.
 */
#include "app/frmLetterwellMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdarg>

#include "app/untMessageList.h"
#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "diag/frmDebuggingForm.h"
#include "viewer/frameMailMessage.h"
#include "viewer/untSaveDialogs.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwDebugOutput.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderLists.h"

namespace lw {

namespace {

// Serves both as the text shown and as the mark of "no account chosen": FillAccountList inserts
// it, while AskForAccount and cmbxAccountChange find it again by exact text.
constexpr const char* PleaseSelect = "Please Select";
constexpr int ActionUpdateIntervalMs = 100;
constexpr int ProgressIntervalMs = 1000;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The owner becomes the QObject parent and deletes the action, so the returned pointer must not be
// deleted by hand. An ampersand in the caption marks the mnemonic.
QAction* MakeAction(QObject* owner, const char* name, const char* caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    return action;
}

}  // namespace

// The order of the calls matters: each step uses pointers or callbacks set by the ones before it.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    // Must come first: the menus and the tool bar add these pointers, and a null one in the tool
    // bar's list would turn into a separator.
    CreateActions();
    CreateMenus();
    CreateControls();
    ConnectHandlers();
    // Before FormCreate, which removes the OnReceived callback again when debugging is off; the
    // other way round it would be back in place.
    SetUpComponents();
    AppPreferences->SetOnDebugNote([this](const std::string& note) { DebugNote(note); });
    LwMessage.OnDebugNote = [this](const std::string& note) { DebugNote(note); };
    SetApplicationExceptionHandler([this](const std::exception& e) { ApplicationEventsException(e); });
    RunGuarded([this] { FormCreate(); });
    // Sets the right states for the first display, without waiting for the first tick of
    // tmrActionList.
    ActionListUpdate();
}

// Takes back callbacks that captured this. A new callback on an object that can still call during
// or after destruction needs a line here too.
TMainForm::~TMainForm()
{
    // The session may still close (and log) while the members are destroyed: by then
    // nothing of the window may be called any more.
    LwLogEvent.OnStatus = nullptr;
    LwLogEvent.OnReceived = nullptr;
    // Tested here, whereas the constructor needs the preferences to exist already.
    if (AppPreferences) AppPreferences->SetOnDebugNote(nullptr);
    LwPOP3.OnDisconnected = nullptr;
    SetApplicationExceptionHandler(nullptr);
    LwPOP3.OnWorkBegin = nullptr;
    LwPOP3.OnWork = nullptr;
    LwPOP3.OnWorkEnd = nullptr;
}

// Gives the actions their looks and keys only. What they do is connected in ConnectHandlers and
// the handler methods it calls, and ActionListUpdate switches most of them on and off.
void TMainForm::CreateActions()
{
    // Captions carry their mnemonics (Alt+letter in the menus); toolbar buttons show them without.
    actnConnect = MakeAction(this, "actnConnect", "&Connect");
    actnConnect->setShortcut(QKeySequence(Qt::Key_F5));
    actnConnect->setToolTip("Connect to Mail Server");
    actnConnect->setStatusTip("Connect to Mail Server");
    actnDisconnect = MakeAction(this, "actnDisconnect", "&Disconnect");
    actnDisconnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actnRetrieve = MakeAction(this, "actnRetrieve", "&Retrieve");
    actnExit = MakeAction(this, "actnExit", "E&xit");
    actnExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actnAbout = MakeAction(this, "actnAbout", "&About");
    actnDeleteMsg = MakeAction(this, "actnDeleteMsg", "&Delete");
    actnUndoDeletes = MakeAction(this, "actnUndoDeletes", "&Undo Deletes");
    // The standard sequences (Undo, Save, Find, SelectAll) follow the platform's own key bindings;
    // the others are fixed.
    actnUndoDeletes->setShortcut(QKeySequence::Undo);
    actnDebugWindow = MakeAction(this, "actnDebugWindow", "View &Window");
    actnDebugWindow->setCheckable(true);
    actnPreferences = MakeAction(this, "actnPreferences", "&Preferences...");
    actnPreferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    actnHelp = MakeAction(this, "actnHelp", "&Index...");
    actnSaveMsg = MakeAction(this, "actnSaveMsg", "&Save...");
    actnSaveMsg->setShortcut(QKeySequence::Save);
    actnHelp->setShortcut(QKeySequence(Qt::Key_F1));
    actnOpenMsg = MakeAction(this, "actnOpenMsg", "&Open");
    // Qt tells the main Return key from Enter on the number pad, so both are listed.
    actnOpenMsg->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Only from the list: Enter in the filter or a dialog keeps its own meaning.
    actnOpenMsg->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actnSelectAll = MakeAction(this, "actnSelectAll", "Select &All");
    actnSelectAll->setShortcut(QKeySequence::SelectAll);
    actnFilter = MakeAction(this, "actnFilter", "&Filter");
    actnFilter->setShortcut(QKeySequence::Find);
    actnServerOrder = MakeAction(this, "actnServerOrder", "Server &Order");
    actnEscape = MakeAction(this, "actnEscape", "Stop");
    actnEscape->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(actnEscape);  // a shortcut of the whole window, in no menu
    actnViewSource = MakeAction(this, "actnViewSource", "&View Source");
    actnViewSource->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actnSelectJunk = MakeAction(this, "actnSelectJunk", "Select &Junk");
    actnSelectJunk->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    actnTrustSender = MakeAction(this, "actnTrustSender", "Always &Trust This Sender");
    actnBlockSender = MakeAction(this, "actnBlockSender", "&Block This Sender");
    actnBlockDomain = MakeAction(this, "actnBlockDomain", "Block Do&main");
    actnSaveOriginal = MakeAction(this, "actnSaveOriginal", "Save Or&iginal...");
    actnSaveOriginal->setToolTip("Save the message exactly as the server sent it");
    actnShowSender = MakeAction(this, "actnShowSender", "Show Only This S&ender");
    actnCopyAddress = MakeAction(this, "actnCopyAddress", "&Copy Address");
    // The tool bar shows the desktop's icons (or the style's own) beside short texts.
    actnConnect->setIcon(ThemeIcon({"network-connect", "network-transmit-receive"}, QStyle::SP_DriveNetIcon));
    actnDisconnect->setIcon(ThemeIcon({"network-disconnect", "network-offline"}, QStyle::SP_BrowserStop));
    actnRetrieve->setIcon(ThemeIcon({"mail-receive", "mail-send-receive", "view-refresh"}, QStyle::SP_BrowserReload));
    actnDeleteMsg->setIcon(ThemeIcon({"edit-delete"}, QStyle::SP_TrashIcon));
    actnUndoDeletes->setIcon(ThemeIcon({"edit-undo"}, QStyle::SP_ArrowBack));
    // Only the tool bar button uses the icon text; the menu keeps the full "Undo Deletes".
    actnUndoDeletes->setIconText("Undo");
    actnSaveMsg->setIcon(ThemeIcon({"document-save"}, QStyle::SP_DialogSaveButton));
    actnSaveOriginal->setIcon(ThemeIcon({"document-save-as"}, QStyle::SP_DialogSaveButton));
    actnViewSource->setIcon(ThemeIcon({"text-x-generic", "document-properties"}, QStyle::SP_FileDialogContentsView));
    actnPreferences->setIcon(ThemeIcon({"preferences-system", "configure"}, QStyle::SP_FileDialogDetailedView));
    actnOpenMsg->setIcon(ThemeIcon({"mail-message", "document-open"}, QStyle::SP_DialogOpenButton));
    actnRecentlyDeleted = MakeAction(this, "actnRecentlyDeleted", "Recently &Deleted");
}

// The menus hold the same action objects as the tool bar, so one setEnabled call changes both
// places.
void TMainForm::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("mnmnMain");
    QMenu* file = bar->addMenu("&File");
    file->addAction(actnPreferences);
    file->addSeparator();
    file->addAction(actnExit);
    QMenu* server = bar->addMenu("&Server");
    server->addAction(actnConnect);
    server->addAction(actnDisconnect);
    server->addSeparator();
    server->addAction(actnRetrieve);
    QMenu* view = bar->addMenu("&View");
    view->addAction(actnFilter);
    view->addSeparator();
    view->addAction(actnServerOrder);
    view->addSeparator();
    view->addAction(actnRecentlyDeleted);
    QMenu* message = bar->addMenu("&Message");
    message->addAction(actnOpenMsg);
    message->addAction(actnSelectAll);
    message->addAction(actnSelectJunk);
    message->addSeparator();
    message->addAction(actnSaveMsg);
    message->addAction(actnSaveOriginal);
    message->addAction(actnViewSource);
    message->addSeparator();
    message->addAction(actnTrustSender);
    message->addAction(actnBlockSender);
    message->addAction(actnBlockDomain);
    message->addSeparator();
    message->addAction(actnDeleteMsg);
    message->addAction(actnUndoDeletes);
    // Kept in a member because FormCreate shows or hides the whole menu by the debug preference.
    mntmDebug = bar->addMenu("&Debug");
    mntmDebug->setObjectName("mntmDebug");
    mntmDebug->addAction(actnDebugWindow);
    QMenu* help = bar->addMenu("&Help");
    help->addAction(actnHelp);
    help->addSeparator();
    help->addAction(actnAbout);
}

// Widgets get a parent and so are freed with the window. No handlers are connected yet, so setting
// initial values here runs none of this window's code.
void TMainForm::CreateControls()
{
    ToolBar1 = addToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The window's own actions, so that a button is enabled exactly when its command is.
    for (QAction* action : {actnConnect, actnDisconnect, actnRetrieve, static_cast<QAction*>(nullptr), actnDeleteMsg,
                            actnUndoDeletes, static_cast<QAction*>(nullptr), actnSaveMsg, actnViewSource,
                            static_cast<QAction*>(nullptr), actnPreferences}) {
        // A null entry stands for a separator. The nulls in the list are cast to QAction* because
        // a braced list in a range for needs a single element type.
        if (action == nullptr) {
            ToolBar1->addSeparator();
        } else {
            ToolBar1->addAction(action);
        }
    }

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel2 = new QWidget(central);
    Panel2->setObjectName("Panel2");
    Panel2->setFixedHeight(50);
    auto* grid = new QGridLayout(Panel2);
    grid->setContentsMargins(8, 3, 8, 3);
    grid->setHorizontalSpacing(23);
    grid->setVerticalSpacing(1);
    Label1 = new QLabel("&Account", Panel2);
    Label1->setObjectName("Label1");
    cmbxAccount = new QComboBox(Panel2);
    cmbxAccount->setObjectName("cmbxAccount");
    cmbxAccount->setEditable(false);
    cmbxAccount->setFixedWidth(145);
    Label1->setBuddy(cmbxAccount);
    auto* addressLabel = new QLabel("A&ddress:", Panel2);
    addressLabel->setObjectName("LabeledEdit2Label");
    LabeledEdit2 = new QLineEdit(Panel2);
    LabeledEdit2->setObjectName("LabeledEdit2");
    LabeledEdit2->setReadOnly(true);
    LabeledEdit2->setFrame(false);
    LabeledEdit2->setFixedWidth(217);
    // The field takes the window's colour and has no frame, so it looks like a label, yet its text
    // can still be selected and copied.
    QPalette panelColour = LabeledEdit2->palette();
    panelColour.setColor(QPalette::Base, panelColour.color(QPalette::Window));
    LabeledEdit2->setPalette(panelColour);
    addressLabel->setBuddy(LabeledEdit2);
    lblAutoOpenMode = new QLabel("Auto Open Mode:", Panel2);
    lblAutoOpenMode->setObjectName("lblAutoOpenMode");
    CheckBox1 = new QCheckBox("Show &Preview", Panel2);
    CheckBox1->setObjectName("CheckBox1");
    // Set before ConnectHandlers, so CheckBox1Click does not run for it.
    CheckBox1->setChecked(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(cmbxAccount, 1, 0);
    grid->addWidget(addressLabel, 0, 1);
    grid->addWidget(LabeledEdit2, 1, 1);
    grid->addWidget(lblAutoOpenMode, 0, 2);
    grid->addWidget(CheckBox1, 1, 2);
    // Column 3 holds nothing and takes the spare width, which keeps the three groups together at
    // the left.
    grid->setColumnStretch(3, 1);
    column->addWidget(Panel2);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);
    pnlMessages = new QWidget(Splitter1);
    pnlMessages->setObjectName("pnlMessages");
    auto* messages = new QVBoxLayout(pnlMessages);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->setSpacing(2);
    lblPasswordNote = new QLabel(pnlMessages);
    lblPasswordNote->setObjectName("lblPasswordNote");
    lblPasswordNote->setTextFormat(Qt::RichText);
    lblPasswordNote->setWordWrap(true);
    lblPasswordNote->setFrameShape(QFrame::StyledPanel);
    lblPasswordNote->setMargin(4);
    // A hidden widget takes no room in the layout, so the filter moves up to the top.
    lblPasswordNote->hide();
    messages->addWidget(lblPasswordNote);
    edtFilter = new QLineEdit(pnlMessages);
    edtFilter->setObjectName("edtFilter");
    edtFilter->setPlaceholderText("Filter: sender or subject; is:junk, is:suspect, is:friend");
    edtFilter->setClearButtonEnabled(true);
    messages->addWidget(edtFilter);
    lstvwMessages = new TMessageList(pnlMessages);
    lstvwMessages->setObjectName("lstvwMessages");
    lstvwMessages->setRootIsDecorated(false);
    // Lets the view measure one row instead of each, which matters for long listings. It holds
    // only while no row is taller than the others.
    lstvwMessages->setUniformRowHeights(true);
    lstvwMessages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstvwMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvwMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvwMessages->setMinimumHeight(60);
    // Otherwise the last column would stretch as well and compete with the subject for the spare
    // width.
    lstvwMessages->header()->setStretchLastSection(false);
    // The subject takes the width the other columns leave.
    lstvwMessages->header()->setSectionResizeMode(TMessageListModel::colSubject, QHeaderView::Stretch);
    lstvwMessages->setColumnWidth(TMessageListModel::colFrom, 220);
    lstvwMessages->setColumnWidth(TMessageListModel::colSent, 190);
    lstvwMessages->setColumnWidth(TMessageListModel::colSize, 80);
    // Room for the mark and the longest word, "Suspect".
    lstvwMessages->setColumnWidth(TMessageListModel::colVerdict,
                                  lstvwMessages->fontMetrics().horizontalAdvance("Suspect") + 44);
    // The paper clip stands between sender and subject, as wide as its icon.
    QHeaderView* columns = lstvwMessages->header();
    // moveSection works with positions on the screen, while the col constants are model columns
    // and stay valid after the move. With From at 0, the subject at 1 and the clip at 4, moving 4
    // to 1 gives From, clip, subject. This relies on the clip starting out to the right of the
    // subject; from the left it would land behind it.
    columns->moveSection(columns->visualIndex(TMessageListModel::colAttachment),
                         columns->visualIndex(TMessageListModel::colSubject));
    columns->setSectionResizeMode(TMessageListModel::colAttachment, QHeaderView::Fixed);
    lstvwMessages->setColumnWidth(TMessageListModel::colAttachment,
                                  lstvwMessages->style()->pixelMetric(QStyle::PM_SmallIconSize) + 12);
    // The shortcut context of actnOpenMsg covers only the widgets it was added to, so without this
    // line Return would do nothing in the list.
    lstvwMessages->addAction(actnOpenMsg);
    messages->addWidget(lstvwMessages, 1);
    MailMessageFrame1 = new TMailMessageFrame(Splitter1);
    MailMessageFrame1->setObjectName("MailMessageFrame1");
    // addWidget moves a widget that is already in the splitter to the end, so these two calls fix
    // the order, list above preview, that the indexes 0 and 1 of the stretch factors rely on.
    Splitter1->addWidget(pnlMessages);
    Splitter1->addWidget(MailMessageFrame1);
    // List and preview share the height, also when the window is resized.
    Splitter1->setStretchFactor(0, 2);
    // Qt combines these factors with the initial sizes of the two widgets, so 2 to 3 is a tendency
    // and not an exact ratio.
    Splitter1->setStretchFactor(1, 3);
    column->addWidget(Splitter1, 1);
    setCentralWidget(central);

    // The status text takes the free width; no panel is narrower than its text.
    stsbrMain = statusBar();
    stsbrMain->setObjectName("stsbrMain");
    stsbrPanel0 = new QLabel(stsbrMain);
    stsbrPanel0->setObjectName("stsbrMainPanel0");
    stsbrPanel1 = new QLabel(stsbrMain);
    stsbrPanel1->setObjectName("stsbrMainPanel1");
    prgrsbrTransfer = new QProgressBar(stsbrMain);
    prgrsbrTransfer->setObjectName("prgrsbrTransfer");
    prgrsbrTransfer->setTextVisible(true);
    // Measured from a long sample text in the current font, so that the bar keeps its width while
    // the numbers grow. A longer progress text needs a longer sample.
    prgrsbrTransfer->setMinimumWidth(
        prgrsbrTransfer->fontMetrics().horizontalAdvance("10,000 of 10,000 messages, 10,000 left") + 24);
    prgrsbrTransfer->hide();
    stsbrMarks = new QLabel(stsbrMain);
    stsbrMarks->setObjectName("stsbrMarks");
    stsbrMarks->setTextFormat(Qt::RichText);
    stsbrMarks->hide();
    // Widgets added this way are covered while a temporary message, such as an action's status
    // tip, is shown. The permanent ones below, progress and panel 1, stay visible.
    stsbrMain->addWidget(stsbrPanel0, 1);
    stsbrMain->addWidget(stsbrMarks);
    stsbrMain->addPermanentWidget(prgrsbrTransfer);
    stsbrMain->addPermanentWidget(stsbrPanel1);

    tmrProgress = new QTimer(this);
    tmrProgress->setObjectName("tmrProgress");
    tmrProgress->setInterval(ProgressIntervalMs);
    tmrActionList = new QTimer(this);
    tmrActionList->setObjectName("tmrActionList");
    tmrActionList->setInterval(ActionUpdateIntervalMs);
    // Gets its interval from the preferences, in ApplyConnectionOptions.
    tmrKeepAlive = new QTimer(this);
    tmrKeepAlive->setObjectName("tmrKeepAlive");

    // Tab walks account, filter, list, then the preview's text.
    setTabOrder(cmbxAccount, edtFilter);
    setTabOrder(edtFilter, lstvwMessages);
    MailMessageFrame1->SetTabOrderAfter(lstvwMessages);

    // Return and Delete work only while the list has the focus, so it starts there.
    lstvwMessages->setFocus();
}

// Needs the widgets, timers and actions to exist. The handlers are wrapped in guarded, since an
// exception must not travel through Qt's signal delivery.
void TMainForm::ConnectHandlers()
{
    // activated reports only a choice made by the user. Code that calls setCurrentIndex, as
    // FillAccountList does, must call SelectAccount itself.
    connect(cmbxAccount, &QComboBox::activated, this, guarded([this] { cmbxAccountChange(); }));
    connect(CheckBox1, &QCheckBox::toggled, this, guarded([this] { CheckBox1Click(); }));
    connect(actnDebugWindow, &QAction::triggered, this, guarded([this] { actnDebugWindowExecute(); }));
    connect(actnExit, &QAction::triggered, this, guarded([this] { actnExitExecute(); }));
    // Tied to the selection model the list has now. Giving the list another model later would
    // replace it, and this connection would have to be made again.
    connect(lstvwMessages->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded([this](const QItemSelection& selected) {
                ActionListUpdate();
                lstvwMessagesSelectionChanged(selected);
            }));
    // Queued: the command may empty the list, which must not happen inside the list's own signal.
    connect(lstvwMessages, &QAbstractItemView::doubleClicked, this, guarded([this] { lstvwMessagesDblClick(); }),
            Qt::QueuedConnection);
    connect(tmrActionList, &QTimer::timeout, this, guarded([this] { ActionListUpdate(); }));
    connect(tmrProgress, &QTimer::timeout, this, guarded([this] { tmrProgressTimer(); }));
    connect(tmrKeepAlive, &QTimer::timeout, this, guarded([this] { tmrKeepAliveTimer(); }));
    // The Delete key deletes the selected rows (only while the list has the focus, so
    // that the key keeps its meaning elsewhere).
    auto* deleteKey = new QShortcut(QKeySequence::Delete, lstvwMessages, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, guarded([this] {
                // Goes through the action, so the key obeys the same conditions as menu and
                // button: connected, something selected and not busy.
                if (actnDeleteMsg->isEnabled()) actnDeleteMsg->trigger();
            }));
    // The regular tick picks up changes that send no signal, such as those of FMarked or
    // FPartialNumber.
    tmrActionList->start();
    ConnectDialogHandlers();
    ConnectSenderHandlers();
    // Commands that talk to the server run one at a time (RunNetworkOperation).
    connect(actnConnect, &QAction::triggered, this, guarded([this] {
                // True from AskForAccount means that no account was chosen and the user has been
                // led to the choice, so nothing is connected this time.
                if (!AskForAccount()) RunNetworkOperation([this] { actnConnectExecute(); });
            }));
    connect(actnRetrieve, &QAction::triggered, this,
            guarded([this] { RunNetworkOperation([this] { actnRetrieveExecute(); }); }));
    // Runs outside RunNetworkOperation on purpose: it has to work while another operation is
    // running, in order to end it.
    connect(actnDisconnect, &QAction::triggered, this, guarded([this] { actnDisconnectExecute(); }));
    connect(actnDeleteMsg, &QAction::triggered, this, guarded([this] { actnDeleteMsgExecute(); }));
    connect(actnUndoDeletes, &QAction::triggered, this,
            guarded([this] { RunNetworkOperation([this] { UndoDeletes(); }); }));
    connect(stsbrMarks, &QLabel::linkActivated, this, guarded([this] {
                // The label does not follow the state of the action, so its link can still be
                // clicked while undoing is not possible.
                if (actnUndoDeletes->isEnabled()) actnUndoDeletes->trigger();
            }));
    connect(actnSaveMsg, &QAction::triggered, this, guarded([this] { actnSaveMsgExecute(TMessageSaveKind::Save); }));
    connect(actnSaveOriginal, &QAction::triggered, this,
            guarded([this] { actnSaveMsgExecute(TMessageSaveKind::SaveOriginal); }));
    // The same handler as a double click, but called directly: here the list is not in the middle
    // of its own signal, so emptying it does no harm.
    connect(actnOpenMsg, &QAction::triggered, this, guarded([this] { lstvwMessagesDblClick(); }));
    connect(actnSelectAll, &QAction::triggered, this, guarded([this] { actnSelectAllExecute(); }));
    connect(actnFilter, &QAction::triggered, this, guarded([this] { actnFilterExecute(); }));
    connect(actnServerOrder, &QAction::triggered, this,
            guarded([this] { lstvwMessages->SortBy(TMessageList::ServerOrder, Qt::AscendingOrder); }));
    connect(actnEscape, &QAction::triggered, this, guarded([this] { actnEscapeExecute(); }));
    connect(edtFilter, &QLineEdit::textChanged, this,
            guarded([this](const QString& text) { lstvwMessages->SetFilter(text); }));
    connect(lstvwMessages, &TMessageList::TotalsChanged, this, guarded([this] { UpdateTotals(); }));
    connect(actnViewSource, &QAction::triggered, this, guarded([this] { actnViewSourceExecute(); }));
    connect(actnRecentlyDeleted, &QAction::triggered, this, guarded([this] { actnRecentlyDeletedExecute(); }));
    connect(MailMessageFrame1, &TMailMessageFrame::DownloadAllRequested, this,
            guarded([this] { RunNetworkOperation([this] { DownloadWholePreview(); }); }));
}

// Connects the session, its log and the anti-freeze pump to this window. The callbacks capture
// this, which is why the destructor clears those of the log and the session.
void TMainForm::SetUpComponents()
{
    LwLogEvent.Active = true;
    LwLogEvent.LogTime = false;
    LwLogEvent.OnStatus = [this](TLwLogEvent* sender, const std::string& text) { LwLogEventStatus(sender, text); };
    LwLogEvent.OnReceived = [this](TLwLogEvent* sender, const std::string& text, const std::string& data) {
        LwLogEventReceived(sender, text, data);
    };
    // Commands and the password are sent data: OnSent stays unassigned so they are never logged.
    LwAntiFreeze.Active = false;
    // Waits are sliced this finely so the window never goes 100 ms without taking
    // input, whatever the connection waits for (a connect, a lookup, a handshake, a reply).
    LwAntiFreeze.IdleTimeOut = TurnIntervalMs;
    LwPOP3.SetIntercept(&LwLogEvent);
    LwPOP3.SetMaxLineAction(TLwMaxLineAction::maException);
    LwPOP3.OnDisconnected = [this](auto&&...) { LwPOP3Disconnected(); };
    LwPOP3.OnWorkBegin = [this](TLwComponent*, TWorkMode, std::int64_t max) { LwPOP3WorkBegin(max); };
    LwPOP3.OnWork = [this](TLwComponent*, TWorkMode, std::int64_t count) { LwPOP3Work(count); };
    LwPOP3.OnWorkEnd = [this](TLwComponent*, TWorkMode) { LwPOP3WorkEnd(); };
    // Qt has no "one message" call: without priority, process what waits for at most 1 ms.
    LwAntiFreeze.OnPump = [](bool all) {
        // Handling events here can run this window's own handlers in the middle of a network call.
        // The checks of FBusy keep a second server command from starting then.
        if (all) {
            QCoreApplication::processEvents();
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
}

// The part of the start that depends on the preferences. It relies on the controls and on the
// callbacks from SetUpComponents.
void TMainForm::FormCreate()
{
    setWindowTitle(Q(ApplicationTitle()));
    OutputDebugString(std::string("Debug: ") + BoolToText[AppPreferences->Debug()]);
    if (AppPreferences->Debug()) {
        // Created only in debug mode. Otherwise the pointer stays null, so its users must test it,
        // as FormClose does.
        FDebugForm = std::make_unique<TDebuggingForm>();
        FDebugForm->OnHideRequested = [this] {
            // setChecked does not emit triggered, the signal the handler is connected to, so the
            // handler is called by hand after it.
            actnDebugWindow->setChecked(false);
            actnDebugWindowExecute();
        };
        mntmDebug->menuAction()->setVisible(true);
        setWindowTitle(windowTitle() + " [DEBUG]");
    } else {
        mntmDebug->menuAction()->setVisible(false);
        // Nothing shows the traffic: received data is not prepared for a log (a
        // listing of 100,000 messages spent 7 % of the window's time on it).
        LwLogEvent.OnReceived = nullptr;
    }
    DownloadPhase = 0;
    MailMessageFrame1->InitDisplay();
    DebugNote("Net Version: " + TLwPOP3::VersionText());
    SetStatus("Disconnected");
    // SetUpComponents switched it off; from here on the preference decides.
    LwAntiFreeze.Active = AppPreferences->UseAntiFreeze();
    ApplyConnectionOptions();
    FillAccountList();
    lblAutoOpenMode->setText(QString("Auto Open Mode: ") + BoolToOnOff[AppPreferences->AutoOpenMail()]);
    ShowPasswordNote();
    RestoreLayout();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Stays true if FormClose ends by an exception that RunGuarded handles, so an error while
    // closing does not hold the window open.
    bool closing = true;
    RunGuarded([&] { closing = FormClose(); });
    if (!closing) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

// Returns false to keep the window open.
bool TMainForm::FormClose()
{
    // Asked before anything is changed, so that a refusal leaves the layout, the preview and the
    // session as they were.
    if (!SettleMarksBeforeClose()) return false;
    SaveLayout();
    MailMessageFrame1->InitDisplay();
    // Like Disconnect: QUIT and its reply, or the report of the marks it could not confirm.
    EndSession();
    // After EndSession, because only the end of the session shows which marks were not confirmed.
    ReportUnconfirmedMarks("");
    // The debug window refuses to close: left on screen it would keep the program from ending.
    if (FDebugForm) FDebugForm->hide();
    return true;
}

// The preferences hold seconds and both receivers take milliseconds: 60 becomes 60000. The
// keep-alive timer is given its interval but not started.
void TMainForm::ApplyConnectionOptions()
{
    LwPOP3.SetReadTimeout(AppPreferences->ReadTimeout() * 1000);
    tmrKeepAlive->setInterval(AppPreferences->KeepAliveSeconds() * 1000);
}

// Refills the box and selects the account used last. Without a match the placeholder goes on top
// and SelectAccount is not called, so the session keeps the settings it has.
void TMainForm::FillAccountList()
{
    cmbxAccount->clear();
    for (const std::string& name : AppPreferences->Accounts()) cmbxAccount->addItem(Q(name));
    const std::string& last = AppPreferences->LastUsedAccount();
    int found = -1;
    // Stops at the first match, since the condition tests found as well as the index.
    for (int i = 0; i < cmbxAccount->count() && found < 0; ++i)
        if (SameText(cmbxAccount->itemText(i).toStdString(), last)) found = i;
    if (found < 0) {
        cmbxAccount->insertItem(0, PleaseSelect);
        cmbxAccount->setCurrentIndex(0);
        return;
    }
    cmbxAccount->setCurrentIndex(found);
    SelectAccount(last);
}

void TMainForm::SelectAccount(const std::string& Name)
{
    // Read before SetLastUsedAccount: FillAccountList passes on the reference it got from
    // LastUsedAccount, so Name should not be used once that value may have changed.
    const TZelAccountInfo info = AppPreferences->GetAccountInfo(Name);
    LabeledEdit2->setText(Q(info.EMailAddress));
    // Stores the text of the box and not Name, so the spelling in the account list wins where
    // SameText accepted a different one.
    AppPreferences->SetLastUsedAccount(cmbxAccount->currentText().toStdString());
    // A live session keeps what Connect used: the cache it writes and the server an
    // automatic reconnection goes to. Changed settings wait for the next Connect.
    FAccountPending = Connected() || LwPOP3.Connecting();
    // A connect under way counts as live too, because its settings are already in use. The flag
    // remembers that the session does not hold the selected account's settings yet.
    if (!FAccountPending) ApplyAccountToSession(info);
}

// Overwrites the server, security and log-in of LwPOP3 together, so call it only when no session
// is using them.
void TMainForm::ApplyAccountToSession(const TZelAccountInfo& info)
{
    LwPOP3.SetHost(info.Server);
    LwPOP3.SetPort(info.Port);
    LwPOP3.SetSecurity(info.Security);
    LwPOP3.SetTrustedFingerprint(info.TLSFingerprint);
    LwPOP3.SetUsername(info.Username);
    LwPOP3.SetPassword(info.Password);
    // What was learnt about another server's pipelining does not hold for this one.
    LwPOP3.SetPipeliningAllowed(true);
    ApplyAccountSignIn(info);
}

// Returns true when there is no account to connect with, after opening the preferences (no
// accounts at all) or the list of the box. The user then has to press Connect again.
bool TMainForm::AskForAccount()
{
    // findText gives -1 once the placeholder is gone. Placeholder 0 and current 0: ask.
    // Placeholder -1 and current 2: an account is chosen, so go on. An empty box gives -1 on both
    // sides and asks too.
    if (cmbxAccount->findText(PleaseSelect, Qt::MatchExactly) != cmbxAccount->currentIndex()) return false;
    if (AppPreferences->Accounts().Empty()) {
        EditPreferences(
            "To connect, type your e-mail address and press Enter to fill in your provider's settings "
            "(or fill them in yourself), then press Add.");
    } else {
        cmbxAccount->setFocus(Qt::OtherFocusReason);
        cmbxAccount->showPopup();
    }
    return true;
}

void TMainForm::cmbxAccountChange()
{
    const int placeholder = cmbxAccount->findText(PleaseSelect, Qt::MatchExactly);
    // Removing the placeholder shifts the items up, so a current index of 2 becomes 1 while the
    // chosen text stays. That is why the next line goes by the text and not by an index saved
    // before.
    if (placeholder >= 0 && placeholder != cmbxAccount->currentIndex()) cmbxAccount->removeItem(placeholder);
    SelectAccount(cmbxAccount->currentText().toStdString());
}

void TMainForm::CheckBox1Click()
{
    const bool preview = CheckBox1->isChecked();
    // Read before the preview is hidden, because the splitter reports a hidden widget with size 0
    // and the old share would be lost.
    if (!preview) FSplitterSizes = Splitter1->sizes();
    MailMessageFrame1->setVisible(preview);  // the splitter hides its handle with it
    // The list gets back the share of the height it had.
    if (preview && !FSplitterSizes.isEmpty()) Splitter1->setSizes(FSplitterSizes);
}

// The one place for these conditions; it can be called at any time and as often as needed. During
// a connect the session is not connected yet but FBusy is set, so Connect is off and Disconnect is
// on.
void TMainForm::ActionListUpdate()
{
    const bool connected = LwPOP3.Connected();
    const bool selected = lstvwMessages->selectionModel()->hasSelection();
    actnConnect->setEnabled(!connected && !FBusy);
    // Also while busy: it ends the running operation, or cancels a connect under way.
    actnDisconnect->setEnabled(connected || FBusy);
    actnRetrieve->setEnabled(connected && !FBusy);
    cmbxAccount->setEnabled(!connected && !FBusy);
    actnDeleteMsg->setEnabled(connected && selected && !FBusy);
    actnUndoDeletes->setEnabled(connected && !FMarked.empty() && !FBusy);
    // Save, Save Original and Open copy the state of Delete, so these lines must stay below the
    // one that sets it.
    actnSaveMsg->setEnabled(actnDeleteMsg->isEnabled());
    actnSaveOriginal->setEnabled(actnDeleteMsg->isEnabled());
    actnOpenMsg->setEnabled(actnDeleteMsg->isEnabled());
    // A preview of the start of a message is downloaded whole for its source.
    actnViewSource->setEnabled(!FBusy && MailMessageFrame1 != nullptr &&
                               (MailMessageFrame1->CanViewSource() || (connected && FPartialNumber != 0)));
    // The record of the selected account is a file of this computer: no connection needed.
    actnRecentlyDeleted->setEnabled(!LwPOP3.Host().empty());
    // The lists are files of this computer: they change also while the server is busy.
    for (QAction* action : {actnTrustSender, actnBlockSender, actnBlockDomain, actnShowSender, actnCopyAddress})
        action->setEnabled(selected);
}

// Updates the actions at once: waiting for the next tick would leave commands enabled for up to
// 100 ms after an operation has begun.
void TMainForm::SetBusy(bool busy)
{
    FBusy = busy;
    ActionListUpdate();
}

void TMainForm::SetStatus(const std::string& text)
{
    stsbrPanel0->setText(Q("Status: " + text));
    RepaintNow(*stsbrMain, FStatusPainted);
    DebugNote(stsbrPanel0->text().toStdString());
}

// Paints at once, so that a text shows even if the thread is kept busy right after. Each widget
// needs its own lastPaint, which is invalid until the first paint, so the first call does not
// wait.
void TMainForm::RepaintNow(QWidget& widget, QElapsedTimer& lastPaint)
{
    if (lastPaint.isValid() && lastPaint.elapsed() < RepaintIntervalMs) {
        // Too soon after the last paint: the new content is left to the event loop. lastPaint is
        // not restarted here, so a rapid series of calls still paints at once from time to time.
        widget.update();
        return;
    }
    widget.repaint();
    lastPaint.start();
}

// The arguments are not checked against the format by type. A std::string must be passed as
// c_str(), since an object of a class cannot portably go through the dots.
void TMainForm::SetStatusFmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    SetStatus(text);
}

void TMainForm::actnExitExecute()
{
    // Ends up in closeEvent, so FormClose can refuse Exit just as it can refuse the window's close
    // button.
    close();
}

void TMainForm::actnEscapeExecute()
{
    // Escape ends a running operation only once the session is connected. While a connect is still
    // under way it just clears the filter, and Disconnect is the command that cancels.
    if (FBusy && Connected()) {
        actnDisconnect->trigger();
        return;
    }
    // Emits textChanged if there was a text, and that signal resets the list's filter.
    edtFilter->clear();
}

void TMainForm::actnFilterExecute()
{
    edtFilter->setFocus(Qt::ShortcutFocusReason);
    // Selected, so that typing replaces the old filter.
    edtFilter->selectAll();
}

void TMainForm::actnSelectAllExecute()
{
    // Rows the filter hides are left out (the view selects what it shows).
    lstvwMessages->setFocus(Qt::ShortcutFocusReason);
    lstvwMessages->selectAll();
}

// Holds only until ApplyAccountToSession sets the port of the account again.
void TMainForm::SetServerPort(int port)
{
    LwPOP3.SetPort(port);
}

bool TMainForm::Connected()
{
    return LwPOP3.Connected();
}

}  // namespace lw
