#include "viewer/frmMailMessage.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/util/untGuarded.h"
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
}

void TMailMessageForm::ShowMessage(TLwMessage& message)
{
    MailMessageFrame1->InitDisplay();
    MailMessageFrame1->DisplayMessage(message);
    show();
}

TMailMessageForm::~TMailMessageForm()
{
    // The frame still refers to the owned message: its files go before the message does.
    if (FOwnMessage) MailMessageFrame1->ClearDisplay();
}

void TMailMessageForm::ShowOwnMessage(std::unique_ptr<TLwMessage> message)
{
    FOwnMessage = std::move(message);
    ShowMessage(*FOwnMessage);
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
