/*
 * Gives the table coders the base64 alphabet and its fill, and adds a lenient decoder that gathers
 * values one character at a time. Its pending group lives on between calls, so a group may span
 * two lines. A fourth value or a "=" flushes the group; Finish must follow the last text to count
 * what is left over.
 */
#include "coders/LwCoderMIME.h"

namespace lw {

TLwEncoderMIME::TLwEncoderMIME() : TLwEncoder3to4(kBase64Alphabet, '=') {}

TLwDecoderMIME::TLwDecoderMIME() noexcept : TLwDecoder4to3(kBase64DecodeTable, '=') {}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void TLwDecoderMIMELenient::FlushGroup(unsigned char*& out)
{
    // Two values make one byte, three make two, four make three; one alone makes none.
    const std::uint32_t v = (std::uint32_t{FGroup[0]} << 18) | (std::uint32_t{FGroup[1]} << 12) |
                            (std::uint32_t{FGroup[2]} << 6) | std::uint32_t{FGroup[3]};
    const std::size_t bytes = FCount == 4 ? 3 : FCount == 3 ? 2 : FCount == 2 ? 1 : 0;
    if (FCount == 1) ++FDropped;
    for (std::size_t i = 0; i < bytes; ++i) *out++ = static_cast<unsigned char>(v >> (16 - 8 * i));
    FCount = 0;
    FGroup[0] = FGroup[1] = FGroup[2] = FGroup[3] = 0;
}

void TLwDecoderMIMELenient::DecodeToStream(std::string_view text, TStream& destination)
{
    // Up to three values may be pending from earlier calls, hence the extra 3: with three pending,
    // a text of one character completes a group of 3 bytes.
    TOutputBuffer output(text.size() / 4 * 3 + 3);
    unsigned char* out = output.Data();
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        const std::uint8_t value = code < 128 && code > 0 ? kBase64DecodeTable[code - 1] : kNotInAlphabet;
        if (value != kNotInAlphabet) {
            FGroup[FCount++] = value;
            if (FCount == 4) FlushGroup(out);
        } else if (c == '=') {
            if (FCount > 0) FlushGroup(out);  // fill ends the group; further "=" are ignored
        } else if (!IsBlank(c)) {
            ++FSkipped;
        }
    }
    output.WriteTo(destination, static_cast<std::size_t>(out - output.Data()));
}

void TLwDecoderMIMELenient::Finish()
{
    // The counters are not reset, so a further stream through the same decoder adds to them.
    FDropped += FCount;
    FCount = 0;
}

}  // namespace lw
