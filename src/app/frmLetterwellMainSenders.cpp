// The main window's verdicts: every listed row is judged from its header block as
// the listing delivers it, shows its level in the list and can be filtered and
// selected by it ("Select Junk"); the user's friends and blocked senders are
// changed from the list ("Always Trust This Sender", "Block This Sender", "Block
// Domain") and every row is judged again at once. Nothing here deletes a message:
// Select Junk only selects, Delete then asks as always. The list's pop-up menu
// also holds the message commands and the sender's address (filter, clipboard).
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <stdexcept>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"
#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"
#include "viewer/frameMailMessage.h"

namespace lw {

namespace {

// "Blocked: spam@example.net", "Blocked 3 senders", "Blocked the domain example.net".
std::string ChangeDoneText(bool trust, bool domain, const std::vector<std::string>& keys)
{
    const char* done = trust ? "Trusted" : "Blocked";
    if (keys.size() == 1) return Format(domain ? "%s the domain %s" : "%s: %s", done, keys.front().c_str());
    return Format("%s %d %s", done, static_cast<int>(keys.size()), domain ? "domains" : "senders");
}

}  // namespace

void TMainForm::ConnectSenderHandlers()
{
    connect(actnSelectJunk, &QAction::triggered, this, guarded([this] { actnSelectJunkExecute(); }));
    connect(actnTrustSender, &QAction::triggered, this,
            guarded([this] { ChangeSenderLists(TSenderListChange::Trust); }));
    connect(actnBlockSender, &QAction::triggered, this,
            guarded([this] { ChangeSenderLists(TSenderListChange::Block); }));
    connect(actnBlockDomain, &QAction::triggered, this,
            guarded([this] { ChangeSenderLists(TSenderListChange::BlockDomain); }));
    connect(actnShowSender, &QAction::triggered, this, guarded([this] { actnShowSenderExecute(); }));
    connect(actnCopyAddress, &QAction::triggered, this, guarded([this] { actnCopyAddressExecute(); }));
    lstvwMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstvwMessages, &QWidget::customContextMenuRequested, this,
            guarded([this](const QPoint& position) { ShowListMenu(position); }));
}

TLwVerdictJudge TMainForm::AccountVerdictJudge()
{
    const std::string account = AppPreferences->LastUsedAccount();
    TLwVerdictJudge judge(nullptr, AppPreferences->AccountAuthservId(account));
    judge.OnAuthservIdLearned = [account](const std::string& id) {
        if (!account.empty()) AppPreferences->SetAccountAuthservId(account, id);
    };
    return judge;
}

TLwSenderLists& TMainForm::SenderLists()
{
    if (!FSenderLists) FSenderLists = std::make_unique<TLwSenderLists>(TLwSenderLists::DefaultFileName());
    return *FSenderLists;
}

TLwVerdict TMainForm::ListVerdict(const TMessageListRow& row)
{
    return WithSenderLists(row.HeaderVerdict, SenderLists(), row.SenderAddress.toStdString());
}

std::string TMainForm::ShownMessageVerdict()
{
    return VerdictSummary(
        WithSenderLists(AccountVerdictJudge().Judge(LwMessage), SenderLists(), LwMessage.From().Address()));
}

void TMainForm::ApplySenderLists()
{
    lstvwMessages->Model().SetVerdicts([this](const TMessageListRow& row) { return ListVerdict(row); });
    if (FMessageInObject != 0) MailMessageFrame1->ShowVerdict(ShownMessageVerdict());
}

void TMainForm::actnSelectJunkExecute()
{
    lstvwMessages->setFocus(Qt::ShortcutFocusReason);
    const int junk = lstvwMessages->SelectRowsWhere([](const TMessageListRow& row) {
        return row.Verdict.Level == TLwVerdictLevel::Junk && !row.MarkedForDeletion;
    });
    if (junk == 0) {
        SetStatus("No junk among the messages shown");
    } else {
        SetStatusFmt(junk == 1 ? "%d junk message selected" : "%d junk messages selected", junk);
    }
}

void TMainForm::ChangeSenderLists(TSenderListChange change)
{
    const bool domain = change == TSenderListChange::BlockDomain;
    std::vector<std::string> keys;  // each address (or domain) once, in list order
    for (const TMessageListRow* row : lstvwMessages->VisibleSelectedRows()) {
        std::string key = row->SenderAddress.toStdString();
        if (domain) key = AddressDomain(key);
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    if (keys.empty()) {
        ShowMessageBox("The selected messages give no sender address, so no list was changed.",
                       mb::IconWarning | mb::Ok);
        return;
    }
    TLwSenderLists& lists = SenderLists();
    std::vector<std::string> done;
    std::string refused;
    try {
        for (const std::string& key : keys) {
            try {
                switch (change) {
                    case TSenderListChange::Trust:
                        lists.Trust(key);
                        break;
                    case TSenderListChange::Block:
                        lists.Block(key);
                        break;
                    case TSenderListChange::BlockDomain:
                        lists.BlockDomain(key);
                        break;
                }
                done.push_back(key);
            } catch (const std::invalid_argument& e) {
                refused += std::string(refused.empty() ? "" : "\r\n") + e.what();
            }
        }
    } catch (const ELwSenderListsError& e) {
        // What was written before stays; the rows show what the file now says.
        ApplySenderLists();
        ShowMessageBox(Format("The list of senders could not be saved.%s%s", "\r\n\r\n", e.what()),
                       mb::IconError | mb::Ok);
        return;
    }
    ApplySenderLists();
    if (!done.empty()) SetStatus(ChangeDoneText(change == TSenderListChange::Trust, domain, done));
    if (!refused.empty())
        ShowMessageBox(Format("Not put on the list:%s%s", "\r\n\r\n", refused.c_str()), mb::IconWarning | mb::Ok);
}

void TMainForm::BuildListMenu(QMenu& menu)
{
    menu.addAction(actnOpenMsg);
    menu.addAction(actnSaveMsg);
    menu.addAction(actnSaveOriginal);
    menu.addAction(actnViewSource);
    menu.addAction(actnDeleteMsg);
    menu.addSeparator();
    menu.addAction(actnShowSender);
    menu.addAction(actnCopyAddress);
    menu.addSeparator();
    menu.addAction(actnTrustSender);
    menu.addAction(actnBlockSender);
    menu.addAction(actnBlockDomain);
}

QString TMainForm::SelectedSenderAddress() const
{
    const std::vector<const TMessageListRow*> rows = lstvwMessages->VisibleSelectedRows();
    if (rows.empty()) return {};
    return rows.front()->SenderAddress.isEmpty() ? rows.front()->From : rows.front()->SenderAddress;
}

void TMainForm::actnShowSenderExecute()
{
    const QString address = SelectedSenderAddress();
    if (!address.isEmpty()) edtFilter->setText(address);
}

void TMainForm::actnCopyAddressExecute()
{
    const QString address = SelectedSenderAddress();
    if (!address.isEmpty()) QGuiApplication::clipboard()->setText(address);
}

void TMainForm::ShowListMenu(const QPoint& position)
{
    // The click that opened it has selected the row under the mouse.
    ActionListUpdate();
    QMenu menu(this);
    menu.setObjectName("pmnList");
    BuildListMenu(menu);
    menu.exec(lstvwMessages->viewport()->mapToGlobal(position));
}

}  // namespace lw
