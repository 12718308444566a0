/*
 * Turns numbers and byte counts into display text, and plain text into HTML. The overloads without
 * a format look up the user's separators on each call and hand over to the overload that takes
 * one. The KB and MB texts scale their bytes and then go through FormatNumber, so rounding and
 * grouping are decided in one place.
 */
#include "zel/ZelMiscellaneous.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>

namespace lw {

TZelNumberFormat TZelNumberFormat::UserDefault()
{
    TZelNumberFormat fmt;
    // The empty name selects the locale named by the environment. A separate locale object leaves
    // the process's own locale alone; if it cannot be made, the "," and "." defaults stand.
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return fmt;
    // Both texts are copied into strings because the returned pointers may not be used once loc is
    // freed.
    const std::string thousands = ::nl_langinfo_l(THOUSEP, loc);
    const std::string decimal = ::nl_langinfo_l(RADIXCHAR, loc);
    ::freelocale(loc);
    if (!thousands.empty()) fmt.ThousandSeparator = thousands;
    if (!decimal.empty()) fmt.DecimalSeparator = decimal;
    return fmt;
}

std::string TZelFormatting::FormatNumber(double value, bool whole)
{
    return FormatNumber(value, whole, TZelNumberFormat::UserDefault());
}

std::string TZelFormatting::FormatNumber(double value, bool whole, const TZelNumberFormat& fmt)
{
    // Infinity and NaN have no digits to group, so they leave here as plain text.
    if (!std::isfinite(value)) return std::to_string(value);
    // to_chars ignores the C locale, so the separators are exactly those of fmt.
    char digits[400];
    // The largest double has 309 integer digits, so 400 characters hold any finite value with its
    // decimal, and the conversion cannot run out of room.
    const auto res =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, whole ? 0 : 1);
    const std::string text(digits, res.ptr);
    const std::size_t dot = text.find('.');
    const std::string intPart = text.substr(0, dot);
    // The sign returns only if a nonzero digit survived rounding: -0.04 with one decimal gives
    // "0.0", not "-0.0".
    std::string result = std::signbit(value) && text.find_first_not_of("0.") != std::string::npos ? "-" : "";
    for (std::size_t i = 0; i < intPart.size(); ++i) {
        // A separator goes in wherever a multiple of three digits remains: "1234567" gets one at i
        // = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (intPart.size() - i) % 3 == 0) result += fmt.ThousandSeparator;
        result += intPart[i];
    }
    if (dot != std::string::npos) result += fmt.DecimalSeparator + text.substr(dot + 1);
    return result;
}

std::string TZelFormatting::FormatKB(std::int64_t bytes, bool whole)
{
    return FormatKB(bytes, whole, TZelNumberFormat::UserDefault());
}

std::string TZelFormatting::FormatKB(std::int64_t bytes, bool whole, const TZelNumberFormat& fmt)
{
    return FormatNumber(static_cast<double>(bytes) / 1024.0, whole, fmt) + " KB";
}

std::string TZelFormatting::FormatMB(std::int64_t bytes, bool whole)
{
    return FormatMB(bytes, whole, TZelNumberFormat::UserDefault());
}

std::string TZelFormatting::FormatMB(std::int64_t bytes, bool whole, const TZelNumberFormat& fmt)
{
    return FormatNumber(static_cast<double>(bytes) / 1048576.0, whole, fmt) + " MB";
}

std::string HtmlCell(const std::string& text)
{
    return text.empty() ? "&nbsp;" : text;
}

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the "&" of an entity just written is not escaped
    // again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace lw
