/*
 * Rewrites text so that control characters and malformed UTF-8 appear as escapes. VisibleText
 * copies runs of printable ASCII whole and takes the rest one sequence at a time:
 * Utf8SequenceLength validates it, then CodePoint decodes it. CodePoint checks nothing itself, so
 * it must be given only a sequence that passed that test.
 */
#include "LwCliText.h"

#include <cstdio>

#include "verdict/LwSenderDisplay.h"

namespace lw::cli {

namespace {

[[nodiscard]] std::string Escaped(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

[[nodiscard]] char32_t CodePoint(std::string_view sequence)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
    if (sequence.size() == 1) return byte(0);
    // The shift leaves the payload bits of the lead byte: for three bytes 0xFF >> 4 is 0x0F. E2 80
    // AE gives 2, then 0x80, then 0x202E.
    char32_t code = byte(0) & (0xFFu >> (sequence.size() + 1));
    for (std::size_t k = 1; k < sequence.size(); ++k) code = (code << 6) | (byte(k) & 0x3Fu);
    return code;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80 gives 0xD800)
    // and values past the end of Unicode (F4 90 80 80 gives 0x110000).
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string VisibleText(std::string_view text, TLayout layout)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII, most of any text, goes through as a whole run.
        std::size_t plain = i;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == text.size()) break;
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += Escaped("\\x%02x", static_cast<unsigned char>(text[i]));
            // Only one byte is skipped, so a valid character after a broken lead is kept: E2 41
            // becomes \xe2A.
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        const char32_t code = CodePoint(sequence);
        i += length;
        // A carriage return is not kept even in Multiline; it comes out as \x0d.
        const bool keep = layout == TLayout::Multiline && (code == '\n' || code == '\t');
        if ((code < 0x20 || code == 0x7F) && !keep) {
            out += Escaped("\\x%02x", static_cast<unsigned>(code));
        } else if ((code >= 0x80 && code <= 0x9F) || IsBidiControl(code)) {
            out += Escaped("\\u%04x", static_cast<unsigned>(code));
        } else {
            out += sequence;
        }
    }
    return out;
}

}  // namespace lw::cli
