#include "coders/LwCoderQuotedPrintable.h"

#include <array>
#include <cstring>

namespace lw {

namespace {

constexpr bool IsLineBreak(char c) noexcept
{
    return c == '\r' || c == '\n';
}
constexpr bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// The value of a hexadecimal digit in either case, -1 for any other byte.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int d = 0; d < 10; ++d) table['0' + d] = static_cast<std::int8_t>(d);
    for (int d = 0; d < 6; ++d) {
        table['A' + d] = static_cast<std::int8_t>(10 + d);
        table['a' + d] = static_cast<std::int8_t>(10 + d);
    }
    return table;
}();

constexpr int HexValue(char c) noexcept
{
    return kHexValue[static_cast<unsigned char>(c)];
}

// Skips up to two CR or LF characters at position i.
std::size_t SkipLineBreak(std::string_view text, std::size_t i) noexcept
{
    for (int k = 0; k < 2 && i < text.size() && IsLineBreak(text[i]); ++k) ++i;
    return i;
}

// Builds the encoded text byte by byte. A soft line break is written only when more
// output follows it, because the result does not end in a line break of its own.
class TQuotedPrintableWriter {
public:
    explicit TQuotedPrintableWriter(std::string& out) : FOut(out) {}

    // next: the byte after c, or -1 when c is the last byte of the data.
    void Put(unsigned char c, int next)
    {
        if (IsBlank(static_cast<char>(c))) {
            if (next == '\r' || next == '\n')
                Escape(c);
            else
                Raw(c);
        } else if (c == '.') {
            if (FLineEmpty)
                Escape(c);
            else
                Raw(c);
        } else if (c == '=') {
            Escape(c);
        } else if ((c >= '!' && c <= '~') || IsLineBreak(static_cast<char>(c))) {
            Raw(c);
        } else {
            Escape(c);
        }
        if (IsLineBreak(static_cast<char>(c))) FRun = 0;
        if (FRun > kQuotedPrintableMaxRun) SoftBreak();
    }

private:
    void BeginOutput()
    {
        if (FBreakPending) FOut += "\r\n";
        FBreakPending = false;
        FLineEmpty = false;
    }

    void Raw(unsigned char c)
    {
        BeginOutput();
        FOut += static_cast<char>(c);
        ++FRun;
    }

    void Escape(unsigned char c)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        BeginOutput();
        const char escape[3] = {'=', kDigits[c >> 4], kDigits[c & 15]};
        FOut.append(escape, 3);
        FRun += 3;
    }

    void SoftBreak()
    {
        FOut += '=';
        FBreakPending = true;
        FLineEmpty = true;
        FRun = 0;
    }

    std::string& FOut;
    std::size_t FRun = 0;  // characters of the current line after its last CR or LF
    bool FLineEmpty = true;
    bool FBreakPending = false;
};

}  // namespace

std::string TLwEncoderQuotedPrintable::Encode(TStream& source, std::int64_t byteCount)
{
    auto remaining = static_cast<std::size_t>(BytesToEncode(source, byteCount));
    std::string out;
    out.reserve(remaining + remaining / 8);
    TQuotedPrintableWriter writer(out);
    unsigned char chunk[kQuotedPrintableChunk];
    // Each byte is put once the byte after it is known, also across chunk boundaries,
    // so that a blank at the end of a chunk is escaped before a line break like any other.
    int held = -1;
    while (remaining > 0) {
        const std::size_t n = std::min(remaining, sizeof chunk);
        source.ReadBuffer(chunk, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (held >= 0) writer.Put(static_cast<unsigned char>(held), chunk[i]);
            held = chunk[i];
        }
        remaining -= n;
    }
    if (held >= 0) writer.Put(static_cast<unsigned char>(held), -1);
    return out;
}

void TLwDecoderQuotedPrintable::DecodeToStream(std::string_view text, TStream& destination)
{
    // Drop the spaces and tabs among the trailing blanks and line breaks; keep the breaks.
    std::size_t end = text.size();
    while (end > 0 && (IsBlank(text[end - 1]) || IsLineBreak(text[end - 1]))) --end;
    std::string trimmed;
    const std::string_view tail = text.substr(end);
    if (tail.find_first_of(" \t") != std::string_view::npos) {
        trimmed.assign(text.substr(0, end));
        for (const char c : tail)
            if (IsLineBreak(c)) trimmed += c;
        text = trimmed;
    }

    // The output is never longer than the text: each escape of 3 or more characters
    // gives at most 3 bytes.
    TOutputBuffer output(text.size());
    unsigned char* out = output.Data();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto* equals = static_cast<const char*>(std::memchr(text.data() + i, '=', text.size() - i));
        const std::size_t stop = equals ? static_cast<std::size_t>(equals - text.data()) : text.size();
        std::memcpy(out, text.data() + i, stop - i);
        out += stop - i;
        if (!equals || stop + 1 >= text.size()) break;
        i = stop + 1;
        if (IsLineBreak(text[i])) {
            i = SkipLineBreak(text, i);  // a soft line break
            continue;
        }
        if (i + 1 >= text.size() || HexValue(text[i]) < 0 || HexValue(text[i + 1]) < 0) {
            // Not an escape (RFC 2045 section 6.7, note 1): the "=" stands for itself.
            *out++ = '=';
            continue;
        }
        const int value = HexValue(text[i]) * 16 + HexValue(text[i + 1]);
        i += 2;
        if (value == ' ' && i < text.size() && IsLineBreak(text[i])) {
            std::memcpy(out, " \r\n", 3);
            out += 3;
            i = SkipLineBreak(text, i);
        } else {
            *out++ = static_cast<unsigned char>(value);
        }
    }
    output.WriteTo(destination, static_cast<std::size_t>(out - output.Data()));
}

}  // namespace lw
