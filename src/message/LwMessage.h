// One Internet message as the rest of the program sees it: the raw header
// block, the header fields taken from it, the body lines that lie outside any
// decoded part, and the decoded parts (text in memory, attachments in files).
//
// Ownership: the message owns its header lists, address lists, parts and
// boundary stack. An attachment names a temporary file that the reader created;
// neither the part nor the message deletes that file (the viewer does).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "message/LwCoderHeader.h"
#include "message/LwEMailAddress.h"
#include "message/LwHeaderList.h"
#include "message/LwMessageOriginal.h"
#include "rtl/LwDateUtils.h"
#include "rtl/LwStringList.h"

namespace lw {

class TLwMessageEncoderInfo;
class TLwMessageParts;
class TStream;

// Ordinal = the number of a Priority/X-Priority field minus 1. Values outside
// the five names are kept as they are (they are only written back as numbers).
enum class TLwMessagePriority : int { mpHighest = 0, mpHigh = 1, mpNormal = 2, mpLow = 3, mpLowest = 4 };

enum class TLwMessageEncoding { meMIME, meUU };

// A decoded part of a message. Only its descendants TLwText and TLwAttachment
// can be created (protected constructor).
// ContentType and ContentTransfer live as fields of PartHeaders; setting an
// empty value removes the field.
class TLwMessagePart {
public:
    virtual ~TLwMessagePart() = default;
    TLwMessagePart(const TLwMessagePart&) = delete;
    TLwMessagePart& operator=(const TLwMessagePart&) = delete;

    [[nodiscard]] std::string ContentType() const { return FPartHeaders.GetField("Content-Type"); }
    void SetContentType(const std::string& value) { FPartHeaders.SetField("Content-Type", value); }
    [[nodiscard]] std::string ContentTransfer() const { return FPartHeaders.GetField("Content-Transfer-Encoding"); }
    void SetContentTransfer(const std::string& value) { FPartHeaders.SetField("Content-Transfer-Encoding", value); }

    [[nodiscard]] TLwHeaderList& ExtraHeaders() noexcept { return FExtraHeaders; }
    [[nodiscard]] const TLwHeaderList& ExtraHeaders() const noexcept { return FExtraHeaders; }
    void SetExtraHeaders(const TStringList& lines) { FExtraHeaders.Assign(lines); }
    [[nodiscard]] TLwHeaderList& PartHeaders() noexcept { return FPartHeaders; }
    [[nodiscard]] const TLwHeaderList& PartHeaders() const noexcept { return FPartHeaders; }

    // IsEncoded: kept for the writer; nothing in the program sets it. Boundary: the
    // boundary (as written) of the multipart the part was read in, empty for a
    // part that was not read from a multipart; the writer rebuilds nesting from it.
    bool IsEncoded = false;
    std::string Boundary;
    // A file taken out of a container part (Outlook's winmail.dat) that follows
    // it: listed like any attachment, but not a part of the message as received,
    // so the writer leaves it out.
    bool Extracted = false;

    // The collection that holds this part (set when it is added), or null.
    [[nodiscard]] TLwMessageParts* Collection() const noexcept { return FCollection; }

protected:
    TLwMessagePart() = default;
    // Copies ContentTransfer, ContentType and the ExtraHeaders lines.
    void AssignPart(const TLwMessagePart& source);

private:
    friend class TLwMessageParts;
    TLwHeaderList FPartHeaders;
    TLwHeaderList FExtraHeaders;
    TLwMessageParts* FCollection = nullptr;
};

// A text part: the decoded text, one entry per line.
class TLwText : public TLwMessagePart {
public:
    TLwText() = default;
    explicit TLwText(const TStringList& lines) { FBody.Assign(lines); }

    [[nodiscard]] TStringList& Body() noexcept { return FBody; }
    [[nodiscard]] const TStringList& Body() const noexcept { return FBody; }
    void SetBody(const TStringList& lines) { FBody.Assign(lines); }

    void Assign(const TLwText& source);

private:
    TStringList FBody;
};

// An attachment: its decoded bytes are in the file StoredPath.
class TLwAttachment : public TLwMessagePart {
public:
    // With a path: StoredPath is the path and Filename its last component.
    explicit TLwAttachment(const std::string& storedPath = "");

    [[nodiscard]] const std::string& StoredPath() const noexcept { return FStoredPath; }
    void SetStoredPath(std::string path) { FStoredPath = std::move(path); }
    [[nodiscard]] const std::string& Filename() const noexcept { return FFilename; }
    void SetFilename(std::string name) { FFilename = std::move(name); }
    [[nodiscard]] std::string ContentDisposition() const { return PartHeaders().GetField("Content-Disposition"); }
    void SetContentDisposition(const std::string& value) { PartHeaders().SetField("Content-Disposition", value); }

    // Copies the part fields, ContentDisposition and Filename, not StoredPath.
    void Assign(const TLwAttachment& source);

    // Copies the stored file to destination, never replacing an existing file.
    // Raises ELwException "Error saving attachment." on any failure (a partly
    // written copy is removed).
    void CopyStoredFileTo(const std::string& destination) const;
    // Writes the stored file encoded with the message's attachment encoder.
    void WriteEncodedTo(TStream& destination) const;

private:
    std::string FStoredPath;
    std::string FFilename;
};

// The decoded parts of a message in the order they were read.
class TLwMessageParts {
public:
    TLwMessageParts() = default;
    TLwMessageParts(const TLwMessageParts&) = delete;
    TLwMessageParts& operator=(const TLwMessageParts&) = delete;

    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Raises std::out_of_range for an index outside 0..Count()-1.
    [[nodiscard]] TLwMessagePart& Item(int index) const;
    [[nodiscard]] TLwMessagePart& operator[](int index) const { return Item(index); }
    TLwText& AddText();
    TLwAttachment& AddAttachment(const std::string& storedPath = "");
    // A new part at index (0..Count()); the parts from there move up one.
    TLwText& InsertText(int index);
    TLwAttachment& InsertAttachment(int index);
    void Clear() noexcept { FItems.clear(); }

    // The Extracted parts, out of the collection with their places, so that
    // what is written is what was received; PutBackExtracted restores them.
    using TSetAside = std::vector<std::pair<int, std::unique_ptr<TLwMessagePart>>>;
    [[nodiscard]] TSetAside TakeExtracted();
    void PutBackExtracted(TSetAside parts) noexcept;

    // Recounts text parts, attachments and related attachments (those whose
    // ExtraHeaders hold a Content-ID); the counts are valid until the next change.
    void RecountParts();
    [[nodiscard]] int NumAttachments() const noexcept { return FNumAttachments; }
    [[nodiscard]] int NumTextParts() const noexcept { return FNumTextParts; }
    [[nodiscard]] int NumRelatedParts() const noexcept { return FNumRelatedParts; }

    [[nodiscard]] const std::string& EncodingName() const noexcept { return FEncodingName; }
    // Looks the name up in the encoder registry; raises "Message encoder not found: <name>".
    void SetEncodingName(const std::string& name);
    // The registry entry of EncodingName.
    [[nodiscard]] const TLwMessageEncoderInfo& EncoderInfo() const;

private:
    template <class T>
    T& Append(std::unique_ptr<T> part);
    template <class T>
    T& Insert(int index);

    std::vector<std::unique_ptr<TLwMessagePart>> FItems;
    int FNumAttachments = 0;
    int FNumTextParts = 0;
    int FNumRelatedParts = 0;
    std::string FEncodingName = "MIME";
    mutable const TLwMessageEncoderInfo* FEncoderInfo = nullptr;
};

// The fixed boundaries of a written multipart message: the MIME encoder entry puts
// them into the Content-Type (PrepareMessageHeaders) and the writer separates the
// parts with them.
inline constexpr const char* MIMEBoundaryMixed = "=_NextPart_2rfklwelsadvnqw3nerasdf";
inline constexpr const char* MIMEBoundaryRelated = "=_NextPart_2relrfksadvnqlwelw3nerasdf";
inline constexpr const char* MIMEBoundaryAlternative = "=_NextPart_2altrfklwelsadvnqw3nerasdf";

// A text part that holds a nested multipart's own lines (its type is multipart/...
// with a boundary); the parts read under its boundary follow it.
[[nodiscard]] bool IsMultipartContainer(const TLwMessagePart& part);
// Each part's parent: the index of the nearest multipart container before it
// whose boundary it was read under; -1 for the parts of the message's own body.
[[nodiscard]] std::vector<int> PartParents(const TLwMessageParts& parts);

// What a message whose content is one part (TLwMessage::SinglePart) is written
// with: the part's type (else the message's, else text/plain or
// application/octet-stream), and its transfer encoding (quoted-printable for a
// text part without one, base64 for an attachment).
[[nodiscard]] std::string SinglePartContentType(const TLwMessagePart& part, const std::string& messageType);
[[nodiscard]] std::string SinglePartTransfer(const TLwMessagePart& part);

// The MIME boundaries open while a message is read, used as a stack (top first).
class TLwMIMEBoundary {
public:
    [[nodiscard]] std::string CurrentBoundary() const { return FItems.empty() ? std::string() : FItems.back(); }
    // Pushes b unless it is empty or equals the top. Boundaries compare
    // case-sensitively (RFC 2046).
    void PushBoundary(const std::string& b);
    void PopBoundary();
    void Clear() noexcept { FItems.clear(); }
    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // The boundary at level index, 0 being the outermost (0..Count()-1).
    [[nodiscard]] const std::string& Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }

    // The boundary parameter of a Content-Type value as written; empty when
    // there is none. A quoted value ends at the next double quote, an unquoted
    // one at ";" or white space.
    [[nodiscard]] static std::string BoundaryFromContentType(std::string_view value);

private:
    std::vector<std::string> FItems;
};

// The charset parameter of a Content-Type value, upper-cased, quotes removed
// (blanks around "=" allowed).
[[nodiscard]] std::string CharSetFromContentType(std::string_view contentType);
// Priority from a Priority or X-Priority value ("urgent", "non-priority", "1 (Highest)", ...).
[[nodiscard]] TLwMessagePriority PriorityFromText(std::string_view value);
// Splits a Newsgroups value at commas outside double quotes; pieces trimmed, empty ones dropped.
void SplitNewsGroups(std::string_view value, TStringList& groups);

class TLwMessage {
public:
    TLwMessage();
    virtual ~TLwMessage();
    TLwMessage(const TLwMessage&) = delete;
    TLwMessage& operator=(const TLwMessage&) = delete;

    // ClearHeaderFields, then ClearBodyAndParts.
    virtual void ResetMessage();
    // Empties every header field except MessageId, Encoding, AttachmentEncoding,
    // NoEncode and NoDecode.
    void ClearHeaderFields();
    void ClearBodyAndParts();
    // Fills the header fields from RawHeaders (those of AppliedFields). Malformed
    // address fields are read leniently (TLwEMailAddressItem::ReadText) and noted in
    // the debug log.
    void ApplyHeaders();
    // Which header fields ApplyHeaders fills: all of them, or only those a list of
    // messages shows and judges (From, Reply-To, Subject, Date, Message-Id and the
    // content fields), which saves parsing the rest for each of thousands of rows.
    // ResetMessage keeps it.
    enum class TAppliedFields { All, Listing };
    [[nodiscard]] TAppliedFields AppliedFields() const noexcept { return FAppliedFields; }
    void SetAppliedFields(TAppliedFields fields) noexcept { FAppliedFields = fields; }
    // Makes this message an independent copy of source: header fields, body and
    // parts; each attachment's file is copied to a new temporary file, which (like
    // every attachment file) the viewer that lists it deletes. Raises ELwException
    // "Error copying attachment." when a file cannot be copied (the copies made so
    // far are deleted and this message is left empty).
    void CopyFrom(const TLwMessage& source);
    // Deletes the temporary files of the message's attachments, for a reader of the
    // message that shows them nowhere (nothing else would delete them).
    void DeleteAttachmentFiles() const noexcept;

    // Notes for the debug log from reading (a damaged part decoded leniently).
    std::function<void(const std::string& text)> OnDebugNote;
    void DebugNote(const std::string& text) const;

    // --- Writing (the message writer) ---
    // The header block for writing: RawHeaders with the fields set from the
    // model (folded at 78 columns; empty fields removed) and ExtraHeaders at
    // the end. Recounts the parts and, for MIME, sets ContentType to the fixed
    // multipart type when there are parts and appends the charset parameter.
    [[nodiscard]] std::unique_ptr<TLwHeaderList> BuildHeaderList();
    // The one part of a message that is not multipart (a wholly encoded body, read
    // as one part beside no body text), which the writer writes as the message's
    // own content; null for every other message.
    [[nodiscard]] const TLwMessagePart* SinglePart() const;
    // Lets OnInitializeISO change the charset choice for the header words.
    void ChooseHeaderCharset(TTransfer& transfer, char& letter, std::string& charset);
    // Writes the message in transmission form (CR LF, dot-stuffed, a final "."
    // line unless headersOnly) to a new file (mode 0600) that replaces one of
    // that name; the file keeps what was written when writing fails.
    void SaveMessageFile(const std::string& fileName, bool headersOnly);
    // The same into a stream of the caller's, which stays the caller's.
    void SaveMessageStream(TStream& stream, bool headersOnly);
    // Lets the writer's caller change transfer, encoding letter and charset of header words.
    TLwInitializeIsoEvent OnInitializeISO;

    // --- Fields ---
    [[nodiscard]] const std::string& AttachmentEncoding() const noexcept { return FParts.EncodingName(); }
    // Raises "Message encoder not found: <name>" for a name the registry does not hold.
    void SetAttachmentEncoding(const std::string& name) { FParts.SetEncodingName(name); }
    [[nodiscard]] TLwMessageEncoding Encoding() const noexcept { return FEncoding; }
    // Also sets AttachmentEncoding: "MIME" for meMIME, "UUE" for meUU.
    void SetEncoding(TLwMessageEncoding value);

    [[nodiscard]] TStringList& Body() noexcept { return FBody; }
    [[nodiscard]] const TStringList& Body() const noexcept { return FBody; }
    void SetBody(const TStringList& lines) { FBody.Assign(lines); }
    [[nodiscard]] TLwEMailAddressList& BccList() noexcept { return FBccList; }
    [[nodiscard]] TLwEMailAddressList& CCList() noexcept { return FCCList; }
    [[nodiscard]] TLwEMailAddressList& Recipients() noexcept { return FRecipients; }
    [[nodiscard]] TLwEMailAddressList& ReplyTo() noexcept { return FReplyTo; }
    [[nodiscard]] TLwEMailAddressItem& From() noexcept { return FFrom; }
    [[nodiscard]] TLwEMailAddressItem& Sender() noexcept { return FSender; }
    [[nodiscard]] TLwEMailAddressItem& ReceiptRecipient() noexcept { return FReceiptRecipient; }

    [[nodiscard]] const std::string& CharSet() const noexcept { return FCharSet; }
    void SetCharSet(std::string v) { FCharSet = std::move(v); }
    [[nodiscard]] const std::string& ContentType() const noexcept { return FContentType; }
    void SetContentType(std::string v) { FContentType = std::move(v); }
    [[nodiscard]] const std::string& ContentTransferEncoding() const noexcept { return FContentTransferEncoding; }
    void SetContentTransferEncoding(std::string v) { FContentTransferEncoding = std::move(v); }
    [[nodiscard]] const std::string& ContentDisposition() const noexcept { return FContentDisposition; }
    void SetContentDisposition(std::string v) { FContentDisposition = std::move(v); }
    [[nodiscard]] const std::string& Organization() const noexcept { return FOrganization; }
    void SetOrganization(std::string v) { FOrganization = std::move(v); }
    [[nodiscard]] const std::string& References() const noexcept { return FReferences; }
    void SetReferences(std::string v) { FReferences = std::move(v); }
    [[nodiscard]] const std::string& Subject() const noexcept { return FSubject; }
    void SetSubject(std::string v) { FSubject = std::move(v); }
    [[nodiscard]] const std::string& MessageId() const noexcept { return FMessageId; }
    void SetMessageId(std::string v) { FMessageId = std::move(v); }

    // Days since 30 December 1899, local time; 0 = no date.
    [[nodiscard]] TDateTime Date() const noexcept { return FDate; }
    void SetDate(TDateTime value) noexcept { FDate = value; }
    // True exactly when Date is 0; setting it true sets Date to 0.
    [[nodiscard]] bool UseNowForDate() const noexcept { return FDate == 0; }
    void SetUseNowForDate(bool value) noexcept
    {
        if (value) FDate = 0;
    }

    [[nodiscard]] TLwHeaderList& ExtraHeaders() noexcept { return FExtraHeaders; }
    void SetExtraHeaders(const TStringList& lines) { FExtraHeaders.Assign(lines); }
    [[nodiscard]] TStringList& NewsGroups() noexcept { return FNewsGroups; }
    void SetNewsGroups(const TStringList& lines) { FNewsGroups.Assign(lines); }

    [[nodiscard]] TLwMessagePriority Priority() const noexcept { return FPriority; }
    void SetPriority(TLwMessagePriority value) noexcept { FPriority = value; }
    bool NoEncode = false;
    bool NoDecode = false;

    [[nodiscard]] TLwHeaderList& RawHeaders() noexcept { return FRawHeaders; }
    [[nodiscard]] const TLwHeaderList& RawHeaders() const noexcept { return FRawHeaders; }
    [[nodiscard]] TLwMessageParts& Parts() noexcept { return FParts; }
    [[nodiscard]] const TLwMessageParts& Parts() const noexcept { return FParts; }
    // The message as the server sent it, captured by a full read (not by a
    // header-only one); ClearBodyAndParts drops it.
    [[nodiscard]] TLwMessageOriginal& Original() noexcept { return FOriginal; }
    [[nodiscard]] const TLwMessageOriginal& Original() const noexcept { return FOriginal; }
    [[nodiscard]] TLwMIMEBoundary& BoundaryStack() noexcept { return FBoundaryStack; }
    [[nodiscard]] const TLwMIMEBoundary& BoundaryStack() const noexcept { return FBoundaryStack; }

private:
    void NoteMalformedAddress(std::string_view field, std::string_view value) const;

    TLwHeaderList FRawHeaders;
    TLwHeaderList FExtraHeaders;
    TStringList FBody;
    TStringList FNewsGroups;
    TLwEMailAddressList FBccList;
    TLwEMailAddressList FCCList;
    TLwEMailAddressList FRecipients;
    TLwEMailAddressList FReplyTo;
    TLwEMailAddressItem FFrom;
    TLwEMailAddressItem FSender;
    TLwEMailAddressItem FReceiptRecipient;
    std::string FCharSet;
    std::string FContentType;
    std::string FContentTransferEncoding;
    std::string FContentDisposition;
    std::string FOrganization;
    std::string FReferences;
    std::string FSubject;
    std::string FMessageId;
    TDateTime FDate = 0;
    TLwMessagePriority FPriority = TLwMessagePriority::mpNormal;
    TLwMessageEncoding FEncoding = TLwMessageEncoding::meMIME;
    TAppliedFields FAppliedFields = TAppliedFields::All;
    TLwMessageParts FParts;
    TLwMIMEBoundary FBoundaryStack;
    TLwMessageOriginal FOriginal;
};

}  // namespace lw
