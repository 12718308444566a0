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
#include "viewer/untSaveDialogs.h"

namespace lw {

namespace {

// What the boxes about chosen rows say a delete did not do.
constexpr const char* kDeleted = "deleted";
constexpr const char* kDelete = "delete";

}  // namespace

void TMainForm::RunNetworkOperation(const std::function<void()>& operation)
{
    if (FBusy) return;
    FAbortRequested = false;
    SetBusy(true);
    // Started from the event loop: the window's next turn is due a slice from now.
    TLwAntiFreeze::TurnTaken();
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
    const bool autoOpen = AppPreferences->AutoOpenMail();
    if (FBusy) {
        // The message object is being filled: the double-clicked row is being previewed
        // or waits for its preview, and its window opens once it is downloaded.
        if (autoOpen) FOpenAfterDownload = rows.front()->Number;
        return;
    }
    const std::vector<TChosenRow> chosen = ChosenRowsOf({rows.front()});
    // Under Auto Open the preview holds the message already, unless the row was never
    // previewed (chosen with Select All, say): then it is downloaded first.
    if (autoOpen && chosen.front().Session == FSession && FMessageInObject == chosen.front().Number) {
        OpenMessageWindow();
        return;
    }
    SetStatus("Starting to Retrieve Message " + IntToStr(chosen.front().Number));
    DebugNote("Retrieve Message " + IntToStr(chosen.front().Number));
    RunNetworkOperation([&] {
        const std::vector<TRowNow> now = RowsInThisSession(chosen, "opened", "open");
        if (now.empty()) return;
        if (DownloadMessage(now.front().Number) && (autoOpen || !CheckBox1->isChecked())) OpenMessageWindow();
    });
}

void TMainForm::OpenMessageWindow()
{
    // Owned by the main window; it frees itself when closed.
    auto* window = new TMailMessageForm(this);
    window->ShowMessage(LwMessage);
    // Its Delete goes through the list's own delete, for the row it was opened from.
    if (const TMessageListRow* row = lstvwMessages->RowOfMessage(FMessageInObject))
        window->SetDeleteHandler([this, opened = *row] { return DeleteFromMessageWindow(opened); });
}

bool TMainForm::DeleteFromMessageWindow(const TMessageListRow& opened)
{
    if (FBusy) return false;  // one network operation at a time: the user asks again
    // Numbers belong to a session: the row must still stand for the same message.
    const TMessageListRow* row = lstvwMessages->RowOfMessage(opened.Number);
    const bool same =
        row != nullptr && (opened.Uid.isEmpty() ? row->Session == opened.Session : row->Uid == opened.Uid);
    if (!same) {
        ShowMessageBox(
            "This message is no longer in the list, so nothing was deleted. Retrieve the list, then delete "
            "it there.",
            mb::IconWarning | mb::Ok);
        return false;
    }
    if (row->MarkedForDeletion) return true;
    if (!Connected()) {
        ShowMessageBox("Connect to the server to delete this message.", mb::IconInformation | mb::Ok);
        return false;
    }
    AskAndDeleteRows({row});
    row = lstvwMessages->RowOfMessage(opened.Number);
    return row != nullptr && row->MarkedForDeletion;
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
    AskAndDeleteRows(rows);
}

void TMainForm::AskAndDeleteRows(const std::vector<const TMessageListRow*>& rows)
{
    if (rows.empty()) return;
    const std::vector<TChosenRow> chosen = ChosenRowsOf(rows);
    {
        const TKeepAlivePause pause(*this);
        if (chosen.size() == 1) {
            const std::string question =
                Format("Are you sure you want to delete this message?%sFrom: %s%sSubject: %s", "\r\n\r\n",
                       chosen.front().From.c_str(), "\r\n", chosen.front().Subject.c_str());
            if (ShowMessageBox(question, mb::IconQuestion | mb::YesNo) != id::Yes) return;
        } else {
            // One question for all of them, with the senders and subjects in its details.
            std::vector<TMarkedMessage> asked;
            for (const TChosenRow& row : chosen) asked.push_back(MarkOf(row, row.Number));
            const std::string question =
                Format("Delete these %d messages from the server?", static_cast<int>(chosen.size()));
            if (ShowMessageBoxDetails(question, MessageListDetails(asked), mb::IconQuestion | mb::YesNo) != id::Yes)
                return;
        }
    }
    RunNetworkOperation([&] {
        if (chosen.size() == 1) {
            DeleteRowOnServer(chosen.front());
        } else {
            DeleteRowsOnServer(chosen);
        }
    });
}

void TMainForm::DeleteRowsOnServer(const std::vector<TChosenRow>& chosen)
{
    // Numbers belong to one session: each row's is the one its message has in this
    // session, so that DELE never hits another message.
    std::vector<TMarkedMessage> marks;        // with the session's numbers
    std::vector<int> listed;                  // the row of each mark (0: not listed)
    std::unordered_map<int, std::size_t> at;  // session number -> its mark
    const std::vector<TRowNow> rows = RowsInThisSession(chosen, kDeleted, kDelete);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!at.emplace(it->Number, marks.size()).second) continue;
        listed.push_back(it->Listed);
        marks.push_back(MarkOf(chosen[it->Chosen], it->Number));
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
        if (listed[i] != 0) marked.push_back(listed[i]);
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

TMainForm::TChosenRow TMainForm::ChosenRowOf(const TMessageListRow& row)
{
    return {row.Number, row.Session, row.Uid.toStdString(), row.From.toStdString(), row.Subject.toStdString(),
            row.Size};
}

TMainForm::TMarkedMessage TMainForm::MarkOf(const TChosenRow& chosen, int number)
{
    return {number, chosen.From, chosen.Subject, chosen.Uid, chosen.Size};
}

std::vector<TMainForm::TChosenRow> TMainForm::ChosenRowsOf(const std::vector<const TMessageListRow*>& rows)
{
    std::vector<TChosenRow> chosen;
    chosen.reserve(rows.size());
    for (const TMessageListRow* row : rows) chosen.push_back(ChosenRowOf(*row));
    return chosen;
}

std::vector<TMainForm::TRowNow> TMainForm::RowsInThisSession(const std::vector<TChosenRow>& chosen, const char* done,
                                                             const char* verb)
{
    std::vector<TRowNow> rows;
    if (!Connected()) {
        ShowMessageBox(
            Format("The connection to the server has ended, so nothing was %s. Connect, then try again.", done),
            mb::IconWarning | mb::Ok);
        return rows;
    }
    // This session's numbers by UIDL id, made once when a row of another session needs it.
    std::unordered_map<std::string, int> numberOfUid;
    const auto numberInThisSession = [&](const std::string& uid) {
        if (numberOfUid.empty()) {
            if (FSessionUids.empty()) {
                std::vector<TLwUidEntry> entries;
                if (LwPOP3.UniqueIds(entries))
                    for (const TLwUidEntry& e : entries) FSessionUids[e.Number] = e.Uid;
            }
            for (const auto& [number, id] : FSessionUids) numberOfUid.emplace(id, number);
        }
        const auto found = numberOfUid.find(uid);
        return found == numberOfUid.end() ? 0 : found->second;
    };
    std::vector<TMarkedMessage> gone;
    bool withoutIds = false;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const TChosenRow& row = chosen[i];
        int number = row.Number;  // a session's numbers hold until it ends
        if (row.Session != FSession) {
            if (row.Uid.empty()) {
                withoutIds = true;
                continue;
            }
            number = numberInThisSession(row.Uid);
        }
        if (number == 0) {
            gone.push_back(MarkOf(row, row.Number));
            continue;
        }
        const TMessageListRow* listed = lstvwMessages->RowOfMessage(number);
        const bool shown = listed != nullptr && listed->Session == FSession && listed->Uid.toStdString() == row.Uid;
        rows.push_back({i, number, shown ? number : 0});
    }
    if (withoutIds) {
        ShowMessageBox(Format("The list is from an earlier connection and the server gives no unique ids (UIDL), so "
                              "its message numbers may now belong to other messages. Retrieve the list again, then %s.",
                              verb),
                       mb::IconWarning | mb::Ok);
    }
    if (gone.size() == 1) {
        ShowMessageBox(Format("This message is no longer on the server, so nothing was %s:%sFrom: %s%sSubject: %s",
                              done, "\r\n\r\n", gone.front().From.c_str(), "\r\n", gone.front().Subject.c_str()),
                       mb::IconWarning | mb::Ok);
    } else if (!gone.empty()) {
        ShowMessageBoxDetails(Format("%d of the messages chosen are no longer on the server, so they were not %s.",
                                     static_cast<int>(gone.size()), done),
                              MessageListDetails(gone), mb::IconWarning | mb::Ok);
    }
    return rows;
}

void TMainForm::DeleteRowOnServer(const TChosenRow& chosen)
{
    const std::vector<TRowNow> rows = RowsInThisSession({chosen}, kDeleted, kDelete);
    if (rows.empty()) return;
    const TRowNow& row = rows.front();
    std::vector<TMarkedMessage> marks{MarkOf(chosen, row.Number)};
    KeepForRecord(marks);
    try {
        LwPOP3.DeleteMessage(row.Number);  // a refused DELE raises: the row stays
    } catch (...) {
        SettleRecord(marks, false);
        throw;
    }
    FMarked.push_back(marks.front());
    if (FMessageInObject == row.Number) FMessageInObject = 0;
    ShowMarkedRows(row.Listed != 0 ? std::vector<int>{row.Listed} : std::vector<int>{});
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

void TMainForm::actnSaveMsgExecute(TMessageSaveKind kind)
{
    const std::vector<const TMessageListRow*> rows = lstvwMessages->VisibleSelectedRows();
    if (rows.empty()) return;
    if (rows.size() >= 2) {
        ShowMessageBox("Please select just one message to be saved.", mb::IconError | mb::Ok);
        return;
    }
    const std::vector<TChosenRow> chosen = ChosenRowsOf(rows);
    std::string fileName;
    bool original = false;
    {
        const TKeepAlivePause pause(*this);
        if (!AskMessageFileName(rows.front()->Subject, kind, fileName, original)) return;
    }
    RunNetworkOperation([&] {
        const std::vector<TRowNow> now = RowsInThisSession(chosen, "saved", "save");
        if (now.empty()) return;
        const int number = now.front().Number;
        // The message object may hold another message (a header of the listing, or an
        // earlier preview): the selected one is downloaded first.
        if (FMessageInObject != number && !DownloadMessage(number)) {
            ShowMessageBox(Format("Message %d could not be downloaded from the server, so it was not saved.", number),
                           mb::IconError | mb::Ok);
            return;
        }
        WriteMessageFile(LwMessage, fileName, original);
    });
}

}  // namespace lw
