// The writing side of TLwMessage: the header block rebuilt from the fields,
// and saving the message through a TLwMessageClient over a stream transport.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "coders/LwMessageCoder.h"
#include "coders/LwMessageCoderMIME.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessage.h"
#include "message/LwMessageClient.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "net/LwIOHandlerStream.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr int kSaveWriteThreshold = 32768;

// The current local time as a date-time value (days since 30 December 1899).
[[nodiscard]] TDateTime Now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    constexpr double kUnixEpochDays = 25569.0;
    return kUnixEpochDays + (static_cast<double>(now) + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

// Transfer encodings a multipart entity may carry (RFC 2045, 6.4).
[[nodiscard]] bool IsIdentityTransfer(const std::string& transfer)
{
    const std::string value = Trim(transfer);
    return value.empty() || SameText(value, "7bit") || SameText(value, "8bit") || SameText(value, "binary");
}

}  // namespace

const TLwMessagePart* TLwMessage::SinglePart() const
{
    if (FEncoding != TLwMessageEncoding::meMIME || FParts.Count() != 1) return nullptr;
    if (StartsText("multipart/", Trim(FContentType)) || IsMultipartContainer(FParts[0])) return nullptr;
    for (const auto& line : FBody)
        if (!Trim(line).empty()) return nullptr;
    return &FParts[0];
}

std::string SinglePartContentType(const TLwMessagePart& part, const std::string& messageType)
{
    if (!part.ContentType().empty()) return part.ContentType();
    if (!messageType.empty()) return messageType;
    return dynamic_cast<const TLwText*>(&part) != nullptr ? "text/plain" : "application/octet-stream";
}

// An attachment that is the whole message keeps its file name in its disposition
// (a UU block, for one, comes with a name but no disposition of its own).
static std::string SinglePartDisposition(const TLwAttachment& attachment)
{
    std::string disposition = attachment.ContentDisposition();
    const std::string name = FileNamePart(attachment.Filename());
    if (name.empty() || !HeaderParameter(disposition, "filename").empty()) return disposition;
    if (Trim(disposition).empty()) disposition = "attachment";
    return disposition + "; filename=\"" + name + "\"";
}

std::string SinglePartTransfer(const TLwMessagePart& part)
{
    if (dynamic_cast<const TLwText*>(&part) == nullptr) return "base64";  // attachments are written in base64
    return part.ContentTransfer().empty() ? "quoted-printable" : part.ContentTransfer();
}

void TLwMessage::ChooseHeaderCharset(TTransfer& transfer, char& letter, std::string& charset)
{
    if (OnInitializeISO) OnInitializeISO(transfer, letter, charset);
}

std::unique_ptr<TLwHeaderList> TLwMessage::BuildHeaderList()
{
    FParts.RecountParts();
    if (FEncoding == TLwMessageEncoding::meUU && (FParts.NumRelatedParts() > 0 || FParts.NumTextParts() > 0))
        throw ELwMessageException("Invalid Encoding. UU only allows Body and Attachments");
    const TLwMessagePart* single = SinglePart();
    if (FEncoding == TLwMessageEncoding::meMIME) {
        if (single == nullptr) FParts.EncoderInfo().PrepareMessageHeaders(*this);
        // Once: a type that names its charset already keeps it as it is.
        if (!FCharSet.empty() && CharSetFromContentType(FContentType).empty()) {
            std::string parameter = "charset=\"" + FCharSet + "\"";
            FContentType = FContentType.empty() ? parameter : FContentType + ";\r\n\t" + parameter;
        }
    }

    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charset;
    DefaultHeaderCharset(transfer, letter, charset);
    ChooseHeaderCharset(transfer, letter, charset);
    auto words = [&](const std::string& value) { return EncodeHeaderWords(value, "", letter, transfer, charset); };
    auto address = [&](const TLwEMailAddressItem& item) { return EncodeAddress(item, letter, transfer, charset); };
    auto addresses = [&](const TLwEMailAddressList& list) {
        return EncodeAddressList(list, letter, transfer, charset);
    };

    auto list = std::make_unique<TLwHeaderList>();
    list->Assign(FRawHeaders);
    list->SetField("From", address(FFrom));
    list->SetField("Subject", words(FSubject));
    list->SetField("To", addresses(FRecipients));
    list->SetField("Cc", addresses(FCCList));
    // Entries holding a blank, comma, quote or control character go in double quotes.
    list->SetField("Newsgroups", FNewsGroups.CommaText());
    if (FEncoding == TLwMessageEncoding::meMIME && single != nullptr) {
        // The part is the message's content: its type and transfer are the message's.
        list->SetField("Content-Type", SinglePartContentType(*single, FContentType));
        list->SetField("MIME-Version", "1.0");
        list->SetField("Content-Transfer-Encoding", SinglePartTransfer(*single));
        if (const auto* attachment = dynamic_cast<const TLwAttachment*>(single))
            list->SetField("Content-Disposition", SinglePartDisposition(*attachment));
    } else if (FEncoding == TLwMessageEncoding::meMIME) {
        list->SetField("Content-Type", FContentType);
        if (FParts.Count() > 0) list->SetField("MIME-Version", "1.0");
        // A multipart body is never encoded as a whole: only 7bit, 8bit or binary stand.
        const bool multipart = FParts.Count() > 0;
        list->SetField("Content-Transfer-Encoding",
                       multipart && !IsIdentityTransfer(FContentTransferEncoding) ? "" : FContentTransferEncoding);
    }
    list->SetField("Sender", FSender.Text());
    list->SetField("Reply-To", addresses(FReplyTo));
    list->SetField("Organization", words(FOrganization));
    list->SetField("Disposition-Notification-To", address(FReceiptRecipient));
    list->SetField("References", FReferences);
    // A received date stays as it was written (with its zone) while the model has
    // not changed it; a received message without a usable date gets none.
    const std::string receivedDate = FRawHeaders.GetField("Date");
    const bool dateAsReceived = !receivedDate.empty() && InternetDateToLocal(receivedDate) == FDate;
    const bool readWithoutDate = UseNowForDate() && !FRawHeaders.Empty();
    if (!dateAsReceived && !readWithoutDate)
        list->SetField("Date", FormatInternetDate(UseNowForDate() ? Now() : FDate));
    if (FPriority != TLwMessagePriority::mpNormal)
        list->SetField("X-Priority", std::to_string(static_cast<std::int64_t>(FPriority) + 1));
    list->AddStrings(FExtraHeaders);
    return list;
}

void TLwMessage::SaveMessageFile(const std::string& fileName, bool headersOnly)
{
    // Remove what is there (a file, or a link that must not be written through),
    // then create the file anew.
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) {
        throw EStreamError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    }
    TFileStream file(fileName, TFileMode::fmCreateNew);
    SaveMessageStream(file, headersOnly);
}

void TLwMessage::SaveMessageStream(TStream& stream, bool headersOnly)
{
    TLwIOHandlerStream transport;
    transport.FreeStreams = false;  // the stream belongs to the caller
    transport.SetOutputStream(&stream);
    TLwMessageClient client;
    client.SetIOHandler(&transport);
    client.OpenWriteBuffer(kSaveWriteThreshold);
    client.Connect();
    try {
        client.WriteMessage(*this, headersOnly);
        if (!headersOnly) client.WriteLine(".");
    } catch (...) {
        // The bytes written so far still reach the stream; the first error goes on.
        try {
            client.CloseWriteBuffer();
            client.Disconnect();
        } catch (...) {
        }
        throw;
    }
    client.CloseWriteBuffer();
    client.Disconnect();
}

}  // namespace lw
