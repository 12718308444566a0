// The mailbox session of the main window: connect, list every message by its
// header block, disconnect, and the progress texts of every transfer.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "coders/LwMessageCoderMIME.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderDisplay.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"
#include "viewer/frameMailMessage.h"

namespace lw {

namespace {

// The whole window is repainted once per this many work notifications.
constexpr int RepaintEveryWorkEvents = 25;

// Restores the cursor that was in use when it was made, however the handler ends.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

void TMainForm::actnConnectExecute()
{
    // Account settings changed in the preferences during the last session apply now.
    if (FAccountPending) SelectAccount(AppPreferences->LastUsedAccount());
    if (!EnsureSignedIn()) return;
    TWaitCursor hourglass;
    SetStatus("Connecting...");
    try {
        {
            // A server known to drop pipelined commands gets one at a time; one found so now is remembered.
            const std::unique_ptr<TLwHeaderCache> cache = OpenHeaderCache();
            ApplyKnownPipelining(LwPOP3, cache.get());
            LwPOP3.Connect();
            RememberPipelining(LwPOP3, cache.get());
        }
        QCoreApplication::processEvents();
        SetStatus("Connected");
        ActionListUpdate();
        if (Connected()) actnRetrieveExecute();
    } catch (...) {
        // Disconnect ended the connect (perhaps before anything was open to announce
        // its close) or its listing.
        SetStatus(FAbortRequested ? "Disconnected" : "Connection failed");
        throw;
    }
}

void TMainForm::actnRetrieveExecute()
{
    struct TAnnounceEnd {
        TMainForm& Form;
        ~TAnnounceEnd() { emit Form.ListingFinished(); }
    } announceEnd{*this};

    SetStatus("Checking for messages...");
    ClearMessageList();
    MailMessageFrame1->ClearDisplay();
    // One judge for the listing: it learns the provider's id once, from the first block that names it.
    SenderLists().Reload();
    TLwVerdictJudge judge = AccountVerdictJudge();
    std::unique_ptr<TLwHeaderCache> cache = OpenHeaderCache();
    TLwMailboxListing listing(LwPOP3, LwMessage);
    listing.SetCache(cache.get());
    QElapsedTimer pumped;
    int rows = 0;
    listing.OnStart = [this](int count, std::int64_t size) {
        DebugNote("Message Count: " + IntToStr(count));
        DebugNote("Mail Box Size (bytes): " + IntToStr(size));
        if (count > 0) SetStatusFmt("%d messages found (%s)", count, FormatByteSize(size).c_str());
    };
    listing.OnRefused = [this](int number) {
        DebugNote(Format("Could not retrieve message %d, it was probably deleted.", number));
    };
    listing.OnNote = [this](const std::string& text) { DebugNote(text); };
    // The session that ended took its rows with it (LwPOP3Disconnected); all come again.
    listing.OnRestart = [this, &rows] {
        ClearMessageList();
        rows = 0;
    };
    // The debug log shows every status change; without it, the status line only needs
    // the row it will paint (setting it costs more than the row itself at 100,000 rows).
    const bool everyStatus = AppPreferences->Debug();
    listing.OnRow = [this, &pumped, &rows, &judge, everyStatus](const TLwListedMessage& row, TLwMessage& message) {
        AppendMessageRow(row, judge.JudgeRow(row, message));
        ++rows;
        // Between two messages no reply is under way: with the anti-freeze on, the
        // window takes its input here too (a fast server leaves the reads no idle
        // time in which to do so), every TurnIntervalMs, not more often: each time it paints.
        const bool turn = !pumped.isValid() || pumped.elapsed() >= TurnIntervalMs;
        const bool last = row.Index == row.Total;
        if (turn || last) ShowListingProgress(row.Index, row.Total);
        if (turn || everyStatus || last) SetStatusFmt("Retrieved message %d of %d", row.Index, row.Total);
        if (turn) {
            TLwAntiFreeze::DoProcess(false, true);
            pumped.start();
        }
    };
    FMessageInObject = 0;
    const int count = listing.Run();
    if (count == 0) {
        SetStatus("No messages found");
        ShowMessageBox("No messages found on server", mb::IconInformation | mb::Ok);
        QuitSession();
        return;
    }
    // A listing that showed nothing has retrieved nothing.
    if (rows == 0) {
        SetStatusFmt("None of the %d messages could be retrieved", count);
    } else {
        SetStatusFmt("Successfully retreived %d messages", count);
    }
    // The list is complete: while the window is idle, the order by sender and by subject
    // is made ahead of a first click on those headers.
    lstvwMessages->Model().PrepareTextOrder();
    // Dates and sizes are short texts whose width depends on the locale and the font;
    // widths the user chose (remembered) are kept.
    if (!FColumnsRestored) {
        (void)lstvwMessages->RowsShown();  // the rows of the last batch count too
        lstvwMessages->resizeColumnToContents(TMessageListModel::colSent);
        lstvwMessages->resizeColumnToContents(TMessageListModel::colSize);
    }
}

std::unique_ptr<TLwHeaderCache> TMainForm::OpenHeaderCache()
{
    if (!AppPreferences->UseHeaderCache()) return nullptr;
    return std::make_unique<TLwHeaderCache>(
        TLwHeaderCache::FilePathFor(TLwHeaderCache::DefaultFolder(), LwPOP3.Host(), LwPOP3.Port(), LwPOP3.Username()),
        [this](const std::string& text) { DebugNote(text); });
}

void TMainForm::AppendMessageRow(const TLwListedMessage& message, const TLwVerdict& verdict)
{
    if (!message.HasHeaders) {
        AppendMessageRow(message, verdict, NoHeadersSender, "", QString::fromUtf8(NoHeadersSubject), 0);
        return;
    }
    if (!message.HeaderError.empty()) {
        // The header block has been read, but a field could not be parsed: the row
        // shows what was filled, and the raw From text stands in for the sender.
        DebugNote(
            Format("Message %d has a header that cannot be parsed: %s", message.Number, message.HeaderError.c_str()));
        AppendMessageRow(message, verdict, ShownText(DecodeHeaderWords(LwMessage.RawHeaders().GetField("From"))), "",
                         DisplayText(ShownText(LwMessage.Subject())), LwMessage.Date());
        return;
    }
    const TLwEMailAddressItem& from = LwMessage.From();
    // The sender as every window shows it; one that yields neither name nor address
    // still shows what it says.
    std::string sender = SenderText(from);
    if (sender.empty()) sender = ShownText(DecodeHeaderWords(LwMessage.RawHeaders().GetField("From")));
    AppendMessageRow(message, verdict, sender, from.Address(), DisplayText(ShownText(LwMessage.Subject())),
                     LwMessage.Date());
}

void TMainForm::AppendMessageRow(const TLwListedMessage& message, const TLwVerdict& verdict, const std::string& from,
                                 const std::string& address, const QString& subject, TDateTime date)
{
    const bool attachment =
        message.HasHeaders && HeaderBlockShowsAttachment(LwMessage.ContentType(), LwMessage.ContentDisposition());
    TMessageListRow row{.Number = message.Number,
                        .Uid = QString::fromStdString(message.Uid),
                        .From = DisplayText(from),
                        .SenderAddress = DisplayText(address),
                        .Subject = subject,
                        .Date = date,
                        .Size = message.Size,
                        .Session = FSession,
                        .HeaderVerdict = verdict,
                        .HasAttachment = attachment};
    row.Verdict = ListVerdict(row);
    lstvwMessages->AddMessage(row);
    // Rows come in server order: the hint makes each insertion constant time.
    if (!message.Uid.empty()) FSessionUids.insert_or_assign(FSessionUids.end(), message.Number, message.Uid);
}

void TMainForm::ClearMessageList()
{
    FPreviewQueue.clear();
    lstvwMessages->Clear();
}

void TMainForm::actnDisconnectExecute()
{
    // While an operation runs, closing the connection ends it (a connect under way
    // is cancelled); its error is expected.
    EndSession();
}

// Every end of an open connection passes here, whatever ended it: Disconnect, the
// server closing, a reset, a read time-out, a TLS failure. The list and the display
// are dropped; this is the place to tell what the end means for the session's marks.
void TMainForm::LwPOP3Disconnected()
{
    // Message numbers end with the session.
    ++FSession;
    FSessionUids.clear();
    DownloadPhase = 0;
    FMessageInObject = 0;
    FOpenAfterDownload = 0;
    tmrKeepAlive->stop();
    // The marks of this session stay on the server unless QUIT
    // confirms them (QuitSession then clears them before the report runs).
    if (!FMarked.empty()) {
        FUnconfirmed.insert(FUnconfirmed.end(), FMarked.begin(), FMarked.end());
        FMarked.clear();
        ScheduleUnconfirmedMarksReport();
    }
    ShowMarks();
    SetStatus("Disconnected");
    ClearMessageList();
    ClearPreview();
}

void TMainForm::LwPOP3WorkBegin(std::int64_t AWorkCountMax)
{
    WorkCount = 0;
    WorkEvents = 0;
    if (DownloadPhase > 0) {
        DebugNote(Format("WorkBegin - Anticipated %lld MsgSize: %lld", static_cast<long long>(AWorkCountMax),
                         static_cast<long long>(ExpectedMsgSize)));
    } else {
        DebugNote(Format("WorkBegin - Anticipated %lld", static_cast<long long>(AWorkCountMax)));
    }
    tmrProgress->start();
    tmrProgressTimer();
}

void TMainForm::LwPOP3Work(std::int64_t AWorkCount)
{
    WorkCount = AWorkCount;
    ++WorkEvents;
    if (DownloadPhase == 1 || DownloadPhase == 2) ShowDownloadProgress(DownloadedBytes());
    if (WorkEvents % RepaintEveryWorkEvents == 0) {
        DebugNote(Format("Refreshing screen (WorkCount - %u)", static_cast<unsigned>(WorkEvents)));
        RepaintNow(*this, FWindowPainted);
    }
}

void TMainForm::LwPOP3WorkEnd()
{
    tmrProgress->stop();
    if (DownloadPhase > 0) ++DownloadPhase;
    if (DownloadPhase == 2) FirstPhaseBytes = WorkCount;
    if (DownloadPhase == 3) {
        const std::string size = FormatByteSize(ExpectedMsgSize);
        SetStatusFmt("Message Downloaded (%s of %s)", size.c_str(), size.c_str());
        ShowDownloadProgress(ExpectedMsgSize);
    } else {
        DebugNote(Format("WorkEnd - transfered %lld", static_cast<long long>(WorkCount)));
    }
}

std::int64_t TMainForm::DownloadedBytes() const
{
    return DownloadPhase == 2 ? FirstPhaseBytes + WorkCount : WorkCount;
}

void TMainForm::tmrProgressTimer()
{
    DebugNote("The timer has ticked!");
    if (DownloadPhase == 1 || DownloadPhase == 2) {
        const std::int64_t done = DownloadedBytes();
        SetStatusFmt("Downloading Message (%s of %s)", FormatByteSize(done).c_str(),
                     FormatByteSize(ExpectedMsgSize).c_str());
        ShowDownloadProgress(done);
    } else {
        DebugNote(Format("Work - so far %lld", static_cast<long long>(WorkCount)));
    }
}

}  // namespace lw
