// The mailbox session of the main window: connect, list every message by its
// header block, disconnect, and the progress texts of every transfer.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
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
        LwPOP3.Disconnect();
        return;
    }
    SetStatusFmt("%d messages found (%s)", count, FormatByteSize(size).c_str());
    QElapsedTimer pumped;
    for (int n = 1; n <= count; ++n) {
        if (!ListMessage(n)) {
            DebugNote(Format("Could not retrieve message %d, it was probably deleted.", n));
            continue;
        }
        SetStatusFmt("Retrieved message %d of %d", n, count);
        ShowListingProgress(n, count);
        // Between two messages no reply is under way: with the anti-freeze on, the
        // window takes its input here too (a fast server leaves the reads no idle
        // time in which to do so), a few times a second, since each time it paints.
        if (!pumped.isValid() || pumped.elapsed() >= RepaintIntervalMs) {
            TLwAntiFreeze::DoProcess(false, true);
            pumped.start();
        }
    }
    SetStatusFmt("Successfully retreived %d messages", count);
    // Dates and sizes are short texts whose width depends on the locale and the font;
    // widths the user chose (remembered) are kept.
    if (!FColumnsRestored) {
        lstvwMessages->resizeColumnToContents(TMessageListItem::colSent);
        lstvwMessages->resizeColumnToContents(TMessageListItem::colSize);
    }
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
        AppendMessageRow(N, DecodeHeaderWords(LwMessage.RawHeaders().GetField("From")), "");
        return true;
    }
    const TLwEMailAddressItem& from = LwMessage.From();
    if (!from.Name().empty()) {
        AppendMessageRow(N, from.Name(), from.Address());
    } else if (!from.Address().empty()) {
        AppendMessageRow(N, from.Address(), from.Address());
    } else {
        // A sender that yields neither name nor address still shows what it says.
        AppendMessageRow(N, DecodeHeaderWords(LwMessage.RawHeaders().GetField("From")), "");
    }
    return true;
}

void TMainForm::AppendMessageRow(int N, const std::string& from, const std::string& address)
{
    TMessageListItem* row = lstvwMessages->AddMessage({.Number = N,
                                                       .From = DisplayText(from),
                                                       .SenderAddress = DisplayText(address),
                                                       .Subject = DisplayText(LwMessage.Subject()),
                                                       .Date = LwMessage.Date()});
    // A refused LIST n raises here: the row keeps its caption, subject and date.
    row->SetSize(LwPOP3.MessageSize(N));
}

void TMainForm::ClearMessageList()
{
    FPreviewQueue.clear();
    lstvwMessages->clear();
}

void TMainForm::actnDisconnectExecute()
{
    // While an operation runs, closing the connection ends it; its error is expected.
    if (FBusy) FAbortRequested = true;
    LwPOP3.Disconnect();
}

void TMainForm::LwPOP3Disconnected()
{
    DownloadPhase = 0;
    FMessageInObject = 0;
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
