/*
 * Turns a message's raw header lines into typed fields and manages its decoded parts, the files
 * behind its attachments and the boundaries open while it is read. ApplyHeaders reads the raw
 * block, settles the charset first because later text fields depend on it, and pushes the
 * outermost boundary. The parts collection owns its parts and gives each a pointer back to itself,
 * through which an attachment finds the encoder chosen for the message. Nesting is not stored:
 * PartParents works it out from boundary strings and part order. Clearing a message drops the
 * paths of its attachment files but not the files, so any deletion has to come first.
 */
#include "message/LwMessage.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <stdexcept>

#include "coders/LwMessageCoder.h"
#include "coders/LwMessageCoderMIME.h"
#include "message/LwCoderHeader.h"
#include "message/LwMessageUtils.h"
#include "rtl/LwException.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace lw {

// --- parts ---

void TLwMessagePart::AssignPart(const TLwMessagePart& source)
{
    SetContentTransfer(source.ContentTransfer());
    SetContentType(source.ContentType());
    FExtraHeaders.Assign(source.FExtraHeaders);
}

void TLwText::Assign(const TLwText& source)
{
    AssignPart(source);
    FBody.Assign(source.FBody);
}

TLwAttachment::TLwAttachment(const std::string& storedPath) : FStoredPath(storedPath)
{
    // When there is no slash, rfind gives npos and adding 1 wraps to 0, so the whole path becomes
    // the name: "/tmp/a.txt" and "a.txt" both give "a.txt".
    FFilename = storedPath.substr(storedPath.rfind('/') + 1);
}

// Leaving FStoredPath alone lets CopyFrom give the copy its own file first and then call this to
// replace the name taken from the temporary path with the real one.
void TLwAttachment::Assign(const TLwAttachment& source)
{
    AssignPart(source);
    SetContentDisposition(source.ContentDisposition());
    FFilename = source.FFilename;
}

void TLwAttachment::CopyStoredFileTo(const std::string& destination) const
{
    // Turns true only once the exclusive create has succeeded. If the open fails because the
    // destination already exists, the handler must not unlink the user's file.
    bool created = false;
    try {
        // The source is opened first, so an unreadable stored file fails before any destination
        // has been created.
        TFileStream source(FStoredPath, TFileMode::fmOpenRead);
        // O_EXCL: an existing destination is never replaced. New copies get the
        // user's usual permissions (0666 less the umask).
        TFileStream target(destination, TFileMode::fmCreateNew, 0666);
        created = true;
        target.CopyFrom(source, 0);
    } catch (const EStreamError&) {
        if (created) ::unlink(destination.c_str());
        throw ELwException("Error saving attachment.");
    }
}

void TLwAttachment::WriteEncodedTo(TStream& destination) const
{
    // A part that belongs to no collection has no chosen encoder, so it falls back to MIME.
    const TLwMessageEncoderInfo& info = Collection() != nullptr ? Collection()->EncoderInfo() : FindEncoder("MIME");
    std::unique_ptr<TLwMessageEncoder> encoder = info.CreateEncoder();
    encoder->Filename = FFilename;
    encoder->Encode(FStoredPath, destination);
}

TLwMessagePart& TLwMessageParts::Item(int index) const
{
    if (index < 0 || index >= Count()) throw std::out_of_range("part index out of range");
    return *FItems[static_cast<std::size_t>(index)];
}

template <class T>
T& TLwMessageParts::Append(std::unique_ptr<T> part)
{
    part->FCollection = this;
    // The reference is taken before the move, which leaves part null. It stays valid when the
    // vector grows, because only the owning pointers move and the part itself stays where it is.
    T& result = *part;
    FItems.push_back(std::move(part));
    return result;
}

TLwText& TLwMessageParts::AddText()
{
    return Append(std::make_unique<TLwText>());
}

TLwAttachment& TLwMessageParts::AddAttachment(const std::string& storedPath)
{
    return Append(std::make_unique<TLwAttachment>(storedPath));
}

template <class T>
T& TLwMessageParts::Insert(int index)
{
    // An index equal to Count() is allowed and appends.
    if (index < 0 || index > Count()) throw std::out_of_range("part index out of range");
    auto part = std::make_unique<T>();
    part->FCollection = this;
    T& result = *part;
    FItems.insert(FItems.begin() + index, std::move(part));
    return result;
}

TLwText& TLwMessageParts::InsertText(int index)
{
    return Insert<TLwText>(index);
}

TLwAttachment& TLwMessageParts::InsertAttachment(int index)
{
    return Insert<TLwAttachment>(index);
}

TLwMessageParts::TSetAside TLwMessageParts::TakeExtracted()
{
    // Erasing keeps the vector's room: putting back needs no new room and cannot fail.
    TSetAside aside;
    // The first pass only notes places and allocates every slot, with null pointers. If memory
    // runs out here, no part has yet left the collection.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Extracted) aside.emplace_back(static_cast<int>(i), nullptr);
    // Removal runs from the back so that the recorded indexes of earlier parts stay right. With A,
    // X, B, Y and X and Y extracted, places 1 and 3 are noted, then 3 is erased before 1, leaving
    // A, B.
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) {
        const auto at = FItems.begin() + it->first;
        it->second = std::move(*at);
        FItems.erase(at);
    }
    return aside;
}

void TLwMessageParts::PutBackExtracted(TSetAside parts) noexcept
{
    // The places are the original ones in ascending order, so inserting front to back rebuilds the
    // order: A, B becomes A, X, B and then A, X, B, Y. This holds only if the collection was not
    // changed in between.
    for (auto& [index, part] : parts) FItems.insert(FItems.begin() + index, std::move(part));
    // A recount made while the parts were set aside did not include them.
    RecountParts();
}

void TLwMessageParts::RecountParts()
{
    FNumAttachments = 0;
    FNumTextParts = 0;
    FNumRelatedParts = 0;
    for (const auto& item : FItems) {
        if (dynamic_cast<const TLwText*>(item.get()) != nullptr) {
            ++FNumTextParts;
        } else if (dynamic_cast<const TLwAttachment*>(item.get()) != nullptr) {
            ++FNumAttachments;
            // A related attachment counts in both totals: one text and two attachments, one of
            // them with a Content-ID, give 1 text part, 2 attachments and 1 related part.
            if (!item->ExtraHeaders().GetField("Content-ID").empty()) ++FNumRelatedParts;
        }
    }
}

void TLwMessageParts::SetEncodingName(const std::string& name)
{
    // The lookup comes first because it raises for an unknown name; the old name and entry then
    // stay in place together.
    FEncoderInfo = &FindEncoder(name);
    FEncodingName = name;
}

const TLwMessageEncoderInfo& TLwMessageParts::EncoderInfo() const
{
    // The default name is set without a lookup, so the entry is found on first use and kept.
    if (FEncoderInfo == nullptr) FEncoderInfo = &FindEncoder(FEncodingName);
    return *FEncoderInfo;
}

bool IsMultipartContainer(const TLwMessagePart& part)
{
    return dynamic_cast<const TLwText*>(&part) != nullptr && StartsText("multipart/", Trim(part.ContentType())) &&
           !TLwMIMEBoundary::BoundaryFromContentType(part.ContentType()).empty();
}

std::vector<int> PartParents(const TLwMessageParts& parts)
{
    std::vector<int> parents(static_cast<std::size_t>(parts.Count()), -1);
    for (int i = 0; i < parts.Count(); ++i) {
        if (parts[i].Boundary.empty()) continue;
        // Searching backwards from i - 1 picks the nearest container when a boundary string is
        // used twice, and a parent always has a lower index than its child. If part 0 is a
        // container for "A" read under "M", part 1 was read under "A" and part 2 under "M", the
        // result is -1, 0, -1, since no part declares "M".
        for (int j = i - 1; j >= 0; --j) {
            if (IsMultipartContainer(parts[j]) &&
                TLwMIMEBoundary::BoundaryFromContentType(parts[j].ContentType()) == parts[i].Boundary) {
                parents[static_cast<std::size_t>(i)] = j;
                break;
            }
        }
    }
    return parents;
}

// --- boundaries ---

void TLwMIMEBoundary::PushBoundary(const std::string& b)
{
    // A push can therefore leave the stack unchanged, so a caller cannot assume that each push
    // needs a pop.
    if (!FItems.empty() && FItems.back() == b) return;
    if (!b.empty()) FItems.push_back(b);
}

void TLwMIMEBoundary::PopBoundary()
{
    if (!FItems.empty()) FItems.pop_back();
}

std::string TLwMIMEBoundary::BoundaryFromContentType(std::string_view value)
{
    return HeaderParameter(value, "boundary");
}

// --- header value helpers ---

std::string CharSetFromContentType(std::string_view contentType)
{
    return UpperCase(Trim(HeaderParameter(contentType, "charset")));
}

TLwMessagePriority PriorityFromText(std::string_view value)
{
    const std::string lower = LowerCase(value);
    if (lower.find("urgent") != std::string::npos) return TLwMessagePriority::mpHigh;
    if (lower.find("non-priority") != std::string::npos) return TLwMessagePriority::mpLow;
    const std::string trimmed = Trim(value);
    // Only the text before the first space is read as a number: "1 (Highest)" gives "1", hence
    // ordinal 0, mpHighest.
    const std::string firstWord = Trim(std::string_view(trimmed).substr(0, trimmed.find(' ')));
    // The ordinal is the number minus 1; a number whose ordinal an int cannot
    // hold ("-2147483648") counts as no number.
    std::int32_t number = 3;
    // An empty or non-numeric value ends as 3, hence mpNormal. The number is set again here so
    // that the result does not depend on what a failed conversion left in it.
    if (!TryStrToInt(firstWord, number) || number == std::numeric_limits<std::int32_t>::min()) number = 3;
    return static_cast<TLwMessagePriority>(number - 1);
}

void SplitNewsGroups(std::string_view value, TStringList& groups)
{
    groups.Clear();
    std::size_t start = 0;
    int quotes = 0;
    // The loop takes one step past the last character so that the final piece is stored too; atEnd
    // is tested first, so value[i] is not read there.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        const bool atEnd = i == value.size();
        if (!atEnd && value[i] == '"') ++quotes;
        // One quote seen in the current piece means it is still open, and its commas do not split.
        // The value a,"b,c",d gives a, then "b,c" with its quotes kept, then d.
        if (atEnd || (value[i] == ',' && quotes != 1)) {
            std::string piece = Trim(value.substr(start, i - start));
            if (!piece.empty()) groups.Add(std::move(piece));
            start = i + 1;
            quotes = 0;
        }
    }
}

// --- message ---

namespace {

void DecodeDisplayName(TLwEMailAddressItem& item)
{
    if (!item.Name().empty()) item.SetName(DecodeHeaderWords(item.Name()));
}

}  // namespace

TLwMessage::TLwMessage()
{
    // Virtual dispatch does not reach a descendant during construction; the qualified call makes
    // that plain.
    TLwMessage::ResetMessage();
}

TLwMessage::~TLwMessage() = default;

void TLwMessage::ResetMessage()
{
    ClearHeaderFields();
    ClearBodyAndParts();
}

void TLwMessage::ClearHeaderFields()
{
    FCCList.Clear();
    FBccList.Clear();
    FDate = 0;
    FFrom.SetText("");
    FNewsGroups.Clear();
    FOrganization.clear();
    FReferences.clear();
    FReplyTo.Clear();
    FSubject.clear();
    FRecipients.Clear();
    FPriority = TLwMessagePriority::mpNormal;
    FReceiptRecipient.SetText("");
    FContentType.clear();
    FCharSet.clear();
    FContentTransferEncoding.clear();
    FContentDisposition.clear();
    FSender.SetText("");
    FRawHeaders.Clear();
    FExtraHeaders.Clear();
    // The stack goes with the header fields because ApplyHeaders starts it from Content-Type.
    FBoundaryStack.Clear();
    SetUseNowForDate(true);
}

void TLwMessage::ClearBodyAndParts()
{
    // This frees the part objects and with them the only record here of their file paths. Call
    // DeleteAttachmentFiles beforehand if nobody else will delete the files.
    FParts.Clear();
    FBody.Clear();
    FOriginal.Discard();
}

namespace {

// A new temporary file holding the bytes of the file at path.
std::string CopyToTempFile(const std::string& path)
{
    std::string copy;
    try {
        // If creating the file fails, copy is still empty and the handler has nothing to unlink.
        copy = CreateTempFile(TempFolder(), "Lw");
        TFileStream source(path, TFileMode::fmOpenRead);
        TFileStream target(copy, TFileMode::fmOpenWrite);
        target.CopyFrom(source, 0);
    } catch (const EStreamError&) {
        if (!copy.empty()) ::unlink(copy.c_str());
        throw ELwException("Error copying attachment.");
    }
    return copy;
}

}  // namespace

void TLwMessage::CopyFrom(const TLwMessage& source)
{
    // Without this test, the reset below would empty the source before it was read.
    if (&source == this) return;
    ResetMessage();
    FRawHeaders.Assign(source.FRawHeaders);
    FExtraHeaders.Assign(source.FExtraHeaders);
    FBody.Assign(source.FBody);
    FNewsGroups.Assign(source.FNewsGroups);
    FBccList.Assign(source.FBccList);
    FCCList.Assign(source.FCCList);
    FRecipients.Assign(source.FRecipients);
    FReplyTo.Assign(source.FReplyTo);
    FFrom.Assign(source.FFrom);
    FSender.Assign(source.FSender);
    FReceiptRecipient.Assign(source.FReceiptRecipient);
    FCharSet = source.FCharSet;
    FContentType = source.FContentType;
    FContentTransferEncoding = source.FContentTransferEncoding;
    FContentDisposition = source.FContentDisposition;
    FOrganization = source.FOrganization;
    FReferences = source.FReferences;
    FSubject = source.FSubject;
    FMessageId = source.FMessageId;
    FDate = source.FDate;
    FPriority = source.FPriority;
    // Set directly, since SetEncoding would also choose an encoder; the encoder name is copied on
    // its own below and may differ from the one this value implies.
    FEncoding = source.FEncoding;
    NoEncode = source.NoEncode;
    NoDecode = source.NoDecode;
    FBoundaryStack = source.FBoundaryStack;
    FParts.SetEncodingName(source.FParts.EncodingName());
    try {
        for (int i = 0; i < source.FParts.Count(); ++i) {
            const TLwMessagePart& part = source.FParts[i];
            TLwMessagePart* added = nullptr;
            if (const auto* text = dynamic_cast<const TLwText*>(&part)) {
                TLwText& copy = FParts.AddText();
                copy.Assign(*text);
                added = &copy;
            } else if (const auto* attachment = dynamic_cast<const TLwAttachment*>(&part)) {
                TLwAttachment& copy = FParts.AddAttachment(CopyToTempFile(attachment->StoredPath()));
                copy.Assign(*attachment);
                added = &copy;
            }
            if (added == nullptr) continue;
            // Replaces the few fields that Assign set with the full header list, so the remaining
            // part headers are carried over as well.
            added->PartHeaders().Assign(part.PartHeaders());
            added->IsEncoded = part.IsEncoded;
            added->Boundary = part.Boundary;
            added->Extracted = part.Extracted;
        }
    } catch (...) {
        // The files must go before the reset, which drops their paths. The reset at the start
        // emptied the parts, so only files copied by this call are deleted, never those of the
        // source.
        DeleteAttachmentFiles();
        ResetMessage();
        throw;
    }
    FParts.RecountParts();
    // A copy whose original is lost still shows; only its source cannot be viewed.
    try {
        FOriginal.CopyFrom(source.FOriginal);
    } catch (const EStreamError&) {
        DebugNote("The message as received could not be copied");
    }
}

// Failures of unlink are ignored, and the parts keep their paths, which afterwards name files that
// are gone.
void TLwMessage::DeleteAttachmentFiles() const noexcept
{
    for (int i = 0; i < FParts.Count(); ++i)
        if (const auto* attachment = dynamic_cast<const TLwAttachment*>(&FParts[i]))
            if (!attachment->StoredPath().empty()) ::unlink(attachment->StoredPath().c_str());
}

void TLwMessage::SetEncoding(TLwMessageEncoding value)
{
    // This may raise, so it runs before FEncoding changes.
    SetAttachmentEncoding(value == TLwMessageEncoding::meUU ? "UUE" : "MIME");
    FEncoding = value;
}

void TLwMessage::DebugNote(const std::string& text) const
{
    // Calling an empty std::function would throw, and a message without a listener is normal.
    if (OnDebugNote) OnDebugNote(text);
}

void TLwMessage::NoteMalformedAddress(std::string_view field, std::string_view value) const
{
    DebugNote("Malformed address field " + std::string(field) + " read leniently: " + std::string(value));
}

void TLwMessage::ApplyHeaders()
{
    const TLwHeaderFieldIndex h(FRawHeaders);
    FContentType = h.GetField("Content-Type");
    // Must precede every use of the text helper below, which reads FCharSet.
    FCharSet = CharSetFromContentType(FContentType);
    FContentTransferEncoding = h.GetField("Content-Transfer-Encoding");
    FContentDisposition = h.GetField("Content-Disposition");
    // Text fields: raw 8-bit bytes are read as UTF-8, else in the message's charset.
    const auto text = [&](std::string_view name) { return RawHeaderTextToUtf8(h.GetField(name), FCharSet); };
    FSubject = DecodeHeaderWords(text("Subject"));
    // Addresses are parsed on the raw field; encoded words count inside display
    // names only, so an encoded name can neither add nor hide an address. A
    // malformed field never fails the message: what parses is kept, the rest as
    // raw text, and the debug log says so.
    const auto item = [&](TLwEMailAddressItem& target, std::string_view name) {
        const std::string value = text(name);
        if (!target.ReadText(value)) NoteMalformedAddress(name, value);
        DecodeDisplayName(target);
    };
    const auto list = [&](TLwEMailAddressList& target, std::string_view name) {
        const std::string value = text(name);
        if (!target.ReadAddressList(value)) NoteMalformedAddress(name, value);
        for (int i = 0; i < target.Count(); ++i) DecodeDisplayName(target[i]);
    };
    item(FFrom, "From");
    FMessageId = h.GetField("Message-Id");
    list(FReplyTo, "Reply-To");
    std::string date = h.GetField("Date");
    if (date.size() > kMaxDateValueLength)
        DebugNote(Format("Date header of %zu characters: only the first %zu read", date.size(), kMaxDateValueLength));
    FDate = InternetDateToLocal(std::move(date));
    // With Listing, the fields in this block keep whatever they held, so a message object that is
    // reused needs a reset first.
    if (FAppliedFields == TAppliedFields::All) {
        SplitNewsGroups(h.GetField("Newsgroups"), FNewsGroups);
        list(FRecipients, "To");
        list(FCCList, "Cc");
        FOrganization = text("Organization");
        item(FReceiptRecipient, "Disposition-Notification-To");
        // Used only when the first field gave no text.
        if (FReceiptRecipient.Text().empty()) item(FReceiptRecipient, "Return-Receipt-To");
        FReferences = h.GetField("References");
        item(FSender, "Sender");
        const std::string priority = h.GetField("Priority");
        // Any non-empty Priority wins, even one with no known word or number: "normal" gives
        // mpNormal although X-Priority says 1.
        FPriority = PriorityFromText(!priority.empty() ? priority : h.GetField("X-Priority"));
    }
    // On a freshly reset message this becomes level 0 of the stack; a type without a boundary
    // pushes nothing.
    FBoundaryStack.PushBoundary(TLwMIMEBoundary::BoundaryFromContentType(FContentType));
}

}  // namespace lw
