// TMailMessageForm: the stand-alone message window, a resizable top-level window
// "Mail Message" holding one more message display frame. Any number may be open.
//
// Use (the main window's message commands):
//   auto* window = new TMailMessageForm(this);   // owned by the main window
//   window->ShowMessage(LwMessage);              // copy, InitDisplay, DisplayMessage, show (not modal)
// The window frees itself (and its frame) when it is closed, and is freed with
// its owner. Its tool bar saves the message (as a message file or as received),
// shows its source and, when the opener gives a delete handler, deletes it on
// the server. It shows a copy of the message of its own (attachment files
// included), so the owner may refill or clear its message at any time; the
// copy's attachment files are deleted when the window goes.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAction;

namespace lw {

class TLwMessage;
class TMailMessageFrame;

class TMailMessageForm : public QWidget {
    Q_OBJECT

public:
    explicit TMailMessageForm(QWidget* owner = nullptr);
    ~TMailMessageForm() override;

    // Copies message, shows the copy (InitDisplay and DisplayMessage on the frame)
    // and shows the window without making it modal. A copy that fails raises
    // before anything is shown.
    void ShowMessage(const TLwMessage& message);
    // The same for a message that the window takes over (a forwarded message read
    // from its attachment) instead of a copy.
    void ShowOwnMessage(std::unique_ptr<TLwMessage> message);

    [[nodiscard]] TMailMessageFrame* Frame() const noexcept { return MailMessageFrame1; }

    // Delete asks the opener to delete the message on the server (with its question
    // and checks); the handler returns true when the message is marked for deletion,
    // and the window closes then. Without a handler Delete is disabled.
    void SetDeleteHandler(std::function<bool()> handler);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();
    void CreateActions();
    void ActionListUpdate();
    void actnSaveMsgExecute(bool asReceived);
    void actnDeleteMsgExecute();

    TMailMessageFrame* MailMessageFrame1 = nullptr;
    std::unique_ptr<TLwMessage> FMessage;
    std::function<bool()> FDeleteHandler;
    QAction* actnSaveMsg = nullptr;
    QAction* actnSaveOriginal = nullptr;
    QAction* actnDeleteMsg = nullptr;
};

}  // namespace lw
