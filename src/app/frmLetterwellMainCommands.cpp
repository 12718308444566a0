// The main window's commands on listed messages: preview on selection, opening
// on double-click, deletion on the server, saving; and the rule that only one
// network operation runs at a time (the anti-freeze lets window events run
// inside a network call, and a second command in the middle of a reply would
// corrupt the session).
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"
#include "viewer/frameMailMessage.h"
#include "viewer/frmMailMessage.h"

namespace lw {

namespace {

// The save dialog's entry "Original message (*.eml)".
constexpr int kOriginalMessageFilter = 1;

// A subject as a proposed file name: a "/" would name a folder.
std::string ProposedFileName(const QString& subject)
{
    QString name = subject;
    name.replace('/', '-');
    return name.toStdString();
}

}  // namespace

void TMainForm::RunNetworkOperation(const std::function<void()>& operation)
{
    if (FBusy) return;
    FAbortRequested = false;
    SetBusy(true);
    struct TEndOperation {
        TMainForm& Form;
        ~TEndOperation()
        {
            Form.SetBusy(false);
            Form.HideProgress();
            Form.RestartKeepAlive();
            // Runs after the error handler: a row selected meanwhile is previewed then.
            if (!Form.FPreviewQueue.empty()) Form.SchedulePreview();
        }
    } endOperation{*this};
    try {
        operation();
    } catch (...) {
        if (!FAbortRequested) throw;
        // Disconnect closed the connection under the operation: nothing to report.
        FAbortRequested = false;
        DebugNote("Operation aborted by Disconnect");
    }
}

void TMainForm::SchedulePreview()
{
    if (FPreviewScheduled) return;
    FPreviewScheduled = true;
    QTimer::singleShot(0, this, guarded([this] {
                           FPreviewScheduled = false;
                           PreviewQueuedRows();
                       }));
}

void TMainForm::lstvwMessagesSelectionChanged(const QItemSelection& selected)
{
    // The display never shows a message whose row is not selected (while an operation
    // runs the display is being filled, and the preview queue settles it afterwards).
    if (FPreviewNumber != 0 && !FBusy && !lstvwMessages->IsSelected(FPreviewNumber)) ClearPreview();
    // Select All and the filter select many rows at once: previewing each would download them all.
    if (lstvwMessages->SelectingInBulk()) return;
    QModelIndexList indexes = selected.indexes();
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int> numbers;
    for (const QModelIndex& index : indexes) {
        if (index.column() != 0) continue;
        numbers.push_back(index.data(TMessageListModel::NumberRole).toInt());
    }
    if (numbers.empty()) return;
    if (FBusy) {
        FPreviewQueue = {numbers.back()};  // the latest selection only
        return;
    }
    FPreviewQueue.insert(FPreviewQueue.end(), numbers.begin(), numbers.end());
    SchedulePreview();
}

void TMainForm::PreviewQueuedRows()
{
    // Every row that became selected is downloaded in turn; one that has since lost
    // its selection (or its place in the list) is skipped.
    while (!FPreviewQueue.empty() && !FBusy) {
        const int number = FPreviewQueue.front();
        FPreviewQueue.erase(FPreviewQueue.begin());
        if (lstvwMessages->IsSelected(number)) lstvwMessagesSelectItem(number);
    }
    if (FPreviewQueue.empty()) FMarkedStatusRow = 0;
}

void TMainForm::lstvwMessagesSelectItem(int number)
{
    if (!Connected() || !AppPreferences->AutoOpenMail()) return;
    const TMessageListRow* row = lstvwMessages->RowOfMessage(number);
    if (row != nullptr && row->MarkedForDeletion) {
        // The server no longer hands out a marked message.
        SetStatus("This message is marked for deletion; Undo Deletes keeps it");
        return;
    }
    DebugNote("Retrieve Message " + IntToStr(number));
    RunNetworkOperation([&] {
        if (PreviewMessage(number) && number == FMarkedStatusRow) SetStatus(FMarkedStatus);
    });
}

void TMainForm::ClearPreview()
{
    MailMessageFrame1->ClearDisplay();
    FPreviewNumber = 0;
    FPartialNumber = 0;
}

bool TMainForm::PreviewMessage(int N)
{
    const TMessageListRow* row = lstvwMessages->RowOfMessage(N);
    const std::int64_t size = row != nullptr ? row->Size : -1;
    const std::int64_t limit = static_cast<std::int64_t>(AppPreferences->PreviewLimitKB()) * 1024;
    const bool topOffered = !LwPOP3.CapabilitiesKnown() || LwPOP3.HasCapability("TOP");
    // A row double-clicked meanwhile opens a window: that needs all of it.
    if (limit <= 0 || size <= limit || !topOffered || FOpenAfterDownload == N) return DownloadMessage(N);
    return DownloadMessageStart(N, size);
}

bool TMainForm::DownloadMessageStart(int N, std::int64_t size)
{
    ClearPreview();
    LwMessage.ResetMessage();
    FMessageInObject = 0;
    const std::string sizeText = FormatByteSize(size);
    SetStatusFmt("Downloading the start of message %d (%s in all)", N, sizeText.c_str());
    if (!LwPOP3.FetchMessageStart(N, PreviewLines, LwMessage)) {
        DebugNote("Unable to retrieve the start of message: " + IntToStr(N));
        return false;
    }
    FPreviewNumber = N;
    FPartialNumber = N;
    MailMessageFrame1->DisplayMessage(LwMessage);
    MailMessageFrame1->ShowVerdict(ShownMessageVerdict());
    MailMessageFrame1->ShowPartialNotice(
        QString::fromStdString("Only the start of this message is shown (" + sizeText + " in all)."));
    SetStatus("Showing the start of message " + IntToStr(N) + " (" + sizeText + " in all)");
    return true;
}

void TMainForm::DownloadWholePreview(const std::function<void()>& then)
{
    const int number = FPartialNumber;
    if (number == 0 || !Connected()) return;
    if (DownloadMessage(number) && then) then();
}

void TMainForm::actnViewSourceExecute()
{
    if (FPartialNumber == 0) {
        MailMessageFrame1->ViewSource();
        return;
    }
    RunNetworkOperation([this] { DownloadWholePreview([this] { MailMessageFrame1->ViewSource(); }); });
}

bool TMainForm::DownloadMessage(int N)
{
    // The display refers to the message object's parts: it lets go of them before the object is refilled.
    ClearPreview();
    LwMessage.ResetMessage();
    FMessageInObject = 0;
    ExpectedMsgSize = LwPOP3.MessageSize(N);
    DownloadPhase = 1;
    DebugNote("Downloading Message");
    // A window asked for by a double-click on another row is forgotten once that row
    // is no longer waiting for its preview.
    if (FOpenAfterDownload != N &&
        std::find(FPreviewQueue.begin(), FPreviewQueue.end(), FOpenAfterDownload) == FPreviewQueue.end())
        FOpenAfterDownload = 0;
    const bool fetched = LwPOP3.FetchMessage(N, LwMessage);
    if (fetched) {
        FMessageInObject = N;
        FPreviewNumber = N;
        MailMessageFrame1->DisplayMessage(LwMessage);
        MailMessageFrame1->ShowVerdict(ShownMessageVerdict());
        if (FOpenAfterDownload == N) {
            FOpenAfterDownload = 0;
            OpenMessageWindow();
        }
    } else {
        DebugNote("Unable to retrieve message: " + IntToStr(N));
    }
    DownloadPhase = 0;
    DebugNote("Finished Downloading Message");
    return fetched;
}

void TMainForm::lstvwMessagesDblClick()
{
    const std::vector<const TMessageListRow*> rows = lstvwMessages->VisibleSelectedRows();
    if (rows.empty()) return;
    if (rows.front()->MarkedForDeletion) {
        SetStatus("This message is marked for deletion; Undo Deletes keeps it");
        return;
    }
    if (FBusy) {
        // The message object is being filled: the double-clicked row is being previewed
        // or waits for its preview, and its window opens once it is downloaded.
        if (AppPreferences->AutoOpenMail()) FOpenAfterDownload = rows.front()->Number;
        return;
    }
    const int number = rows.front()->Number;
    // The preview holds the message whole: its window opens at once (a preview of its
    // start, or none, downloads it first).
    if (AppPreferences->AutoOpenMail() && FMessageInObject == number) {
        OpenMessageWindow();
        return;
    }
    SetStatus("Starting to Retrieve Message " + IntToStr(number));
    DebugNote("Retrieve Message " + IntToStr(number));
    RunNetworkOperation([&] {
        if (DownloadMessage(number) && (AppPreferences->AutoOpenMail() || !CheckBox1->isChecked())) OpenMessageWindow();
    });
}

void TMainForm::OpenMessageWindow()
{
    // Owned by the main window; it frees itself when closed.
    auto* window = new TMailMessageForm(this);
    window->ShowMessage(LwMessage);
}

void TMainForm::actnDeleteMsgExecute()
{
    std::vector<const TMessageListRow*> rows = lstvwMessages->VisibleSelectedRows();
    // A marked row is deleted already: only the others are asked about.
    const bool anySelected = !rows.empty();
    std::erase_if(rows, [](const TMessageListRow* row) { return row->MarkedForDeletion; });
    if (anySelected && rows.empty()) {
        SetStatus(MarksText(FMarked.size()));
        return;
    }
    if (rows.size() == 1) {
        RunNetworkOperation([&] { DeleteMessageItem(*rows.front()); });
        return;
    }
    std::vector<TMarkedMessage> chosen;
    for (const TMessageListRow* row : rows) chosen.push_back(MarkOfRow(*row));
    if (chosen.empty()) return;
    // One question for all of them, with the senders and subjects in its details.
    const std::string question = Format("Delete these %d messages from the server?", static_cast<int>(chosen.size()));
    if (ShowMessageBoxDetails(question, MessageListDetails(chosen), mb::IconQuestion | mb::YesNo) != id::Yes) return;
    RunNetworkOperation([&] { DeleteRowsOnServer(chosen); });
}

void TMainForm::DeleteRowsOnServer(const std::vector<TMarkedMessage>& chosen)
{
    // Numbers belong to one session: each row's is checked against this session's
    // UIDL ids, so that DELE never hits another message. A row is found anew, because
    // a box or a closed connection may have emptied the list meanwhile.
    std::vector<TMarkedMessage> marks;        // with the session's numbers
    std::vector<int> listed;                  // the row of each mark
    std::unordered_map<int, std::size_t> at;  // session number -> its mark
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const TMessageListRow* row = lstvwMessages->RowOfMessage(it->Number);
        if (row == nullptr) continue;
        TMarkedMessage mark = MarkOfRow(*row);
        mark.Number = SessionNumberOfRow(*row);
        if (mark.Number == 0 || !at.emplace(mark.Number, marks.size()).second) continue;
        listed.push_back(it->Number);
        marks.push_back(std::move(mark));
    }
    if (marks.empty()) return;
    KeepForRecord(marks);
    std::vector<int> numbers;
    for (const TMarkedMessage& mark : marks) numbers.push_back(mark.Number);
    // A bar only when the deletes take long enough to be seen.
    constexpr std::size_t kProgressFrom = 20;
    // The record keeps only what the server marked: the rest leaves it however this ends.
    struct TDiscardUnmarked {
        TMainForm& Form;
        const std::vector<TMarkedMessage>& Marks;
        ~TDiscardUnmarked()
        {
            try {
                Form.SettleRecord(Marks, false);
            } catch (const std::exception& e) {
                Form.DebugNote(std::string("The record of deleted messages was not updated: ") + e.what());
            }
        }
    } discardUnmarked{*this, marks};
    const TLwDeleteResult result = LwPOP3.DeleteMessages(numbers, [this](std::size_t done, std::size_t total) {
        if (total >= kProgressFrom) ShowDeleteProgress(done, total);
    });
    HideProgress();
    std::vector<int> marked;
    for (const int number : result.Marked) {
        const std::size_t i = at.at(number);
        FMarked.push_back(marks[i]);
        marks[i].RecordId = 0;  // the session's end settles it now
        if (FMessageInObject == number) FMessageInObject = 0;
        marked.push_back(listed[i]);
    }
    ShowMarkedRows(marked);
    if (result.RefusedNumber == 0) return;
    const TMarkedMessage& refused = marks[at.at(result.RefusedNumber)];
    ShowMessageBox(Format("The server refused to delete this message: %s%sFrom: %s%sSubject: %s%s%d of the %d "
                          "messages chosen are marked for deletion; the others stay on the server.",
                          result.RefusedText.c_str(), "\r\n\r\n", refused.From.c_str(), "\r\n", refused.Subject.c_str(),
                          "\r\n\r\n", static_cast<int>(result.Marked.size()), static_cast<int>(chosen.size())),
                   mb::IconWarning | mb::Ok);
}

void TMainForm::DeleteMessageItem(TMessageListRow Row)
{
    const std::string question =
        Format("Are you sure you want to delete this message?%sFrom: %s%sSubject: %s", "\r\n\r\n",
               Row.From.toStdString().c_str(), "\r\n", Row.Subject.toStdString().c_str());
    if (ShowMessageBox(question, mb::IconQuestion | mb::YesNo) != id::Yes) return;
    DeleteRowOnServer(Row);
}

int TMainForm::SessionNumberOfRow(const TMessageListRow& Row)
{
    const int listed = Row.Number;
    const std::string uid = Row.Uid.toStdString();
    const bool thisSession = Row.Session == FSession;
    if (uid.empty()) {
        if (thisSession) return listed;
        ShowMessageBox(
            "The list is from an earlier connection and the server gives no unique ids (UIDL), so "
            "its message numbers may now belong to other messages. Retrieve the list again, then "
            "delete.",
            mb::IconWarning | mb::Ok);
        return 0;
    }
    if (!thisSession && FSessionUids.empty()) {
        std::vector<TLwUidEntry> entries;
        if (LwPOP3.UniqueIds(entries))
            for (const TLwUidEntry& e : entries) FSessionUids[e.Number] = e.Uid;
    }
    const auto at = FSessionUids.find(listed);
    if (at != FSessionUids.end() && at->second == uid) return listed;
    for (const auto& [number, id] : FSessionUids)
        if (id == uid) return number;
    ShowMessageBox(Format("This message is no longer on the server, so nothing was deleted:%sFrom: %s%sSubject: %s",
                          "\r\n\r\n", Row.From.toStdString().c_str(), "\r\n", Row.Subject.toStdString().c_str()),
                   mb::IconWarning | mb::Ok);
    return 0;
}

void TMainForm::DeleteRowOnServer(TMessageListRow Row)
{
    // Numbers belong to one session: the row's is checked against this session's
    // UIDL ids, so that DELE never hits another message.
    const int listed = Row.Number;
    TMarkedMessage mark = MarkOfRow(Row);
    mark.Number = SessionNumberOfRow(Row);
    if (mark.Number == 0) return;
    std::vector<TMarkedMessage> marks{mark};
    KeepForRecord(marks);
    try {
        LwPOP3.DeleteMessage(mark.Number);  // a refused DELE raises: the row stays
    } catch (...) {
        SettleRecord(marks, false);
        throw;
    }
    FMarked.push_back(marks.front());
    if (FMessageInObject == mark.Number) FMessageInObject = 0;
    ShowMarkedRows({listed});
}

void TMainForm::ShowMarkedRows(const std::vector<int>& listed)
{
    if (listed.empty()) return;
    lstvwMessages->SetMarkedForDeletion(listed, true);
    ShowMarks();
    if (listed.size() == 1) {
        const TMessageListRow* row = lstvwMessages->RowOfMessage(listed.front());
        FMarkedStatus = "Marked for deletion: " + (row != nullptr ? row->Subject.toStdString() : std::string());
    } else {
        FMarkedStatus =
            "Marked " + FormatWholeNumber(static_cast<std::int64_t>(listed.size())) + " messages for deletion";
    }
    SetStatus(FMarkedStatus);
    // The nearest unmarked row after the marked ones, else before them.
    TMessageListModel& model = lstvwMessages->Model();
    int first = model.RowsShown();
    int last = -1;
    for (const int number : listed) {
        const int at = model.PositionOf(number);
        if (at < 0) continue;
        first = std::min(first, at);
        last = std::max(last, at);
    }
    int next = 0;
    for (int at = last + 1; next == 0 && at < model.RowsShown(); ++at)
        if (!model.RowAt(at).MarkedForDeletion) next = model.RowAt(at).Number;
    for (int at = std::min(first, model.RowsShown()) - 1; next == 0 && at >= 0; --at)
        if (!model.RowAt(at).MarkedForDeletion) next = model.RowAt(at).Number;
    lstvwMessages->clearSelection();
    ClearPreview();
    FMarkedStatusRow = next;
    if (next == 0) return;
    lstvwMessages->SetSelected(next, true);
    const QModelIndex current = model.index(model.PositionOf(next), 0);
    lstvwMessages->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    lstvwMessages->scrollTo(current);
}

void TMainForm::actnSaveMsgExecute()
{
    const std::vector<const TMessageListRow*> rows = lstvwMessages->VisibleSelectedRows();
    if (rows.empty()) return;
    TSaveFileRequest request;
    request.FileName = ProposedFileName(rows.front()->Subject);
    request.Filter = "Message File (*.msg)|*.msg|Original message (*.eml)|*.eml|Any File (*.*)|*.*";
    request.DefaultExt = "*.msg";
    request.OverwritePrompt = true;
    if (rows.size() >= 2) {
        ShowMessageBox("Please select just one message to be saved.", mb::IconError | mb::Ok);
        return;
    }
    const int number = rows.front()->Number;
    std::string fileName;
    int filterIndex = 0;
    if (!ModalUi().SaveFile(request, fileName, filterIndex)) return;
    const bool original = filterIndex == kOriginalMessageFilter;
    RunNetworkOperation([&] {
        // The message object may hold another message (a header of the listing, or an
        // earlier preview): the selected one is downloaded first.
        if (FMessageInObject != number && !DownloadMessage(number)) {
            ShowMessageBox(Format("Message %d could not be downloaded from the server, so it was not saved.", number),
                           mb::IconError | mb::Ok);
            return;
        }
        if (original) {
            LwMessage.Original().SaveToFile(fileName);  // the bytes as the server sent them
        } else {
            LwMessage.SaveMessageFile(fileName, false);
        }
    });
}

}  // namespace lw
