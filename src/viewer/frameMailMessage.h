// TMailMessageFrame: shows one TLwMessage: a summary of its header (From, To,
// CC, Subject, date sent), its body on an HTML page (the inert view, never with
// "Prevent Viruses") or a Text page, its attachments in a list from which they
// can be saved, and, in DEBUG mode, a Debugging page with the raw header block
// and the list of MIME parts.
//
// Use: InitDisplay once after creating the frame (and when its owner closes);
// DisplayMessage(message) to show a message; ClearDisplay before the message
// object is refilled. The frame refers to the message, it never copies it: the
// message must outlive the display (or be cleared from it first).
//
// Attachment files: the reader leaves each attachment in a temporary file. The
// files that a display listed are deleted by the next ClearDisplay (DisplayMessage
// clears first), and only then; destroying the frame deletes nothing.
//
// The implementation is split by concern:
//   frameMailMessage.cpp       controls, display rules, address lists, Debugging page
//   frameMailMessageSave.cpp   "Save As..." and "Save All..." of the attachment list, and
//                              opening an attachment with the desktop's program
// Every handler runs through guarded() (untGuarded.h).
#pragma once

#include <QFrame>

#include "message/LwMessageBody.h"

#include <string>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QTreeWidget;
class QWidget;

namespace lw {

class TLwAttachment;
class TLwHtmlBrowser;
class TLwMessage;
class TLwText;
class TStringList;

class TMailMessageFrame : public QFrame {
    Q_OBJECT

public:
    explicit TMailMessageFrame(QWidget* parent = nullptr);
    ~TMailMessageFrame() override;

    // ClearDisplay; the Debugging page is shown exactly in DEBUG mode, and
    // without it the attachment list keeps only the Name and Size columns.
    void InitDisplay();
    // Shows message (cleared first, so the previous display's files are deleted).
    // The message is borrowed, not owned.
    void DisplayMessage(TLwMessage& message);
    // Empties the display and deletes the attachment files the last display listed.
    void ClearDisplay();
    // Shows the body of the message on display again, as the preferences now say
    // (HTML or its text rendering); the attachments stay as they are. Nothing when
    // no message is shown.
    void ShowBodyAgain();
    // Shows a line "Verdict:" with text (who sent it and whether it looks like junk)
    // under the subject; empty text hides the line. ClearDisplay hides it.
    void ShowVerdict(const std::string& text);
    // A message shown only in part (the start of a large one): a line above the body
    // says so (text) with a "Download All" link (DownloadAllRequested), and its
    // attachments, cut off, can be neither saved nor opened. Empty text: a whole
    // message again. ClearDisplay hides the line.
    void ShowPartialNotice(const QString& text);
    [[nodiscard]] bool ShowsPartialMessage() const noexcept { return FPartial; }

    // The message of the last DisplayMessage (ClearDisplay keeps it), or null.
    [[nodiscard]] TLwMessage* Message() const noexcept { return FMessage; }
    // Hints (tool tips of the address lines) are on only while a message is shown.
    [[nodiscard]] bool ShowHint() const noexcept { return FShowHint; }
    // Opens a window with the shown message as it was received; nothing when the
    // message holds no such copy (a header block only, or a read that broke off).
    void ViewSource();
    [[nodiscard]] bool CanViewSource() const;
    // Opens the attachment of that list row in a message window of its own when it
    // is a message (message/rfc822); the window reads its own copy of it.
    void OpenAttachedMessage(int row);
    [[nodiscard]] bool IsAttachedMessage(int row) const;
    // What a double-click on an attachment does: a forwarded message opens in a window
    // of its own; any other attachment is copied into a private folder of this run
    // (0700, the copy 0600, removed when the program ends) and opened with the desktop's
    // program for it. A program or script is never opened: the user is told, and may save it.
    void OpenAttachment(int row);
    // "View Source" (enabled while the shown message holds its original), for the window's tool bar.
    [[nodiscard]] QAction* ViewSourceAction() const noexcept { return actnViewSource; }

    // Puts the message text (the Text page, else the HTML page) next after previous in the Tab order.
    void SetTabOrderAfter(QWidget* previous);

    // Full paths of the attachment files listed by the current display.
    [[nodiscard]] const std::vector<std::string>& AttachmentFiles() const noexcept { return FAttachmentFiles; }

    // Page indices of pgcntrlMain, in tab order.
    enum TPage { pgHTML = 0, pgText = 1, pgAttachments = 2, pgDebugging = 3 };

signals:
    // The "Download All" link of a message shown in part was clicked.
    void DownloadAllRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateSummaryPanel();
    QWidget* CreateDebuggingPage();
    void CreateActions();

    void SetShowHint(bool on);
    void CollectParts();
    void AddAttachmentItem(const TLwAttachment& attachment, int index);
    void ShowBody(bool& textShown, bool& htmlShown);
    // ShowBody, then the Text and HTML pages shown as the body needs.
    void ShowBodyPages();
    [[nodiscard]] QByteArray ContentIdImage(const QString& contentId) const;
    void FillDebuggingTab(TLwMessage& message);

    // Event handlers.
    void GenericAddressDblClick(QObject* sender);
    void lstbxMsgPartsClick();
    void ActionListUpdate();
    void lstvwAttachmentsContextMenu(const QPoint& pos);
    void BodyContextMenu(QWidget& page, const QPoint& pos);
    void lstvwAttachmentsDblClick();
    // Attachment saving (frameMailMessageSave.cpp).
    void actnSaveAttachmentExecute();
    [[nodiscard]] std::string actnSaveAttachmentBeforeExecute() const;
    void actnSaveAttachmentAccept(const std::string& fileName);
    void actnSaveAllAttachmentsExecute();
    // The attachment an item of lstvwAttachments stands for; raises
    // "Error saving attachment." when the message no longer holds it.
    [[nodiscard]] const TLwAttachment& AttachmentOfItem(int row) const;
    // Whether opening the attachment could run it (by name, type, execute bit or content).
    [[nodiscard]] static bool MayRunAsProgram(const TLwAttachment& attachment);
    [[nodiscard]] QWidget* CreateAttachmentsPage();

    // Item data of lstvwAttachments (index of the part, its stored path) and of lstbxMsgParts.
    static constexpr int kPartIndexRole = Qt::UserRole;
    static constexpr int kStoredPathRole = Qt::UserRole + 1;

    TLwMessage* FMessage = nullptr;
    TLwDisplayedBody FBody;
    std::vector<std::string> FAttachmentFiles;
    bool FShowHint = false;
    bool FPartial = false;  // only the start of the message is shown

    // Controls; each carries its name as its object name, so tests find it.
    QWidget* pnlTop = nullptr;
    QLabel* lblFrom = nullptr;
    QLabel* lblTo = nullptr;
    QLabel* lblCC = nullptr;
    QLabel* lblSubject = nullptr;
    QLabel* lblDateSent = nullptr;
    QLabel* lblVerdictCaption = nullptr;
    QLabel* lblVerdict = nullptr;
    QLabel* lblPartial = nullptr;  // "Only the start of this message is shown..." and "Download All"
    QTabWidget* pgcntrlMain = nullptr;
    TLwHtmlBrowser* wbrwsrHTML = nullptr;
    QPlainTextEdit* mText = nullptr;
    QTreeWidget* lstvwAttachments = nullptr;
    QPushButton* btnSaveAttachment = nullptr;
    QPushButton* btnSaveAllAttachments = nullptr;
    QTabWidget* pgctrlDebugging = nullptr;
    QTextEdit* rchedtHeaders = nullptr;
    QListWidget* lstbxMsgParts = nullptr;
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* mMsgPart = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* actnSaveAttachment = nullptr;
    QAction* actnSaveAllAttachments = nullptr;
    QAction* actnViewSource = nullptr;
    QAction* actnOpenAttachedMessage = nullptr;
};

}  // namespace lw
