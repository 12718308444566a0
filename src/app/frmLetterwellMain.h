// The main window: the account selector, the message list, the message display,
// the status line, the commands and their enabling rules. It owns the mailbox
// session's components for the whole run.
//
// The implementation is split by concern:
//   frmLetterwellMain.cpp        controls, start-up, close, accounts, enabling rules, status line
//   frmLetterwellMainLayout.cpp  the remembered layout, the totals and the progress bar
//   frmLetterwellMainLog.cpp     the debug log handlers and the "View Window" command
//   frmLetterwellMainErrors.cpp  the application-wide error handler
//   frmLetterwellMainDialogs.cpp the Preferences, Help and About commands
//   frmLetterwellMainListing.cpp connect, listing, disconnect and progress
//   frmLetterwellMainCommands.cpp preview, open, delete, save, and one network operation at a time
//   frmLetterwellMainSession.cpp  ending the session (QUIT), reports of unconfirmed deletions, keep-alive
//   frmLetterwellMainSenders.cpp  verdicts in the list, Select Junk, friends and blocked senders, the list's menu
//                                 (message commands, Show Only This Sender, Copy Address)
// Every handler runs through guarded() (untGuarded.h), so its exceptions reach
// ApplicationEventsException and never Qt's event loop.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/LwOAuth.h"
#include "message/LwMessage.h"
#include "net/LwAntiFreeze.h"
#include "net/LwLogEvent.h"
#include "net/LwPOP3.h"
#include "viewer/untSaveDialogs.h"
#include "zel/ZelAboutBox.h"

class QAction;
class QCheckBox;
class QItemSelection;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;

namespace lw {

class TDebuggingForm;
class TLwDeletedRecord;
class TLwHeaderCache;
class TMailMessageFrame;
class TMessageList;
class TLwSenderLists;
class TLwVerdictJudge;
struct TLwListedMessage;
struct TLwVerdict;
struct TMessageListRow;
struct TZelAccountInfo;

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

    // Paints widget now, unless it was painted now less than RepaintIntervalMs ago
    // (then it is painted with the next event processing). A listing or a download
    // changes the status many thousand times a second; painting each costs more
    // than the transfer itself.
    void RepaintNow(QWidget& widget, QElapsedTimer& lastPaint);
    static constexpr int RepaintIntervalMs = 50;
    // During long work (a listing) the window takes its input at least this often:
    // with the turn itself (a paint of the list) it then never stops for more than
    // about 40 ms, also with 100,000 rows.
    static constexpr int TurnIntervalMs = 20;

    // Overrides the POP3 port of the selected account until another account is selected.
    void SetServerPort(int port);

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
    // A listing has ended, with or without success (for the --screenshot option and tests).
    void ListingFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first showing gives the splitter its remembered (or default) sizes: only
    // then does it have the height they share.
    void showEvent(QShowEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void ConnectHandlers();
    void SetUpComponents();

    void FormCreate();
    // False when the user chose to keep the window open (the question about the marks).
    bool FormClose();
    // Shows the account and makes it the last used; its settings reach the session at
    // once unless a session is live, else at the next Connect (FAccountPending).
    void SelectAccount(const std::string& Name);
    // Host, port, security, user, password and sign-in of the account onto the session.
    void ApplyAccountToSession(const TZelAccountInfo& info);
    void cmbxAccountChange();
    void CheckBox1Click();
    void actnDebugWindowExecute();
    void actnExitExecute();
    // Escape: ends the running listing or download as Disconnect does, else clears the filter.
    void actnEscapeExecute();
    void actnFilterExecute();
    void actnSelectAllExecute();

    // The remembered layout, the totals and the progress bar (frmLetterwellMainLayout.cpp).
    // Size and place of the window, splitter and column widths, from the preferences
    // (a place off every screen is moved onto one), else the defaults.
    void RestoreLayout();
    void SaveLayout();
    void UpdateTotals();
    // Shows the bar at done of total, with text (which names the amount left).
    void ShowProgress(std::int64_t done, std::int64_t total, const QString& text);
    // The bar is shown anew at most once per RepaintIntervalMs, and at the end: a
    // change nobody would see is not worth a paint.
    [[nodiscard]] bool ProgressDue() const;
    void ShowListingProgress(int done, int total);
    void ShowDeleteProgress(std::size_t done, std::size_t total);
    // done bytes of the download of ExpectedMsgSize.
    void ShowDownloadProgress(std::int64_t done);
    void HideProgress();

    // The dialog commands (frmLetterwellMainDialogs.cpp).
    void ConnectDialogHandlers();
    void actnPreferencesExecute();
    // Preferences; with a hint, opened on the accounts page with that line under it.
    void EditPreferences(const QString& accountsHint);
    // Connect with no account chosen: the accounts page (none yet) or the account list; true then.
    bool AskForAccount();
    void actnHelpExecute();
    void actnAboutExecute();
    // Without a keychain the window says once, in a line above the list, that passwords are
    // kept scrambled (not encrypted) in the preferences file, until the user dismisses it.
    void ShowPasswordNote();
    void DismissPasswordNote();
    // The connection settings of the options (read time-out) onto the session.
    void ApplyConnectionOptions();

    // Listing and progress (frmLetterwellMainListing.cpp).
    void actnConnectExecute();
    void actnRetrieveExecute();
    void actnDisconnectExecute();
    void LwPOP3Disconnected();
    void LwPOP3WorkBegin(std::int64_t AWorkCountMax);
    void LwPOP3Work(std::int64_t AWorkCount);
    void LwPOP3WorkEnd();
    void tmrProgressTimer();
    // The bytes of the running download received so far (header block and body).
    [[nodiscard]] std::int64_t DownloadedBytes() const;
    // The header cache of the selected account, unless the preferences turn it off.
    [[nodiscard]] std::unique_ptr<TLwHeaderCache> OpenHeaderCache();
    // Adds the row of a listed message whose header block (if any) is in LwMessage;
    // verdict: that of its header block alone.
    void AppendMessageRow(const TLwListedMessage& message, const TLwVerdict& verdict);
    // address: the sender's bare address (the filter matches it too); date 0: none.
    void AppendMessageRow(const TLwListedMessage& message, const TLwVerdict& verdict, const std::string& from,
                          const std::string& address, const QString& subject, TDateTime date);
    void ClearMessageList();

    // Ending the session (frmLetterwellMainSession.cpp): Disconnect and closing the
    // window end it with QUIT and report what the server did with the marked messages.
    void EndSession();
    // QUIT with a bounded wait for its reply (longer the more messages are marked); the
    // status says how many messages the server removed; a refusal or a break is
    // reported at once: before QUIT was written the marks are still on the server,
    // after it they may have been removed.
    void QuitSession();
    // A message marked with DELE: what the reports show of it.
    struct TMarkedMessage {
        int Number = 0;
        std::string From;
        std::string Subject;
        std::string Uid;            // its UIDL id, "" when unknown
        std::int64_t Size = -1;     // as LIST gave it
        std::int64_t RecordId = 0;  // its pending entry in the record of deleted messages (0: none)
    };
    // The record of deleted messages (frmLetterwellMainSession.cpp). The account's
    // record, with the days the preferences keep it.
    [[nodiscard]] std::unique_ptr<TLwDeletedRecord> OpenDeletedRecord();
    // Before DELE: what the record keeps of marks (header block, and a full copy when
    // the preferences ask for one) goes in as pending; sets each mark's RecordId.
    void KeepForRecord(std::vector<TMarkedMessage>& marks);
    // After the session: the pending entries of marks become entries (removed: QUIT
    // confirmed) or are taken out again.
    void SettleRecord(const std::vector<TMarkedMessage>& marks, bool removed);
    // View -> Recently Deleted: the record of the selected account.
    void actnRecentlyDeletedExecute();
    // Marks of a session that ended without a confirmed QUIT are reported once the
    // window is idle (no operation, no reconnection, no other box open).
    void ScheduleUnconfirmedMarksReport();
    void ReportUnconfirmedMarksWhenIdle();
    // head: the box's first sentence; by default that the marks are still on the server.
    void ReportUnconfirmedMarks(const std::string& reason, const std::string& head = {});
    // "The N messages marked for deletion are still on the server..."
    [[nodiscard]] static std::string UnconfirmedMarksText(std::size_t count);
    // One line per message: sender and subject.
    [[nodiscard]] static std::string MessageListDetails(const std::vector<TMarkedMessage>& messages);
    // The marks of this session (frmLetterwellMainSession.cpp): the rows stay, struck
    // through, until the session ends; the status bar counts them and offers Undo.
    // "3 messages marked for deletion — removed when you disconnect".
    [[nodiscard]] static std::string MarksText(std::size_t count);
    // The marks part of the status bar, shown while the session has marks.
    void ShowMarks();
    // RSET: the server and the list forget every mark of the session.
    void UndoDeletes();
    // Closing with marks: asks whether the server removes them; Keep sends RSET first.
    // False for Cancel.
    bool SettleMarksBeforeClose();
    // NOOP after KeepAliveSeconds without a command.
    void RestartKeepAlive();
    void tmrKeepAliveTimer();
    // Holds the keep-alive back while it lives: a question about rows (or a file dialog
    // for them) is open, and a NOOP that found the session dropped would reconnect and
    // list anew under it.
    class TKeepAlivePause {
    public:
        explicit TKeepAlivePause(TMainForm& form);
        ~TKeepAlivePause();
        TKeepAlivePause(const TKeepAlivePause&) = delete;
        TKeepAlivePause& operator=(const TKeepAlivePause&) = delete;

    private:
        TMainForm& FForm;
    };

    // Message commands (frmLetterwellMainCommands.cpp).
    // Selections and double-clicks are queued and handled once the list's own
    // signal has returned: a download may end with the list emptied (a server close).
    void lstvwMessagesSelectionChanged(const QItemSelection& selected);
    void PreviewQueuedRows();
    void lstvwMessagesSelectItem(int number);
    void lstvwMessagesDblClick();
    // The whole-message download of message N into LwMessage, shown in the display
    // when it succeeds; false when the server refused it.
    bool DownloadMessage(int N);
    // The preview of message N: a message larger than the preferences' preview limit
    // only from its start (TOP n PreviewLines), with "Download All" one click away;
    // any other whole (DownloadMessage).
    bool PreviewMessage(int N);
    bool DownloadMessageStart(int N, std::int64_t size);
    static constexpr int PreviewLines = 200;
    // The whole message of the preview shown in part; then, when it came, then().
    void DownloadWholePreview(const std::function<void()>& then = {});
    // View Source: the whole message first when the preview shows only its start.
    void actnViewSourceExecute();
    void OpenMessageWindow();
    // A row an action asks about first (a question, a file dialog), taken before asking:
    // while the box is open the session may end and another begin, with other numbers.
    struct TChosenRow {
        int Number = 0;   // in the session that listed the row
        int Session = 0;  // that session
        std::string Uid;  // empty: the server gives no ids
        std::string From;
        std::string Subject;
        std::int64_t Size = -1;  // as LIST gave it
    };
    // A chosen row after the answer: its message's number in the current session and its
    // row in the list now (0: not listed).
    struct TRowNow {
        std::size_t Chosen = 0;  // its place among the chosen rows
        int Number = 0;
        int Listed = 0;
    };
    [[nodiscard]] static TChosenRow ChosenRowOf(const TMessageListRow& row);
    // The mark of a chosen row whose message has number in this session.
    [[nodiscard]] static TMarkedMessage MarkOf(const TChosenRow& chosen, int number);
    [[nodiscard]] static std::vector<TChosenRow> ChosenRowsOf(const std::vector<const TMessageListRow*>& rows);
    // The chosen rows whose message is in the current session, by their UIDL id when the
    // session changed meanwhile. The others are said in one box: messages gone from the
    // server, a list from an earlier connection without ids (Retrieve first), no connection;
    // done and verb name the action in them ("deleted", "delete").
    [[nodiscard]] std::vector<TRowNow> RowsInThisSession(const std::vector<TChosenRow>& chosen, const char* done,
                                                         const char* verb);
    void actnDeleteMsgExecute();
    // DELE of the chosen row's message; the row goes and its mark is kept until QUIT confirms it.
    void DeleteRowOnServer(const TChosenRow& chosen);
    // DELE of every chosen row's message, pipelined; the rows the server marked are
    // marked at once, and a refusal is said in a box naming its message and the server's reason.
    void DeleteRowsOnServer(const std::vector<TChosenRow>& chosen);
    // The rows of listed (list numbers) are marked: struck through, the status says so,
    // and the preview moves to the nearest unmarked row (after them, else before).
    void ShowMarkedRows(const std::vector<int>& listed);
    // The display shows nothing (and no row).
    void ClearPreview();
    // Save (the message file, or the original when its entry is chosen) or Save Original.
    void actnSaveMsgExecute(TMessageSaveKind kind);
    // Asks about deleting rows (one or several), then marks those still in this session.
    void AskAndDeleteRows(const std::vector<const TMessageListRow*>& rows);
    // Delete in a message window opened from the row opened: the row's question and
    // checks, when the list still holds that message; true when it is marked.
    bool DeleteFromMessageWindow(const TMessageListRow& opened);
    // Runs one network operation with the busy flag set. Refused (nothing runs) while
    // another one runs. An exception ends it and goes on, unless Disconnect aborted it.
    void RunNetworkOperation(const std::function<void()>& operation);
    void SchedulePreview();

    // Verdicts, friends and blocked senders (frmLetterwellMainSenders.cpp).
    void ConnectSenderHandlers();
    // A judge for the selected account: its provider's authserv-id as stored, else
    // learned from the first header block that names one (and then stored).
    [[nodiscard]] TLwVerdictJudge AccountVerdictJudge();
    // The user's friends and blocked senders, read when first needed.
    [[nodiscard]] TLwSenderLists& SenderLists();
    // The verdict a row shows: its header block's with the user's lists applied.
    [[nodiscard]] TLwVerdict ListVerdict(const TMessageListRow& row);
    // The one-line verdict of the message LwMessage holds, for the preview.
    [[nodiscard]] std::string ShownMessageVerdict();
    // Every row (and the preview) judged again after the lists changed.
    void ApplySenderLists();
    // Selects the junk among the rows shown (Ctrl+J), so that Delete removes them.
    void actnSelectJunkExecute();
    enum class TSenderListChange { Trust, Block, BlockDomain };
    // Puts the senders (or their domains) of the selected rows on a list.
    void ChangeSenderLists(TSenderListChange change);
    // The sender address of the first selected row (its From text when it has none).
    [[nodiscard]] QString SelectedSenderAddress() const;
    // "Show Only This Sender" puts that address into the filter; "Copy Address" onto the clipboard.
    void actnShowSenderExecute();
    void actnCopyAddressExecute();
    // The list's pop-up menu: the one function that fills it.
    void BuildListMenu(QMenu& menu);
    void ShowListMenu(const QPoint& position);

    // Errors (frmLetterwellMainErrors.cpp).
    void ReconnectAfterServerClose();
    // Each branch of ApplicationEventsException; true when it handled E.
    bool ReportSocketError(const std::exception& E);
    bool ReportLoginFailure(const std::exception& E);
    bool ReportTLSError(const std::exception& E);
    // After the user trusted a certificate: connects (and lists) again, unless connected or busy.
    void ConnectAfterTrust();
    bool ReportReadTimeout(const std::exception& E);
    bool ReportResponseCode(const std::exception& E);

    // Signing in (frmLetterwellMainSignIn.cpp).
    // The session's log-in from the account: mechanism, the weakest mechanism allowed,
    // and for an OAuth 2.0 account the source of its access tokens.
    void ApplyAccountSignIn(const TZelAccountInfo& info);
    // Before connecting an OAuth 2.0 account that was never signed in: the browser step.
    // False when it did not complete (cancelled, refused; said to the user).
    bool EnsureSignedIn();
    // The browser step with a cancellable wait; false when it did not complete.
    bool SignInInBrowser();
    // A log-in method the server does not offer or the account may not use: explained.
    // A refused token or a refresh token the provider no longer takes: offers to sign
    // in again (then connects again).
    bool ReportSignInProblem(const std::exception& E);

    [[nodiscard]] bool Connected();

    // The traffic log is declared before the session that uses it as Intercept, so it outlives it.
    TLwLogEvent LwLogEvent;
    TLwAntiFreeze LwAntiFreeze;
    TLwPOP3 LwPOP3;
    // The access tokens of the selected account when it signs in with OAuth 2.0.
    std::unique_ptr<TLwOAuthSession> FOAuth;
    std::string FOAuthAccount;
    TLwMessage LwMessage;
    TZelAboutBox ZelAboutBox;

    // Actions (captions and names as the user and the tests know them).
    QAction* actnConnect = nullptr;
    QAction* actnDisconnect = nullptr;
    QAction* actnRetrieve = nullptr;
    QAction* actnExit = nullptr;
    QAction* actnAbout = nullptr;
    QAction* actnDeleteMsg = nullptr;
    QAction* actnUndoDeletes = nullptr;
    QAction* actnDebugWindow = nullptr;
    QAction* actnPreferences = nullptr;
    QAction* actnHelp = nullptr;
    QAction* actnSaveMsg = nullptr;
    QAction* actnOpenMsg = nullptr;
    QAction* actnSelectAll = nullptr;
    QAction* actnFilter = nullptr;
    QAction* actnServerOrder = nullptr;
    QAction* actnEscape = nullptr;
    QAction* actnViewSource = nullptr;
    QAction* actnSelectJunk = nullptr;
    QAction* actnTrustSender = nullptr;
    QAction* actnBlockSender = nullptr;
    QAction* actnBlockDomain = nullptr;
    QAction* actnSaveOriginal = nullptr;
    QAction* actnShowSender = nullptr;
    QAction* actnCopyAddress = nullptr;
    QAction* actnRecentlyDeleted = nullptr;

    // Controls, top to bottom.
    QToolBar* ToolBar1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmbxAccount = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLabel* lblAutoOpenMode = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlMessages = nullptr;     // the filter above the list, in the splitter's upper pane
    QLabel* lblPasswordNote = nullptr;  // passwords kept in the file, above the filter while shown
    QLineEdit* edtFilter = nullptr;
    TMessageList* lstvwMessages = nullptr;
    TMailMessageFrame* MailMessageFrame1 = nullptr;
    QStatusBar* stsbrMain = nullptr;
    QLabel* stsbrPanel0 = nullptr;
    QLabel* stsbrPanel1 = nullptr;  // the totals of the list and of the selection
    QLabel* stsbrMarks = nullptr;   // the session's marks and the Undo link, while there are marks
    QProgressBar* prgrsbrTransfer = nullptr;
    QMenu* mntmDebug = nullptr;

    QTimer* tmrProgress = nullptr;
    QTimer* tmrActionList = nullptr;
    QTimer* tmrKeepAlive = nullptr;

    std::unique_ptr<TDebuggingForm> FDebugForm;
    std::unique_ptr<TLwSenderLists> FSenderLists;
    bool FBusy = false;
    QElapsedTimer FStatusPainted;
    QElapsedTimer FWindowPainted;
    QElapsedTimer FProgressPainted;
    // The splitter's sizes while the preview is hidden, given back when it is shown again.
    QList<int> FSplitterSizes;
    // The remembered splitter sizes until the first showing applies them (empty: the default share).
    QList<int> FRestoredSplitterSizes;
    bool FShownBefore = false;
    // The column widths came from the preferences: a listing does not fit them to their texts.
    bool FColumnsRestored = false;
    // Disconnect (or closing the window) ended the running operation: its error is expected.
    bool FAbortRequested = false;
    // Numbers of rows selected and not yet previewed, in list order. While an operation
    // runs it holds only the latest selection, previewed when the operation ends.
    std::vector<int> FPreviewQueue;
    bool FPreviewScheduled = false;
    // The number of the message LwMessage holds as a whole (0: none or only a header).
    int FMessageInObject = 0;
    // The row whose message the display shows (0: none).
    int FPreviewNumber = 0;
    // The row whose message the display shows only in part (0: none); LwMessage then holds its start.
    int FPartialNumber = 0;
    // What a delete marked, said again once the preview it moved to the row FMarkedStatusRow
    // is downloaded (the download's own status would hide it).
    int FMarkedStatusRow = 0;
    std::string FMarkedStatus;
    // Set while the error handler reconnects: a second server close is not retried.
    bool FReconnecting = false;
    // Questions about rows open now (TKeepAlivePause): no keep-alive meanwhile.
    int FKeepAlivePauses = 0;
    // The account's settings changed while a session was live: the session keeps what
    // Connect used (its cache, its reconnection) and takes them at the next Connect.
    bool FAccountPending = false;
    // UIDL ids of this session's messages by number (from its listing, or asked for).
    std::map<int, std::string> FSessionUids;
    int FSession = 0;
    // Messages marked with DELE in this session; the server removes them only at QUIT
    // (RSET, Undo Deletes, unmarks them).
    std::vector<TMarkedMessage> FMarked;
    // Marks of a session that ended without a confirmed QUIT, not yet reported.
    std::vector<TMarkedMessage> FUnconfirmed;
    bool FUnconfirmedReportScheduled = false;
    // A double-click came while the message was downloading or waiting for its
    // preview: its window opens once it is downloaded (0: none).
    int FOpenAfterDownload = 0;

    // Progress state of the listing and downloads.
    std::int64_t WorkCount = 0;
    int WorkEvents = 0;
    std::int64_t ExpectedMsgSize = 0;
    int DownloadPhase = 0;
    std::int64_t FirstPhaseBytes = 0;
};

}  // namespace lw
