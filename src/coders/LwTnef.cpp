#include "coders/LwTnef.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "coders/LwMessageCoderMIME.h"
#include "message/LwMessage.h"
#include "rtl/LwCharset.h"
#include "rtl/LwSafeFileName.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"

namespace lw {

namespace {

// The child writes what it read as records: a tag byte, the length as four
// bytes (little-endian), the bytes. Tags: 'c' the container's code page (four
// bytes), 'n' a file name in that code page, 'u' a file name in UTF-8 (the
// library gives Unicode values so), 'd' a file's data (ends the file), 'b' /
// 'w' the body in the code page / in UTF-8, 'e' the container was damaged or
// held more files than listed.
constexpr std::size_t kRecordHead = 5;

// Reads the library's findings in a child process (LwTnefChild below).
void WriteTnefRecords(std::string_view bytes, int fd);

struct TRecord {
    char Tag = 0;
    std::string_view Bytes;
};

// The next whole record of data; false at the end or at a cut record.
bool NextRecord(std::string_view& data, TRecord& record)
{
    if (data.size() < kRecordHead) return false;
    std::uint32_t length = 0;
    for (int i = 4; i >= 1; --i) length = (length << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    if (data.size() - kRecordHead < length) return false;
    record.Tag = data[0];
    record.Bytes = data.substr(kRecordHead, length);
    data.remove_prefix(kRecordHead + length);
    return true;
}

// Text of the container as UTF-8: up to its first NUL (names are C strings).
std::string ContainerText(std::string_view text, bool utf8, std::uint32_t codePage)
{
    text = text.substr(0, text.find('\0'));
    if (utf8) return ValidUtf8(text);
    std::string out;
    const std::string charset = codePage == 65001 ? "UTF-8" : codePage != 0 ? "CP" + std::to_string(codePage) : "";
    if (!charset.empty() && TryConvertToUtf8Replacing(text, charset, out)) return out;
    return Utf8OrWindows1252(text);
}

// Turns the child's records into the contents.
TLwTnefContents ContentsOf(std::string_view records, bool damaged)
{
    TLwTnefContents contents;
    contents.Damaged = damaged;
    std::uint32_t codePage = 0;
    std::string name;
    TRecord record;
    while (NextRecord(records, record)) {
        const std::string_view bytes = record.Bytes;
        switch (record.Tag) {
            case 'c':
                for (std::size_t i = std::min<std::size_t>(bytes.size(), 4); i > 0; --i)
                    codePage = (codePage << 8) | static_cast<unsigned char>(bytes[i - 1]);
                break;
            case 'n':
            case 'u':
                name = WithoutHiddenControls(ContainerText(bytes, record.Tag == 'u', codePage));
                break;
            case 'd':
                if (name.empty()) name = "file" + std::to_string(contents.Files.size() + 1) + ".bin";
                contents.Files.push_back({std::move(name), std::string(bytes)});
                name.clear();
                break;
            case 'b':
            case 'w':
                contents.Body = ContainerText(bytes, record.Tag == 'w', codePage);
                break;
            default:
                contents.Damaged = true;
                break;
        }
    }
    if (!records.empty()) contents.Damaged = true;
    // In a damaged container, a file without data is one whose data was lost.
    if (contents.Damaged) std::erase_if(contents.Files, [](const TLwTnefFile& file) { return file.Data.empty(); });
    return contents;
}

// Stdout and stderr of the child go nowhere: the library prints its complaints.
void QuietStandardOutput() noexcept
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

// Runs WriteTnefRecords in a child process and collects its records, at most
// limit bytes of them, for at most kTnefTimeoutMs. complete is false when the
// child failed, was stopped, or could not be started.
std::string RecordsFromChild(std::string_view bytes, std::size_t limit, bool& complete)
{
    complete = false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        QuietStandardOutput();
        WriteTnefRecords(bytes, fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTnefTimeoutMs);
    std::string records;
    bool ended = false;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        if (records.size() + static_cast<std::size_t>(n) > limit) break;
        records.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    complete = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return records;
}

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// How many bytes of the container are whole attributes (level, id, length,
// data, checksum) with the right checksum: the library is given no attribute
// that is cut short or damaged.
std::size_t WholeAttributesLength(std::string_view bytes)
{
    constexpr std::size_t kStreamHead = 6;     // signature, key
    constexpr std::size_t kAttributeHead = 9;  // level, id, length
    constexpr std::size_t kChecksum = 2;
    std::size_t at = kStreamHead;
    while (bytes.size() - at >= kAttributeHead + kChecksum) {
        const std::size_t length = LittleEndian(bytes, at + 5, 4);
        if (bytes.size() - at - kAttributeHead - kChecksum < length) break;
        const std::string_view data = bytes.substr(at + kAttributeHead, length);
        unsigned sum = 0;
        for (const char c : data) sum += static_cast<unsigned char>(c);
        if ((sum & 0xFFFF) != LittleEndian(bytes, at + kAttributeHead + length, 2)) break;
        at += kAttributeHead + length + kChecksum;
    }
    return at;
}

// The container's bytes, or nothing when it is too large or unreadable.
bool ReadContainer(const TLwAttachment& attachment, std::string& bytes)
{
    TFileStream file(attachment.StoredPath(), TFileMode::fmOpenRead);
    if (file.Size() > static_cast<std::int64_t>(kMaxTnefBytes)) return false;
    bytes = file.ReadRemaining();
    return true;
}

// A new temporary file holding data.
std::string StoreInTempFile(const std::string& data)
{
    const std::string path = CreateTempFile(TempFolder(), "Lw");
    try {
        TFileStream file(path, TFileMode::fmOpenWrite);
        file.WriteBuffer(data.data(), data.size());
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return path;
}

// Inserts the files of the container at index after it; returns how many.
int InsertFiles(TLwMessage& message, int index, const TLwTnefContents& contents)
{
    TLwMessageParts& parts = message.Parts();
    const std::string boundary = parts[index].Boundary;
    int added = 0;
    for (const TLwTnefFile& file : contents.Files) {
        const std::string path = StoreInTempFile(file.Data);
        TLwAttachment& inner = parts.InsertAttachment(index + 1 + added);
        inner.SetStoredPath(path);
        inner.SetFilename(file.Name);
        inner.SetContentType("application/octet-stream");
        inner.SetContentDisposition("attachment");
        inner.Boundary = boundary;
        inner.Extracted = true;
        ++added;
    }
    return added;
}

// Whether the message has text of its own to show: a text part, or body lines.
bool HasOwnText(const TLwMessage& message)
{
    const TLwMessageParts& parts = message.Parts();
    for (int i = 0; i < parts.Count(); ++i)
        if (dynamic_cast<const TLwText*>(&parts[i]) != nullptr && !IsMultipartContainer(parts[i])) return true;
    for (const std::string& line : message.Body())
        if (!Trim(line).empty()) return true;
    return false;
}

// The container's body as a text part after it, for a message that has no text of its own.
void InsertBody(TLwMessage& message, int index, const std::string& body)
{
    TLwText& text = message.Parts().InsertText(index + 1);
    text.Body().SetText(body);
    text.SetContentType("text/plain; charset=UTF-8");
    text.Boundary = message.Parts()[index].Boundary;
    text.Extracted = true;
}

}  // namespace

bool LooksLikeTnef(std::string_view bytes) noexcept
{
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x78\x9f\x3e\x22", 4);
}

bool IsTnefAttachment(const TLwAttachment& attachment)
{
    const std::string type = MediaType(attachment.ContentType());
    return SameText(type, "application/ms-tnef") || SameText(type, "application/vnd.ms-tnef") ||
           SameText(attachment.Filename(), "winmail.dat");
}

TLwTnefContents ReadTnef(std::string_view bytes)
{
    if (!LooksLikeTnef(bytes) || bytes.size() < 6 || bytes.size() > kMaxTnefBytes) return {{}, {}, true};
    const std::size_t whole = WholeAttributesLength(bytes);
    const bool cut = whole != bytes.size();
    bytes = bytes.substr(0, whole);
    // Every file and the body come from the container's bytes (UTF-16 at most
    // doubles a text): the records cannot rightly be larger than this.
    const std::size_t limit = 2 * bytes.size() + 64 * 1024;
    bool complete = false;
    const std::string records = RecordsFromChild(bytes, limit, complete);
    return ContentsOf(records, cut || !complete);
}

void ListTnefContents(TLwMessage& message)
{
    TLwMessageParts& parts = message.Parts();
    for (int i = 0; i < parts.Count(); ++i) {
        const auto* container = dynamic_cast<const TLwAttachment*>(&parts[i]);
        if (container == nullptr || container->Extracted || !IsTnefAttachment(*container)) continue;
        try {
            std::string bytes;
            if (!ReadContainer(*container, bytes)) {
                message.DebugNote("TNEF container " + container->Filename() + " too large to list its files");
                continue;
            }
            const TLwTnefContents contents = ReadTnef(bytes);
            if (contents.Damaged)
                message.DebugNote("TNEF container " + container->Filename() +
                                  " damaged: " + std::to_string(contents.Files.size()) + " files read");
            const int files = InsertFiles(message, i, contents);
            if (!contents.Body.empty() && !HasOwnText(message)) InsertBody(message, i + files, contents.Body);
            i += files;
        } catch (const std::exception& e) {
            // The container stays listed as it came; its files are a convenience.
            message.DebugNote("TNEF container " + container->Filename() + " not read: " + e.what());
        }
    }
    parts.RecountParts();
}

}  // namespace lw

// The library's headers define BYTE, WORD, DWORD and more as macros: they come
// last, and only the child's reading below sees them.
extern "C" {
#include <ytnef.h>
}

namespace lw {

namespace {

void WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Record(int fd, char tag, const void* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    const unsigned char head[kRecordHead] = {
        static_cast<unsigned char>(tag), static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    WriteAll(fd, head, sizeof head);
    if (size > 0) WriteAll(fd, data, size);
}

bool Usable(const variableLength* value)
{
    return value != nullptr && value != MAPI_UNDEFINED && value->data != nullptr && value->size > 0;
}

void RecordValue(int fd, char tag, const variableLength* value)
{
    Record(fd, tag, value->data, static_cast<std::size_t>(value->size));
}

// The file's name: its long name (UTF-16 or 8-bit), else its title (8.3).
void RecordName(int fd, Attachment& attachment)
{
    if (const variableLength* name = MAPIFindProperty(&attachment.MAPI, PROP_TAG(PT_UNICODE, PR_ATTACH_LONG_FILENAME));
        Usable(name)) {
        RecordValue(fd, 'u', name);
    } else if (const variableLength* name8 =
                   MAPIFindProperty(&attachment.MAPI, PROP_TAG(PT_STRING8, PR_ATTACH_LONG_FILENAME));
               Usable(name8)) {
        RecordValue(fd, 'n', name8);
    } else if (Usable(&attachment.Title)) {
        RecordValue(fd, 'n', &attachment.Title);
    }
}

void RecordBody(int fd, TNEFStruct& tnef)
{
    if (Usable(&tnef.body)) {
        RecordValue(fd, 'b', &tnef.body);
    } else if (const variableLength* wide = MAPIFindProperty(&tnef.MapiProperties, PROP_TAG(PT_UNICODE, PR_BODY));
               Usable(wide)) {
        RecordValue(fd, 'w', wide);
    } else if (const variableLength* narrow = MAPIFindProperty(&tnef.MapiProperties, PROP_TAG(PT_STRING8, PR_BODY));
               Usable(narrow)) {
        RecordValue(fd, 'b', narrow);
    }
}

void WriteTnefRecords(std::string_view bytes, int fd)
{
    std::vector<BYTE> copy(bytes.begin(), bytes.end());
    TNEFStruct tnef;
    TNEFInitialize(&tnef);
    tnef.Debug = 0;
    if (TNEFParseMemory(copy.data(), static_cast<long>(copy.size()), &tnef) < 0) Record(fd, 'e', nullptr, 0);
    if (Usable(&tnef.CodePage) && tnef.CodePage.size >= 4) Record(fd, 'c', tnef.CodePage.data, 4);
    std::size_t count = 0;
    Attachment* attachment = tnef.starting_attach.next;
    for (; attachment != nullptr && count < kMaxTnefFiles; attachment = attachment->next, ++count) {
        RecordName(fd, *attachment);
        const variableLength* data = &attachment->FileData;
        if (!Usable(data)) data = MAPIFindProperty(&attachment->MAPI, PROP_TAG(PT_BINARY, PR_ATTACH_DATA_OBJ));
        if (Usable(data)) {
            RecordValue(fd, 'd', data);
        } else {
            Record(fd, 'd', nullptr, 0);
        }
    }
    if (attachment != nullptr) Record(fd, 'e', nullptr, 0);
    RecordBody(fd, tnef);
    // The process ends here: the library's memory goes with it.
}

}  // namespace

}  // namespace lw
