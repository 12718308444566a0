// TMailMessageForm: the stand-alone message window, a resizable top-level window
// "Mail Message" holding one more message display frame. Any number may be open.
//
// Use (the main window's message commands):
//   auto* window = new TMailMessageForm(this);   // owned by the main window
//   window->ShowMessage(LwMessage);              // InitDisplay, DisplayMessage, show (not modal)
// The window frees itself (and its frame) when it is closed, and is freed with
// its owner. Closing it does not clear its frame: the attachment files it listed
// stay until a display of the same message is cleared. The frame refers to the
// owner's message object, which must outlive the window or be refilled only
// while the owner's own display is cleared (see TMailMessageFrame).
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

    // InitDisplay and DisplayMessage on the frame, then shows the window without
    // making it modal.
    void ShowMessage(TLwMessage& message);
    // The same for a message that the window owns (a forwarded message read from
    // its attachment): the window deletes it, and the files its display listed,
    // when it goes.
    void ShowOwnMessage(std::unique_ptr<TLwMessage> message);
    ~TMailMessageForm() override;

    [[nodiscard]] TMailMessageFrame* Frame() const noexcept { return MailMessageFrame1; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();

    TMailMessageFrame* MailMessageFrame1 = nullptr;
    std::unique_ptr<TLwMessage> FOwnMessage;
};

}  // namespace lw
