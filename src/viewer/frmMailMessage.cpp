#include "viewer/frmMailMessage.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/untGuarded.h"
#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "viewer/frameMailMessage.h"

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
    layout->addWidget(MailMessageFrame1);
    AddCloseKeys(*this);
    // Ctrl+U shows the message as it was received, as in the main window.
    auto* viewSource = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_U), this);
    connect(viewSource, &QShortcut::activated, this, guarded([this] { MailMessageFrame1->ViewSource(); }));
}

TMailMessageForm::~TMailMessageForm()
{
    // The frame lets go of the window's message (deleting its attachment files) before the message goes.
    MailMessageFrame1->ClearDisplay();
}

void TMailMessageForm::ShowMessage(const TLwMessage& message)
{
    auto copy = std::make_unique<TLwMessage>();
    copy->CopyFrom(message);
    ShowOwnMessage(std::move(copy));
}

void TMailMessageForm::ShowOwnMessage(std::unique_ptr<TLwMessage> message)
{
    MailMessageFrame1->InitDisplay();
    FMessage = std::move(message);
    MailMessageFrame1->DisplayMessage(*FMessage);
    show();
}

void TMailMessageForm::closeEvent(QCloseEvent* event)
{
    RunGuarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TMailMessageForm::FormClose()
{
    // The window frees itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace lw
