/*
 * Converts, trims, compares and formats 8-bit text without consulting the locale for letter case.
 * All integer parsing runs through one routine that takes the bounds of the wanted type; the
 * raising and defaulting variants are thin layers over the Try functions. Comparisons fold ASCII
 * letters only, leaving UTF-8 bytes untouched. Formatting measures the result before writing it,
 * and the system-error exception builds its message that way.
 */
#include "rtl/LwSysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace lw {

namespace {

bool IsBlank(char c)
{
    // The cast matters where char is signed: UTF-8 bytes of 128 and up would be negative and count
    // as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

char AsciiUpper(char c)
{
    // ASCII upper and lower case letters lie 32 apart; the range test leaves other bytes
    // unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts leading blanks, a sign, then decimal digits or a hex prefix and hex digits.
// Nothing may follow the digits.
bool ParseInteger(std::string_view s, std::int64_t minValue, std::int64_t maxValue, std::int64_t& out)
{
    // Only spaces are skipped here, so a leading tab makes the text invalid, unlike in Trim.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix, so "-$1F" is -31. A lone "0" fails the two-character test
    // and stays decimal.
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    }
    // Catches empty text, a sign alone and a prefix without digits, such as "0x".
    if (i >= s.size()) return false;
    // Accumulate as unsigned magnitude; hex values may use the full unsigned range of the type.
    const std::uint64_t limit =
        base == 16 && !negative
            ? (maxValue == std::numeric_limits<std::int32_t>::max() ? std::uint64_t{0xFFFFFFFFu}
                                                                    : std::numeric_limits<std::uint64_t>::max())
            : (negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1 : static_cast<std::uint64_t>(maxValue));
    // For a negative number the limit is one above the positive maximum, and it is computed from
    // minValue + 1 because negating minValue itself would overflow.
    std::uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        int d = base == 16 ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0) return false;
        // Tests for overflow before multiplying. With the 32-bit limit 2147483647 and magnitude
        // 214748364, a final 7 gives (2147483647 - 7) / 10 = 214748364 and passes; a final 8 gives
        // 214748363 and is refused.
        if (magnitude > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    if (negative) {
        // Negates in unsigned arithmetic, so the most negative value is reached without signed
        // overflow.
        out = magnitude == 0 ? 0 : static_cast<std::int64_t>(0 - magnitude);
    } else if (base == 16 && maxValue == std::numeric_limits<std::int32_t>::max()) {
        // Unsigned hex is taken as a bit pattern: for the 32-bit type "$FFFFFFFF" becomes -1 and
        // "$7FFFFFFF" stays 2147483647. Going through int32_t extends the sign into the 64-bit
        // result.
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else {
        out = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

[[noreturn]] void RaiseConvertError(std::string_view s)
{
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view s, std::int32_t& out) noexcept
{
    std::int64_t v = 0;
    if (!ParseInteger(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v))
        return false;
    // The parser has already held the value to the 32-bit range, so the cast loses nothing; out is
    // assigned only on success.
    out = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view s, std::int64_t& out) noexcept
{
    return ParseInteger(s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), out);
}

std::int32_t StrToInt(std::string_view s)
{
    std::int32_t v = 0;
    if (!TryStrToInt(s, v)) RaiseConvertError(s);
    return v;
}

std::int64_t StrToInt64(std::string_view s)
{
    std::int64_t v = 0;
    if (!TryStrToInt64(s, v)) RaiseConvertError(s);
    return v;
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept
{
    std::int32_t v = def;
    // Any failure gives def, overflow as well as malformed text.
    return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) noexcept
{
    std::int64_t v = def;
    return TryStrToInt64(s, v) ? v : def;
}

std::string IntToStr(std::int64_t v)
{
    return std::to_string(v);
}

std::string Trim(std::string_view s)
{
    // For text made only of blanks, begin reaches end and the second loop doesn't run, giving an
    // empty string.
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

std::string TrimLeft(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s)
{
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

// Folding to upper case decides where characters between Z and a fall: "_" (95) sorts after "B"
// (66), so "a_" comes after "ab".
int CompareText(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // All shared characters matched, so the shorter text comes first: "ab" is less than "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) noexcept
{
    // Texts of different length can't be equal, so the length test saves the scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) noexcept
{
    // The length test comes first so that the slice has the full prefix length. An empty prefix
    // matches any text.
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

std::string FormatV(const char* fmt, va_list args)
{
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and leaves args for the
    // pass that writes.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // Makes room for the terminating NUL that vsnprintf writes, then cuts it off again: "%d"
        // with 42 measures 2, grows to 3 and ends at 2. An empty result or a formatting error
        // gives an empty string.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<std::size_t>(n));
    }
    return out;
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = FormatV(fmt, args);
    va_end(args);
    return out;
}

}  // namespace lw

namespace lw {

std::string SysErrorMessage(int errorCode)
{
    // The text is copied into the returned string before this local buffer goes out of scope.
    char buf[256];
    // GNU strerror_r returns the text (which may or may not live in buf).
    return ::strerror_r(errorCode, buf, sizeof buf);
}

// The code is passed in rather than read from errno here, so callers should save errno before
// other calls can change it.
EOSError::EOSError(int errorCode)
    : std::runtime_error(Format("System Error.  Code: %d.\n%s", errorCode, SysErrorMessage(errorCode).c_str())),
      FErrorCode(errorCode)
{
}

}  // namespace lw
