/*
 * Builds a read-only log window and puts each new line at its top. The close keys go through
 * OnHideRequested when one is set, and the close box is refused, so the log outlives being hidden.
 */
#include "diag/frmDebuggingForm.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/untUtilities.h"
#include "rtl/LwDebugOutput.h"

namespace lw {

TDebuggingForm::TDebuggingForm(QWidget* parent) : QWidget(parent, Qt::Window), mDebug(new QPlainTextEdit(this))
{
    setObjectName("DebuggingForm");
    setWindowTitle("Debugging Information");
    setGeometry(8, 235, 696, 480);
    mDebug->setObjectName("mDebug");
    mDebug->setReadOnly(true);
    mDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
    mDebug->setUndoRedoEnabled(false);  // the undo stack would keep a second copy of the log
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mDebug);
    AddCloseKeys(*this, [this] {
        if (OnHideRequested) {
            OnHideRequested();
        } else {
            hide();
        }
    });
}

void TDebuggingForm::AddLine(const std::string& text)
{
    OutputDebugString(text);
    QTextCursor cursor(mDebug->document());
    cursor.movePosition(QTextCursor::Start);
    // Read before the insert: the first line in an empty log gets no block after it, while later
    // ones need the break that pushes older text down.
    const bool empty = mDebug->document()->isEmpty();
    cursor.insertText(DisplayText(text));
    if (!empty) cursor.insertBlock();
}

void TDebuggingForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

}  // namespace lw
