/*
 * Turns untrusted attachment names into names fit for creating files, and tells whether a file
 * would run as a program. SafeFileName reduces a name to one path component of limited length, and
 * CreateUniqueFile creates a file for such a name, numbering it through NumberedFileName when it
 * is taken. CreateUniqueFile does not check the name itself, so SafeFileName has to come first.
 * The IsRunnable functions only answer a question, and WithoutHiddenControls cleans a name without
 * touching path separators.
 */
#include "rtl/LwSafeFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr const char* kFallbackName = "attachment";
// The highest number adds 8 bytes, " (10000)", so a name of 200 bytes grows to 208 at most.
constexpr int kMaxNumberedTries = 10000;

// Position where the extension starts (the last "." that is not the first byte), or npos.
[[nodiscard]] std::size_t ExtensionStart(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    // "a.tar.gz" has the extension ".gz"; ".profile" has none.
    return (dot == std::string_view::npos || dot == 0) ? std::string_view::npos : dot;
}

// Cuts name to at most max bytes without splitting a UTF-8 sequence.
[[nodiscard]] std::string_view CutUtf8(std::string_view name, std::size_t max)
{
    if (name.size() <= max) return name;
    // name[end] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut
    // would fall inside a character, so it moves back to the lead byte. For "aé" (61 C3 A9) and
    // max 2, end goes from 2 to 1 and "a" remains.
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

[[nodiscard]] std::string LimitLength(const std::string& name)
{
    if (name.size() <= kMaxSafeFileNameLength) return name;
    std::size_t ext = ExtensionStart(name);
    std::string_view extension = ext == std::string::npos ? std::string_view{} : std::string_view(name).substr(ext);
    // An extension of more than 100 bytes is treated as part of the stem, so it cannot crowd the
    // stem out. With ".pdf" the stem keeps up to 196 bytes.
    if (extension.size() > kMaxSafeFileNameLength / 2) extension = {};
    std::string stem(CutUtf8(std::string_view(name).substr(0, name.size() - extension.size()),
                             kMaxSafeFileNameLength - extension.size()));
    return stem + std::string(extension);
}

// Extensions of files that a desktop runs (or hands to an interpreter or installer)
// when they are opened.
constexpr std::string_view kRunnableExtensions[] = {
    "app",    "appimage", "application", "apk",      "bash", "bat",        "bin",    "cmd", "com",  "command", "cpl",
    "csh",    "deb",      "desktop",     "dmg",      "exe",  "flatpakref", "gadget", "hta", "inf",  "jar",     "jnlp",
    "js",     "jse",      "ksh",         "lnk",      "msc",  "msi",        "msp",    "pif", "pkg",  "pl",      "ps1",
    "ps1xml", "psm1",     "py",          "rb",       "reg",  "rpm",        "run",    "scf", "scr",  "sh",      "snap",
    "vb",     "vbe",      "vbs",         "workflow", "ws",   "wsc",        "wsf",    "wsh", "xbap", "zsh",
};

// Content types of programs and scripts (without parameters, lower case).
constexpr std::string_view kRunnableTypes[] = {
    "application/hta",
    "application/java-archive",
    "application/javascript",
    "application/vbscript",
    "application/vnd.microsoft.portable-executable",
    "application/x-bat",
    "application/x-csh",
    "application/x-desktop",
    "application/x-dosexec",
    "application/x-elf",
    "application/x-executable",
    "application/x-java-archive",
    "application/x-javascript",
    "application/x-ms-dos-executable",
    "application/x-ms-installer",
    "application/x-msdos-program",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-perl",
    "application/x-powershell",
    "application/x-python",
    "application/x-sh",
    "application/x-sharedlib",
    "application/x-shellscript",
    "text/javascript",
    "text/vbscript",
    "text/x-python",
    "text/x-shellscript",
};

}  // namespace

bool IsRunnableFileType(std::string_view fileName, std::string_view contentType)
{
    std::string name = LowerCase(Trim(fileName));
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Unlike ExtensionStart, this accepts a dot in first place, so ".sh" counts as runnable.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string_view extension = std::string_view(name).substr(dot + 1);
        if (std::find(std::begin(kRunnableExtensions), std::end(kRunnableExtensions), extension) !=
            std::end(kRunnableExtensions))
            return true;
    }
    // Parameters are cut off before the comparison: "Text/JavaScript; charset=utf-8" is looked up
    // as "text/javascript".
    const std::string type =
        LowerCase(Trim(contentType.substr(0, std::min(contentType.find(';'), contentType.size()))));
    return std::find(std::begin(kRunnableTypes), std::end(kRunnableTypes), type) != std::end(kRunnableTypes);
}

bool IsRunnableContent(std::string_view head)
{
    // The literal is split because the hex escape would otherwise take the "E" as a further digit.
    return head.starts_with(
               "\x7F"
               "ELF") ||
           head.starts_with("#!") || head.starts_with("MZ");
}

std::string NumberedFileName(std::string_view safeName, int number)
{
    std::size_t ext = ExtensionStart(safeName);
    // Without an extension ext is npos, and substr then takes the whole name as the stem.
    std::string_view stem = safeName.substr(0, ext);
    std::string_view extension = ext == std::string_view::npos ? std::string_view{} : safeName.substr(ext);
    return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

std::string SafeFileName(std::string_view name)
{
    std::size_t sep = name.find_last_of("/\\");
    if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
    std::string result;
    result.reserve(name.size());
    for (char c : name) {
        // As a signed char, a byte from 0x80 up would be negative and fail the test below, which
        // would strip all non-ASCII letters.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) result += c;
    }
    // Tested after the filtering, since removing control characters can itself leave "" or "..". A
    // name ending in a separator also arrives here empty.
    if (result.empty() || result == "." || result == "..") return kFallbackName;
    // A hidden file is never made: ".profile" saved into the home folder would run at the next log-in.
    if (result.front() == '.') result.front() = '_';
    return LimitLength(result);
}

std::string CreateUniqueFile(std::string_view folder, std::string_view safeName)
{
    std::string base(folder);
    if (!base.empty() && base.back() != '/') base += '/';
    for (int number = 1; number <= kMaxNumberedTries; ++number) {
        std::string path = base + (number == 1 ? std::string(safeName) : NumberedFileName(safeName, number));
        // O_CREAT with O_EXCL tests and creates in one step, so a file or link that appears at the
        // last moment is not opened or overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; an error such as a missing folder would come
        // back for each of them.
        if (errno != EEXIST) {
            throw EStreamError("Cannot create file \"" + path + "\". " + std::strerror(errno));
        }
    }
    throw EStreamError("Cannot create file \"" + base + std::string(safeName) + "\". Too many files of that name");
}

std::string WithoutHiddenControls(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Gives 0 past the end, so a sequence cut short matches no pattern and nothing is read out
        // of range.
        const auto next = [&](std::size_t k) {
            return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0;
        };
        if (c < 0x20 || c == 0x7f) continue;
        if (c == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {  // U+0080-009F
            ++i;
            continue;
        }
        // E2 80 AE is U+202E, for example. Adding 2 here and 1 in the loop header skips all three
        // bytes.
        if (c == 0xe2 && ((next(1) == 0x80 && next(2) >= 0xaa && next(2) <= 0xae) ||
                          (next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9))) {
            i += 2;
            continue;
        }
        out += name[i];
    }
    // Blanks at either end (a control turned into one, say) are no part of a name.
    const std::size_t first = out.find_first_not_of(' ');
    // A name of nothing but blanks gives "".
    return first == std::string::npos ? std::string() : out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace lw
