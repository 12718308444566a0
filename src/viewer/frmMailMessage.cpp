/*
 * Builds a window around a message display frame and connects its actions to saving, viewing the
 * source and deleting. ShowMessage makes a copy and passes it to ShowOwnMessage, which stores it
 * in FMessage and puts it on the frame. ActionListUpdate derives the enabled state of the actions
 * from FMessage and FDeleteHandler, so it runs again after either is set. Closing goes through
 * closeEvent, where the window is marked to be freed.
 */
#include "viewer/frmMailMessage.h"

#include <QAction>
#include <QCloseEvent>
#include <QPointer>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "viewer/frameMailMessage.h"
#include "viewer/untSaveDialogs.h"

namespace lw {

TMailMessageForm::TMailMessageForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName("MailMessageForm");
    setWindowTitle("Mail Message");
    resize(696, 480);
    MailMessageFrame1 = new TMailMessageFrame(this);
    MailMessageFrame1->setObjectName("MailMessageFrame1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The actions must exist before the tool bar takes them; until this call their pointers are
    // null.
    CreateActions();
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar1");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(actnSaveMsg);
    toolBar->addAction(actnSaveOriginal);
    toolBar->addAction(MailMessageFrame1->ViewSourceAction());
    toolBar->addSeparator();
    toolBar->addAction(actnDeleteMsg);
    layout->addWidget(toolBar);
    layout->addWidget(MailMessageFrame1, 1);
    AddCloseKeys(*this);
    // Ctrl+U shows the message as it was received, as in the main window.
    auto* viewSource = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_U), this);
    connect(viewSource, &QShortcut::activated, this, guarded([this] { MailMessageFrame1->ViewSource(); }));
}

// FMessage is destroyed after this body, but the frame, a child widget, only later in the QWidget
// base destructor. Without the call here the frame would outlive the message it shows.
TMailMessageForm::~TMailMessageForm()
{
    // The frame lets go of the window's message (deleting its attachment files) before the message goes.
    MailMessageFrame1->ClearDisplay();
}

void TMailMessageForm::CreateActions()
{
    actnSaveMsg = new QAction(ThemeIcon({"document-save"}, QStyle::SP_DialogSaveButton), "&Save...", this);
    actnSaveMsg->setObjectName("actnSaveMsg");
    actnSaveMsg->setShortcut(QKeySequence::Save);
    actnSaveOriginal =
        new QAction(ThemeIcon({"document-save-as"}, QStyle::SP_DialogSaveButton), "Save Or&iginal...", this);
    actnSaveOriginal->setObjectName("actnSaveOriginal");
    actnSaveOriginal->setToolTip("Save the message exactly as the server sent it");
    actnDeleteMsg = new QAction(ThemeIcon({"edit-delete"}, QStyle::SP_TrashIcon), "&Delete", this);
    actnDeleteMsg->setObjectName("actnDeleteMsg");
    actnDeleteMsg->setShortcut(QKeySequence::Delete);
    for (QAction* action : {actnSaveMsg, actnSaveOriginal, actnDeleteMsg}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(actnSaveMsg, &QAction::triggered, this, guarded([this] { actnSaveMsgExecute(false); }));
    connect(actnSaveOriginal, &QAction::triggered, this, guarded([this] { actnSaveMsgExecute(true); }));
    connect(actnDeleteMsg, &QAction::triggered, this, guarded([this] { actnDeleteMsgExecute(); }));
    // No message is held yet, so this call starts all three actions disabled.
    ActionListUpdate();
}

void TMailMessageForm::ActionListUpdate()
{
    actnSaveMsg->setEnabled(FMessage != nullptr);
    actnSaveOriginal->setEnabled(FMessage != nullptr && FMessage->Original().Available());
    actnDeleteMsg->setEnabled(FMessage != nullptr && static_cast<bool>(FDeleteHandler));
}

void TMailMessageForm::SetDeleteHandler(std::function<bool()> handler)
{
    FDeleteHandler = std::move(handler);
    ActionListUpdate();
}

void TMailMessageForm::ShowMessage(const TLwMessage& message)
{
    auto copy = std::make_unique<TLwMessage>();
    copy->CopyFrom(message);
    ShowOwnMessage(std::move(copy));
}

void TMailMessageForm::ShowOwnMessage(std::unique_ptr<TLwMessage> message)
{
    // InitDisplay runs while the message shown before still exists; the assignment below destroys
    // that one. The new message must not be null, as it is dereferenced without a test.
    MailMessageFrame1->InitDisplay();
    FMessage = std::move(message);
    MailMessageFrame1->DisplayMessage(*FMessage);
    ActionListUpdate();
    show();
}

void TMailMessageForm::actnSaveMsgExecute(bool asReceived)
{
    if (FMessage == nullptr) return;
    std::string fileName;
    bool original = false;
    const TMessageSaveKind kind = asReceived ? TMessageSaveKind::SaveOriginal : TMessageSaveKind::Save;
    // A cancelled dialog returns false and nothing is written. The original flag comes back from
    // the dialog, so a plain Save also writes the message as received when the user picks that
    // file type.
    if (!AskMessageFileName(DisplayText(FMessage->Subject()), kind, fileName, original)) return;
    WriteMessageFile(*FMessage, fileName, original);
}

void TMailMessageForm::actnDeleteMsgExecute()
{
    if (!FDeleteHandler) return;
    // The handler shows boxes (the event loop runs): the window may be gone when it returns.
    const QPointer<TMailMessageForm> self(this);
    // The handler has to run before self is tested, because self turns null if the window is
    // destroyed in the meantime. A false result leaves the window open.
    if (FDeleteHandler() && self) close();
}

void TMailMessageForm::closeEvent(QCloseEvent* event)
{
    // Qt looks at the delete attribute after the close event has been handled, so setting it here
    // still takes effect for this close.
    RunGuarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TMailMessageForm::FormClose()
{
    // The window frees itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace lw
