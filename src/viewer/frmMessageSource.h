// TMessageSourceForm: a window of its own that shows a message's raw text as it
// was received (View Source), as plain text in a fixed-width font, never
// interpreted. The text is a copy taken when the window opens, so it stays
// when the message object is refilled. Freed when closed, or with its owner.
#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;

namespace lw {

class TLwMessage;

class TMessageSourceForm : public QWidget {
    Q_OBJECT

public:
    // Source windows show at most this much of a message, so that a huge message
    // cannot exhaust memory; the rest is saved with "Original message".
    static constexpr std::size_t kMaxShownBytes = 32 * 1024 * 1024;

    explicit TMessageSourceForm(QWidget* owner = nullptr);

    // Fills the window with the message as received and shows it (not modal).
    // The message must hold its original (TLwMessage::Original().Available()).
    void ShowSource(const TLwMessage& message);
    // Shows text (raw, as received: a header block) under title, not modal.
    void ShowText(const QString& title, const std::string& text);

    [[nodiscard]] QPlainTextEdit* SourceText() const noexcept { return mSource; }

private:
    QPlainTextEdit* mSource = nullptr;
};

}  // namespace lw
