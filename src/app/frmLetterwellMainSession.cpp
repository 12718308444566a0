// The end of a mailbox session and what becomes of the messages marked for
// deletion: the server removes them only when it confirms QUIT (RFC 1939), so
// Disconnect and closing the window read QUIT's reply (with a bounded wait) and
// say how many messages went; a session that ends any other way (a refused
// QUIT, a drop, an aborted operation) keeps them on the server, and the user is
// told so. An idle session is kept alive with NOOP, so that the server does not
// end it (and drop its marks) on its own. Until then the marked rows stay in the
// list, struck through, and RSET (Undo Deletes) takes every mark back; closing
// the window with marks asks whether the server removes them.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <ctime>

#include "app/frmLetterwellMain.h"
#include "app/frmRecentlyDeleted.h"
#include "net/LwDeletedRecord.h"
#include "net/LwDeletionRecorder.h"
#include "net/LwHeaderCache.h"
#include "app/untMessageList.h"
#include "ui/untGuarded.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "rtl/LwException.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// How often a report that must wait for an idle window looks again.
constexpr int ReportRetryMs = 100;

// Why QUIT did not confirm the removal, in the user's words.
std::string QuitFailureReason(const std::exception& e)
{
    if (dynamic_cast<const ELwProtocolReplyError*>(&e) != nullptr)
        return "The server refused to end the session: " + Trim(e.what());
    if (dynamic_cast<const ELwReadTimeout*>(&e) != nullptr) return "The server did not answer QUIT in time.";
    return "The connection broke before the server confirmed the end of the session.";
}

// QUIT reached the server, but its answer did not come back: the server may well have removed the marks.
std::string MaybeRemovedText(std::size_t count)
{
    if (count == 1) {
        return "The server did not confirm the end of the session; the message marked for deletion may have been "
               "removed - the next listing will show.";
    }
    return Format(
        "The server did not confirm the end of the session; the %d marked messages may have been removed - the "
        "next listing will show.",
        static_cast<int>(count));
}

}  // namespace

std::unique_ptr<TLwDeletedRecord> TMainForm::OpenDeletedRecord()
{
    return std::make_unique<TLwDeletedRecord>(
        TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), LwPOP3.Host(), LwPOP3.Port(),
                                      LwPOP3.Username()),
        AppPreferences->DeletedRecordSettings().KeepDays, [this](const std::string& text) { DebugNote(text); });
}

void TMainForm::KeepForRecord(std::vector<TMarkedMessage>& marks)
{
    std::vector<TLwDeletionCandidate> candidates;
    for (const TMarkedMessage& mark : marks) candidates.push_back({mark.Number, mark.Uid, mark.Size});
    const TLwRecordSettings settings = AppPreferences->DeletedRecordSettings();
    const std::unique_ptr<TLwDeletedRecord> record = OpenDeletedRecord();
    const std::unique_ptr<TLwHeaderCache> cache = OpenHeaderCache();
    const std::vector<std::int64_t> ids = KeepBeforeDeleting(
        LwPOP3, *record, candidates, cache.get(), settings.Copies, [this](std::size_t done, std::size_t total) {
            SetStatusFmt("Keeping a copy of the message before deleting it (%d of %d)", static_cast<int>(done),
                         static_cast<int>(total));
        });
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i].RecordId = ids[i];
}

void TMainForm::SettleRecord(const std::vector<TMarkedMessage>& marks, bool removed)
{
    std::vector<std::int64_t> ids;
    for (const TMarkedMessage& mark : marks)
        if (mark.RecordId != 0) ids.push_back(mark.RecordId);
    if (ids.empty()) return;
    const std::unique_ptr<TLwDeletedRecord> record = OpenDeletedRecord();
    if (removed) {
        (void)record->Confirm(ids, std::time(nullptr));
    } else {
        record->Discard(ids);
    }
}

void TMainForm::actnRecentlyDeletedExecute()
{
    // Owned by the main window; it frees itself when closed.
    auto* window =
        new TRecentlyDeletedForm(this,
                                 TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), LwPOP3.Host(),
                                                               LwPOP3.Port(), LwPOP3.Username()),
                                 AppPreferences->DeletedRecordSettings().KeepDays);
    window->setWindowTitle(window->windowTitle() + " - " +
                           QString::fromStdString(LwPOP3.Username() + "@" + LwPOP3.Host()));
    window->show();
}

std::string TMainForm::MessageListDetails(const std::vector<TMarkedMessage>& messages)
{
    std::string details;
    for (const TMarkedMessage& m : messages) details += "From: " + m.From + "    Subject: " + m.Subject + "\n";
    return details;
}

std::string TMainForm::UnconfirmedMarksText(std::size_t count)
{
    if (count == 1) {
        return "The message marked for deletion is still on the server: the session ended before the server "
               "confirmed its removal.";
    }
    return Format(
        "The %d messages marked for deletion are still on the server: the session ended before the "
        "server confirmed their removal.",
        static_cast<int>(count));
}

std::string TMainForm::MarksText(std::size_t count)
{
    const std::string messages =
        count == 1 ? "1 message" : FormatWholeNumber(static_cast<std::int64_t>(count)) + " messages";
    return messages + " marked for deletion \u2014 removed when you disconnect";
}

void TMainForm::ShowMarks()
{
    if (FMarked.empty()) {
        stsbrMarks->hide();
        stsbrMarks->clear();
    } else {
        stsbrMarks->setText(QString::fromStdString(MarksText(FMarked.size())).toHtmlEscaped() +
                            QString::fromUtf8(" \u00b7 <a href=\"undo\">Undo Deletes</a>"));
        stsbrMarks->show();
    }
    ActionListUpdate();
}

void TMainForm::UndoDeletes()
{
    if (FMarked.empty() || !Connected()) return;
    LwPOP3.Reset();  // a refusal raises: the marks stand, and the box says why
    const std::size_t count = FMarked.size();
    SettleRecord(FMarked, false);
    FMarked.clear();
    lstvwMessages->ClearMarks();
    ShowMarks();
    if (count == 1) {
        SetStatus("Delete undone: the message stays on the server");
    } else {
        SetStatus("Deletes undone: the " + FormatWholeNumber(static_cast<std::int64_t>(count)) +
                  " messages stay on the server");
    }
}

bool TMainForm::SettleMarksBeforeClose()
{
    // While an operation runs, closing drops the connection without QUIT: nothing is removed.
    if (FBusy || !Connected() || FMarked.empty()) return true;
    const std::string question = FMarked.size() == 1
                                     ? std::string("Remove the marked message from the server now?")
                                     : "Remove the " + FormatWholeNumber(static_cast<std::int64_t>(FMarked.size())) +
                                           " marked messages from the server now?";
    int answer = id::Cancel;
    {
        const TKeepAlivePause pause(*this);
        answer = ShowMessageBoxLabelled(question, MessageListDetails(FMarked), mb::IconQuestion | mb::YesNoCancel,
                                        {"Remove", "Keep on server", "Cancel"});
    }
    if (answer == id::Cancel) return false;
    if (answer != id::No) return true;  // Remove: QUIT removes them
    RunNetworkOperation([this] {
        try {
            LwPOP3.Reset();
            SettleRecord(FMarked, false);
            FMarked.clear();
        } catch (const std::exception& e) {
            // Ended without QUIT, the session removes nothing either.
            DebugNote(std::string("RSET before closing failed: ") + e.what());
            SettleRecord(FMarked, false);
            FMarked.clear();
            if (Connected()) LwPOP3.DropConnection();
        }
    });
    return true;
}

void TMainForm::EndSession()
{
    if (FBusy) {
        // A reply is under way: QUIT would be read as part of it, or be answered after
        // the close with the marks removed unseen. The connection is closed without QUIT,
        // so the server keeps every mark, and the marks are reported.
        FAbortRequested = true;
        if (LwPOP3.Connecting()) {
            LwPOP3.Disconnect();  // cancels the connect under way (nothing is open to QUIT)
        } else {
            LwPOP3.DropConnection();
        }
        return;
    }
    if (!Connected()) return;
    RunNetworkOperation([this] { QuitSession(); });
}

void TMainForm::QuitSession()
{
    const int marked = static_cast<int>(FMarked.size());
    const std::vector<TMarkedMessage> quitting = FMarked;  // the close moves FMarked to FUnconfirmed
    try {
        // A server removes the marked messages before it answers: the more, the longer.
        LwPOP3.Quit(TLwPOP3::QuitReplyTimeout(FMarked.size()));  // closes in every case
    } catch (const std::exception& e) {
        DebugNote(std::string("QUIT not confirmed: ") + e.what());
        const bool refused = dynamic_cast<const ELwProtocolReplyError*>(&e) != nullptr;
        if (FUnconfirmed.empty()) return;
        if (refused || !LwPOP3.QuitWritten()) {
            ReportUnconfirmedMarks(QuitFailureReason(e));
        } else {
            ReportUnconfirmedMarks(QuitFailureReason(e), MaybeRemovedText(FUnconfirmed.size()));
        }
        return;
    }
    // Confirmed: every mark of the session is gone from the server.
    FUnconfirmed.clear();
    SettleRecord(quitting, true);
    if (marked == 1) {
        SetStatus("Disconnected; the server removed 1 message");
    } else if (marked > 1) {
        SetStatusFmt("Disconnected; the server removed %d messages", marked);
    }
}

void TMainForm::ScheduleUnconfirmedMarksReport()
{
    if (FUnconfirmedReportScheduled) return;
    FUnconfirmedReportScheduled = true;
    QTimer::singleShot(0, this, guarded([this] {
                           FUnconfirmedReportScheduled = false;
                           ReportUnconfirmedMarksWhenIdle();
                       }));
}

void TMainForm::ReportUnconfirmedMarksWhenIdle()
{
    if (FUnconfirmed.empty()) return;  // reported already (QUIT's failure, the reconnection box)
    if (FBusy || FReconnecting || QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(ReportRetryMs, this, guarded([this] { ReportUnconfirmedMarksWhenIdle(); }));
        return;
    }
    ReportUnconfirmedMarks("");
}

void TMainForm::ReportUnconfirmedMarks(const std::string& reason, const std::string& head)
{
    const std::vector<TMarkedMessage> marks = std::move(FUnconfirmed);
    FUnconfirmed.clear();
    if (marks.empty()) return;
    // Not confirmed by QUIT: the record does not count them as deleted.
    SettleRecord(marks, false);
    std::string text = head.empty() ? UnconfirmedMarksText(marks.size()) : head;
    if (!reason.empty()) text += "\r\n\r\n" + reason;
    DebugNote(text);
    ShowMessageBoxDetails(text, MessageListDetails(marks), mb::IconWarning | mb::Ok);
}

TMainForm::TKeepAlivePause::TKeepAlivePause(TMainForm& form) : FForm(form)
{
    ++FForm.FKeepAlivePauses;
    FForm.tmrKeepAlive->stop();
}

TMainForm::TKeepAlivePause::~TKeepAlivePause()
{
    --FForm.FKeepAlivePauses;
    FForm.RestartKeepAlive();
}

void TMainForm::RestartKeepAlive()
{
    if (AppPreferences->KeepAliveSeconds() <= 0 || !Connected() || FKeepAlivePauses > 0) {
        tmrKeepAlive->stop();
        return;
    }
    tmrKeepAlive->start();  // idle from now on
}

void TMainForm::tmrKeepAliveTimer()
{
    if (FBusy || !Connected() || FKeepAlivePauses > 0) return;
    DebugNote("Keeping the session alive (NOOP)");
    // A failing NOOP is a drop like any other: the error handler reconnects and the
    // marks of the lost session are reported.
    RunNetworkOperation([this] { LwPOP3.Noop(); });
}

}  // namespace lw
