// Quoted-printable (RFC 2045) as mail bodies carry it: "=" and two hexadecimal
// digits stand for one byte, "=" at the end of a line is a soft line break, and
// any other "=" stands for itself.
#pragma once

#include "coders/LwCoder.h"

namespace lw {

// The longest run of characters the encoder lets a line grow to before it adds a
// soft line break; with the "=" and an escape of 3 no line exceeds 75 characters.
inline constexpr std::size_t kQuotedPrintableMaxRun = 71;
// The encoder reads its input in chunks of at most this many bytes.
inline constexpr std::size_t kQuotedPrintableChunk = 8192;

class TLwEncoderQuotedPrintable : public TLwEncoder {
public:
    using TLwEncoder::Encode;

    // Escapes "=", control characters, bytes from 127 up, a space or tab before CR or
    // LF and a dot that begins a line; CR and LF pass through unchanged. A space or tab
    // that is the last byte of the data stays as it is. Never fails.
    [[nodiscard]] std::string Encode(TStream& source, std::int64_t byteCount) override;
};

class TLwDecoderQuotedPrintable : public TLwDecoder {
public:
    // text is one encoded line with its CR LF. Spaces and tabs before the line end are
    // dropped; "=" with one or two hexadecimal digits (either case) gives a byte; "="
    // without digits drops up to two following CR or LF. Never fails.
    void DecodeToStream(std::string_view text, TStream& destination) override;
};

}  // namespace lw
