#include "rtl/LwCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsUtf8Name(std::string_view charset)
{
    return SameText(charset, "UTF-8") || SameText(charset, "UTF8");
}

// iconv's UTF-8 output may hold values that are no characters; they become U+FFFD.
void MakeValidUtf8(std::string& text)
{
    if (!IsValidUtf8(text)) text = ValidUtf8(text);
}

// Owns one iconv conversion descriptor.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) : FHandle(::iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv()
    {
        if (Valid()) ::iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    [[nodiscard]] bool Valid() const noexcept { return FHandle != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t Handle() const noexcept { return FHandle; }

private:
    iconv_t FHandle;
};

}  // namespace

bool TryConvertCharset(std::string_view text, std::string_view fromCharset, std::string_view toCharset,
                       std::string& out)
{
    TIconv cd{std::string(toCharset), std::string(fromCharset)};
    if (!cd.Valid()) return false;
    std::string result;
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not changed
    std::size_t inLeft = text.size();
    for (;;) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = ::iconv(cd.Handle(), inLeft > 0 ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        result.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno != E2BIG) return false;  // invalid or incomplete input
    }
    // Flush any shift state (stateful encodings such as ISO-2022-JP).
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    if (::iconv(cd.Handle(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
    result.append(buffer.data(), buffer.size() - outLeft);
    if (IsUtf8Name(toCharset)) MakeValidUtf8(result);
    out = std::move(result);
    return true;
}

bool TryConvertToUtf8Replacing(std::string_view text, std::string_view fromCharset, std::string& out)
{
    // Most mail is UTF-8 already: valid UTF-8 (or ASCII) reads as itself, without
    // opening a conversion for every header field of every listed message.
    const auto ascii = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return (c & 0x80) == 0; });
    };
    if ((IsUtf8Name(fromCharset) && IsValidUtf8(text)) || (SameText(fromCharset, "US-ASCII") && ascii(text))) {
        out.assign(text);
        return true;
    }
    TIconv cd{"UTF-8", std::string(fromCharset)};
    if (!cd.Valid()) return false;
    std::string result;
    result.reserve(text.size() + text.size() / 2);
    char buffer[1024];
    char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not changed
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = ::iconv(cd.Handle(), &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        result += kReplacement;
        if (errno == EILSEQ) {  // skip one byte of the invalid sequence and go on
            ++in;
            --inLeft;
        } else {  // EINVAL: the text ends inside a sequence
            break;
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (::iconv(cd.Handle(), nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        result.append(buffer, sizeof buffer - outLeft);
    MakeValidUtf8(result);
    out = std::move(result);
    return true;
}

}  // namespace lw

namespace lw {

namespace {

// Windows-1252 characters of the bytes 0x80..0x9F (0 where the code page has
// none: the byte then stands for the C1 control of the same number).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendWindows1252(std::string& out, unsigned char b)
{
    const char16_t mapped = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(0);
    AppendUtf8(out, mapped != 0 ? mapped : char16_t(b));
}

// Length of the valid UTF-8 sequence at the start of text (no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when it does not begin with one.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// Length of the sequence at the start of text in the old UTF-8 form of up to 6
// bytes (lead byte and trail bytes only, whatever value they spell), or 0.
std::size_t Utf8FormLength(std::string_view text)
{
    const auto b0 = static_cast<unsigned char>(text[0]);
    const std::size_t length = b0 < 0xC0   ? 0
                               : b0 < 0xE0 ? 2
                               : b0 < 0xF0 ? 3
                               : b0 < 0xF8 ? 4
                               : b0 < 0xFC ? 5
                               : b0 < 0xFE ? 6
                                           : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    return length;
}

// What mailers write under a charset label: a superset of it.
struct TWidening {
    std::string_view Label;  // upper case
    std::string_view Superset;
};

constexpr std::string_view kIso2022JpMs = "ISO-2022-JP-MS";

constexpr TWidening kWidenings[] = {
    {"ISO-8859-1", "WINDOWS-1252"},
    {"ISO8859-1", "WINDOWS-1252"},
    {"ISO_8859-1", "WINDOWS-1252"},
    {"ISO88591", "WINDOWS-1252"},
    {"LATIN1", "WINDOWS-1252"},
    {"L1", "WINDOWS-1252"},
    {"CP819", "WINDOWS-1252"},
    {"IBM819", "WINDOWS-1252"},
    {"US-ASCII", "WINDOWS-1252"},
    {"ASCII", "WINDOWS-1252"},
    {"ANSI_X3.4-1968", "WINDOWS-1252"},
    {"ISO-IR-100", "WINDOWS-1252"},
    {"ISO_8859-1:1987", "WINDOWS-1252"},
    {"SHIFT_JIS", "CP932"},
    {"SHIFT-JIS", "CP932"},
    {"SJIS", "CP932"},
    {"MS_KANJI", "CP932"},
    {"CSSHIFTJIS", "CP932"},
    {"X-SJIS", "CP932"},
    {"ISO-2022-JP", kIso2022JpMs},
    {"CSISO2022JP", kIso2022JpMs},
    {"GB2312", "GB18030"},
    {"EUC-CN", "GB18030"},
    {"EUCCN", "GB18030"},
    {"CSGB2312", "GB18030"},
    {"X-GBK", "GB18030"},
    {"GBK", "GB18030"},
    {"CP936", "GB18030"},
    {"EUC-KR", "CP949"},
    {"EUCKR", "CP949"},
    {"CSEUCKR", "CP949"},
    {"KS_C_5601-1987", "CP949"},
    {"KSC_5601", "CP949"},
    {"BIG5", "BIG5-HKSCS"},
    {"BIG-5", "BIG5-HKSCS"},
    {"CN-BIG5", "BIG5-HKSCS"},
    {"CSBIG5", "BIG5-HKSCS"},
    {"X-X-BIG5", "BIG5-HKSCS"},
};

void AppendShifted(std::string& out, char c)
{
    out += static_cast<char>(static_cast<unsigned char>(c) | 0x80);
}

// ISO-2022-JP as EUC-JP bytes (the same rows, so the Microsoft EUC-JP table
// reads the NEC and IBM rows too): two-byte sets (ESC $ @, ESC $ B) with the
// high bit set, JIS X 0212 (ESC $ ( D) after 0x8F, half-width katakana
// (ESC ( I) after 0x8E. Controls and bytes above 0x7F pass unchanged.
std::string Iso2022JpToEucJp(std::string_view text)
{
    enum class TSet { ascii, jis0208, jis0212, katakana } set = TSet::ascii;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest[0] == '\x1B') {
            if (rest.starts_with("\x1B$@") || rest.starts_with("\x1B$B")) {
                set = TSet::jis0208;
                i += 3;
            } else if (rest.starts_with("\x1B$(D")) {
                set = TSet::jis0212;
                i += 4;
            } else if (rest.starts_with("\x1B(I")) {
                set = TSet::katakana;
                i += 3;
            } else if (rest.starts_with("\x1B(B") || rest.starts_with("\x1B(J")) {
                set = TSet::ascii;
                i += 3;
            } else {
                out += rest[0];
                ++i;
            }
            continue;
        }
        const auto b = static_cast<unsigned char>(rest[0]);
        if (set == TSet::ascii || b < 0x21 || b > 0x7E) {
            out += rest[0];
            ++i;
        } else if (set == TSet::katakana) {
            out += '\x8E';
            AppendShifted(out, rest[0]);
            ++i;
        } else {
            if (set == TSet::jis0212) out += '\x8F';
            AppendShifted(out, rest[0]);
            if (rest.size() > 1) AppendShifted(out, rest[1]);
            i += 2;
        }
    }
    return out;
}

}  // namespace

std::string Utf8OrWindows1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            AppendWindows1252(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            i += std::max<std::size_t>(1, Utf8FormLength(text.substr(i)));
        }
    }
    return out;
}

std::string ReadingCharset(std::string_view label)
{
    const std::string upper = UpperCase(label);
    for (const TWidening& widening : kWidenings)
        if (upper == widening.Label) return std::string(widening.Superset);
    return upper;
}

bool TryReadToUtf8(std::string_view text, std::string_view charset, std::string& out)
{
    const std::string reading = ReadingCharset(charset);
    if (reading == kIso2022JpMs) return TryConvertToUtf8Replacing(Iso2022JpToEucJp(text), "EUC-JP-MS", out);
    return TryConvertToUtf8Replacing(text, reading, out);
}

std::string TextToUtf8ForDisplay(std::string_view text, std::string_view charset)
{
    std::string converted;
    if (!charset.empty() && TryReadToUtf8(text, charset, converted)) return converted;
    return Utf8OrWindows1252(text);
}

}  // namespace lw
