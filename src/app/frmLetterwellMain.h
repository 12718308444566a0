// The main window: the account selector, the message list, the message display,
// the status line, the commands and their enabling rules. It owns the mailbox
// session's components for the whole run.
//
// The implementation is split by concern:
//   frmLetterwellMain.cpp        controls, start-up, close, accounts, enabling rules, status line
//   frmLetterwellMainLog.cpp     the debug log handlers and the "View Window" command
//   frmLetterwellMainErrors.cpp  the application-wide error handler
//   frmLetterwellMainDialogs.cpp the Preferences, Help and About commands
// Every handler runs through guarded() (untGuarded.h), so its exceptions reach
// ApplicationEventsException and never Qt's event loop.
#pragma once

#include <QMainWindow>

#include <exception>
#include <memory>
#include <string>

#include "message/LwMessage.h"
#include "net/LwAntiFreeze.h"
#include "net/LwLogEvent.h"
#include "net/LwPOP3.h"
#include "zel/ZelAboutBox.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace lw {

class TDebuggingForm;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // Needs AppPreferences; runs FormCreate.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Status line: "Status: " + text, repainted at once, and logged as a debug note.
    void SetStatus(const std::string& text);
    void SetStatusFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Refills the account selector from the preferences and reapplies the last used account.
    void FillAccountList();

    // The log handler: "Net: " lines for the traffic log, "Debug: " lines for no
    // sender; only in DEBUG mode. DebugNote(text) is the call with no sender.
    void LwLogEventStatus(const TLwLogEvent* ASender, const std::string& AText);
    void LwLogEventReceived(const TLwLogEvent* ASender, const std::string& AText, const std::string& AData);
    void DebugNote(const std::string& text) { LwLogEventStatus(nullptr, text); }

    // The application-wide error handler.
    void ApplicationEventsException(const std::exception& E);

    // Recomputes which commands are enabled (also run every 100 ms by a timer).
    void ActionListUpdate();

    // While a network operation runs, commands that would start another one are
    // disabled (the anti-freeze lets window events run inside a network call).
    void SetBusy(bool busy);
    [[nodiscard]] bool Busy() const noexcept { return FBusy; }

    [[nodiscard]] TDebuggingForm* DebugForm() const noexcept { return FDebugForm.get(); }
    // The window's components: the POP3 session (host, user name and password of
    // the chosen account), the one message object every fetch fills, the traffic
    // log (the session's Intercept) and the anti-freeze, whose Active flag follows
    // the "UseAntiFreeze" preference.
    [[nodiscard]] TLwPOP3& POP3() noexcept { return LwPOP3; }
    [[nodiscard]] TLwMessage& Message() noexcept { return LwMessage; }
    [[nodiscard]] TLwLogEvent& LogEvent() noexcept { return LwLogEvent; }
    [[nodiscard]] TLwAntiFreeze& AntiFreeze() noexcept { return LwAntiFreeze; }

signals:
    // The window has closed (after FormClose): the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void ConnectHandlers();
    void SetUpComponents();

    void FormCreate();
    void FormClose();
    void SelectAccount(const std::string& Name);
    void cmbxAccountChange();
    void CheckBox1Click();
    void actnDebugWindowExecute();
    void actnExitExecute();

    // The dialog commands (frmLetterwellMainDialogs.cpp).
    void ConnectDialogHandlers();
    void actnPreferencesExecute();
    void actnHelpExecute();
    void actnAboutExecute();

    // The traffic log is declared before the session that uses it as Intercept, so it outlives it.
    TLwLogEvent LwLogEvent;
    TLwAntiFreeze LwAntiFreeze;
    TLwPOP3 LwPOP3;
    TLwMessage LwMessage;
    TZelAboutBox ZelAboutBox;

    // Actions (captions and names as the user and the tests know them).
    QAction* actnConnect = nullptr;
    QAction* actnDisconnect = nullptr;
    QAction* actnRetrieve = nullptr;
    QAction* actnExit = nullptr;
    QAction* actnAbout = nullptr;
    QAction* actnDeleteMsg = nullptr;
    QAction* actnDebugWindow = nullptr;
    QAction* actnPreferences = nullptr;
    QAction* actnHelp = nullptr;
    QAction* actnSaveMsg = nullptr;

    // Controls, top to bottom.
    QToolBar* ToolBar1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmbxAccount = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLabel* lblAutoOpenMode = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTreeWidget* lstvwMessages = nullptr;
    // Placeholder for the message display frame (TMailMessageFrame) until the viewer lands.
    QWidget* MailMessageFrame1 = nullptr;
    QStatusBar* stsbrMain = nullptr;
    QLabel* stsbrPanel0 = nullptr;
    QLabel* stsbrPanel1 = nullptr;
    QMenu* mntmDebug = nullptr;

    QTimer* tmrProgress = nullptr;
    QTimer* tmrActionList = nullptr;

    std::unique_ptr<TDebuggingForm> FDebugForm;
    bool FBusy = false;

    // Progress state of the listing and downloads.
    int WorkCount = 0;
    int WorkEvents = 0;
    int ExpectedMsgSize = 0;
    int DownloadPhase = 0;
    int FirstPhaseBytes = 0;
};

}  // namespace lw
