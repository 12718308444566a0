// The mailbox session of the main window: connect, list every message by its
// header block, disconnect, and the progress texts of every transfer.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "app/frmLetterwellMain.h"
#include "app/util/untModalUi.h"
#include "app/util/untUtilities.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessageUtils.h"
#include "net/LwException.h"
#include "rtl/LwSysUtils.h"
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

// A header field that could not be parsed after the whole header block was read.
bool IsHeaderFieldError(const std::exception& e)
{
    return dynamic_cast<const ELwEmailParseError*>(&e) != nullptr || dynamic_cast<const EConvertError*>(&e) != nullptr;
}

}  // namespace

void TMainForm::actnConnectExecute()
{
    TWaitCursor hourglass;
    SetStatus("Connecting...");
    try {
        LwPOP3.Connect();
        QCoreApplication::processEvents();
        SetStatus("Connected");
        ActionListUpdate();
        if (Connected()) actnRetrieveExecute();
    } catch (...) {
        // Disconnect ended the connect or its listing: the status already says so.
        if (!FAbortRequested) SetStatus("Connection failed");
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
    const int count = LwPOP3.MessageCount();
    const std::int64_t size = LwPOP3.MailboxSize();
    DebugNote("Message Count: " + IntToStr(count));
    DebugNote("Mail Box Size (bytes): " + IntToStr(size));
    if (count == 0) {
        SetStatus("No messages found");
        ShowMessageBox("No messages found on server", mb::IconInformation | mb::Ok);
        QuitSession();
        return;
    }
    SetStatusFmt("%d messages found (%lld bytes)", count, static_cast<long long>(size));
    QElapsedTimer pumped;
    for (int n = 1; n <= count; ++n) {
        if (!ListMessage(n)) {
            DebugNote(Format("Could not retrieve message %d, it was probably deleted.", n));
            continue;
        }
        SetStatusFmt("Retrieved message %d of %d", n, count);
        // Between two messages no reply is under way: with the anti-freeze on, the
        // window takes its input here too (a fast server leaves the reads no idle
        // time in which to do so), a few times a second, since each time it paints.
        if (!pumped.isValid() || pumped.elapsed() >= RepaintIntervalMs) {
            TLwAntiFreeze::DoProcess(false, true);
            pumped.start();
        }
    }
    SetStatusFmt("Successfully retreived %d messages", count);
    // Dates and sizes are short texts whose width depends on the locale and the font.
    lstvwMessages->resizeColumnToContents(2);
    lstvwMessages->resizeColumnToContents(3);
}

bool TMainForm::ListMessage(int N)
{
    LwMessage.ResetMessage();
    FMessageInObject = 0;
    try {
        if (!LwPOP3.FetchHeader(N, LwMessage)) return false;
    } catch (const std::exception& e) {
        if (!IsHeaderFieldError(e)) throw;
        // The header block has been read, but a field could not be parsed: the row
        // shows what was filled, the raw From text stands in for the sender, and
        // the listing goes on.
        DebugNote(Format("Message %d has a header that cannot be parsed: %s", N, e.what()));
        AppendMessageRow(N, DecodeHeaderWords(LwMessage.RawHeaders().GetField("From")));
        return true;
    }
    const TLwEMailAddressItem& from = LwMessage.From();
    if (!from.Name().empty()) {
        AppendMessageRow(N, from.Name());
    } else if (!from.Address().empty()) {
        AppendMessageRow(N, from.Address());
    } else {
        // A sender that yields neither name nor address still shows what it says.
        AppendMessageRow(N, DecodeHeaderWords(LwMessage.RawHeaders().GetField("From")));
    }
    return true;
}

void TMainForm::AppendMessageRow(int N, const std::string& from)
{
    auto* row = new QTreeWidgetItem(lstvwMessages);
    row->setText(0, DisplayText(from));
    row->setData(0, Qt::UserRole, N);
    row->setText(1, DisplayText(LwMessage.Subject()));
    row->setText(2, FormatDateSent(LwMessage.Date()));
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // A refused LIST n raises here: the row keeps its caption, subject and date.
    row->setText(3, QString::fromStdString(FormatByteSize(LwPOP3.MessageSize(N))));
}

void TMainForm::ClearMessageList()
{
    FPreviewQueue.clear();
    lstvwMessages->clear();
}

void TMainForm::actnDisconnectExecute()
{
    // While an operation runs, closing the connection ends it; its error is expected.
    EndSession();
}

void TMainForm::LwPOP3Disconnected()
{
    DownloadPhase = 0;
    FMessageInObject = 0;
    FOpenAfterDownload = 0;
    tmrKeepAlive->stop();
    // Every drop comes here. Marks of this session stay on the server unless QUIT
    // confirms them (QuitSession then clears them before the report runs).
    if (!FMarked.empty()) {
        FUnconfirmed.insert(FUnconfirmed.end(), FMarked.begin(), FMarked.end());
        FMarked.clear();
        ScheduleUnconfirmedMarksReport();
    }
    SetStatus("Disconnected");
    ClearMessageList();
    MailMessageFrame1->ClearDisplay();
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
        SetStatusFmt("Message Downloaded (%lld of %lld)", static_cast<long long>(ExpectedMsgSize),
                     static_cast<long long>(ExpectedMsgSize));
    } else {
        DebugNote(Format("WorkEnd - transfered %lld", static_cast<long long>(WorkCount)));
    }
}

void TMainForm::tmrProgressTimer()
{
    DebugNote("The timer has ticked!");
    if (DownloadPhase == 1) {
        SetStatusFmt("Downloading Message (%lld of %lld)", static_cast<long long>(WorkCount),
                     static_cast<long long>(ExpectedMsgSize));
    } else if (DownloadPhase == 2) {
        SetStatusFmt("Downloading Message (%lld of %lld)", static_cast<long long>(FirstPhaseBytes + WorkCount),
                     static_cast<long long>(ExpectedMsgSize));
    } else {
        DebugNote(Format("Work - so far %lld", static_cast<long long>(WorkCount)));
    }
}

}  // namespace lw
