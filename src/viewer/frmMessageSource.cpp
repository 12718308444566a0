/*
 * Shows raw message text in a read-only editor without line wrapping. ShowSource reads the
 * original up to the size limit and chooses the title, then hands both to ShowText, which converts
 * the text and opens the window.
 */
#include "viewer/frmMessageSource.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "rtl/LwCharset.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderDisplay.h"

namespace lw {

TMessageSourceForm::TMessageSourceForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName("MessageSourceForm");
    setWindowTitle("Message Source");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(696, 480);
    mSource = new QPlainTextEdit(this);
    mSource->setObjectName("mSource");
    mSource->setReadOnly(true);
    mSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    mSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mSource);
    AddCloseKeys(*this);
}

void TMessageSourceForm::ShowSource(const TLwMessage& message)
{
    const TLwMessageOriginal& original = message.Original();
    std::string text = original.ReadBytes(kMaxShownBytes);
    // The note counts what was left out: an original of 33554532 bytes is 100 over the limit of
    // 33554432, so it reports 100 more bytes.
    if (original.Size() > static_cast<std::int64_t>(kMaxShownBytes))
        text += Format("\n[%lld more bytes are not shown here; save the original message to keep all of it.]",
                       static_cast<long long>(original.Size() - static_cast<std::int64_t>(kMaxShownBytes)));
    ShowText(
        message.Subject().empty() ? windowTitle() : DisplayText("Message Source - " + ShownText(message.Subject())),
        text);
}

void TMessageSourceForm::ShowText(const QString& title, const std::string& text)
{
    setWindowTitle(title);
    // The conversion comes before fromStdString because that expects UTF-8. setPlainText keeps any
    // markup in the message as visible characters.
    mSource->setPlainText(QString::fromStdString(WithLineFeeds(Utf8OrWindows1252(text))));
    show();
}

}  // namespace lw
