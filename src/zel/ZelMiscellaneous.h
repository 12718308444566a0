// Number texts and the HTML table-cell helper of the information components
// (the message-box and HTML-loading helpers live in the GUI unit ZelMiscellaneousGui).
#pragma once

#include <cstdint>
#include <string>

namespace lw {

// The separators a number text uses.
struct TZelNumberFormat {
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
    // The user's locale (LC_NUMERIC); a locale without a thousands separator gets ",".
    [[nodiscard]] static TZelNumberFormat UserDefault();
};

class TZelFormatting {
public:
    // Value with thousands separators and no decimal (Whole) or one decimal, rounded.
    [[nodiscard]] static std::string FormatNumber(double value, bool whole);
    [[nodiscard]] static std::string FormatNumber(double value, bool whole, const TZelNumberFormat& fmt);
    // Bytes / 1024 (FormatKB) or / 1048576 (FormatMB) in floating point, followed by " KB" / " MB".
    [[nodiscard]] static std::string FormatKB(std::int64_t bytes, bool whole);
    [[nodiscard]] static std::string FormatKB(std::int64_t bytes, bool whole, const TZelNumberFormat& fmt);
    [[nodiscard]] static std::string FormatMB(std::int64_t bytes, bool whole);
    [[nodiscard]] static std::string FormatMB(std::int64_t bytes, bool whole, const TZelNumberFormat& fmt);
};

// Text, or "&nbsp;" when Text is empty (so that the table cell is drawn). The text is
// put in as it is: callers pass HTML.
[[nodiscard]] std::string HtmlCell(const std::string& text);

// Text with "&", "<", ">" and '"' written as HTML entities, for putting outside text into HTML.
[[nodiscard]] std::string HtmlEscape(const std::string& text);

}  // namespace lw
