// TMailMessageForm: the stand-alone message window, a resizable top-level window
// "Mail Message" holding one more message display frame. Any number may be open.
//
// Use (the main window's message commands):
//   auto* window = new TMailMessageForm(this);   // owned by the main window
//   window->ShowMessage(LwMessage);              // copy, InitDisplay, DisplayMessage, show (not modal)
// The window frees itself (and its frame) when it is closed, and is freed with
// its owner. It shows a copy of the message of its own (attachment files
// included), so the owner may refill or clear its message at any time; the
// copy's attachment files are deleted when the window goes.
#pragma once

#include <QWidget>

#include <memory>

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();

    TMailMessageFrame* MailMessageFrame1 = nullptr;
    std::unique_ptr<TLwMessage> FMessage;
};

}  // namespace lw
