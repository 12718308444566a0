// The debug window: the running log of the DEBUG mode, newest line first. It
// exists only with the DEBUG switch, is shown and hidden by the main window's
// "View Window" command, and ignores its close box. The log is never trimmed.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;

namespace lw {

class TDebuggingForm : public QWidget {
    Q_OBJECT

public:
    explicit TDebuggingForm(QWidget* parent = nullptr);

    // Sends text to the debug-string channel, then puts it above the first line of mDebug.
    void AddLine(const std::string& text);

    // Escape or Ctrl+W: the window asks to be hidden (as "View Window" does); unset, it hides itself.
    std::function<void()> OnHideRequested;

protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery: never closes

private:
    QPlainTextEdit* mDebug;
};

}  // namespace lw
