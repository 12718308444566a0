// UU encoding: lines of at most 63 bytes, each preceded by the alphabet character
// of its byte count. The UU alphabet is the backquote for 0, then the characters
// "!" to "_" for 1 to 63. The shared line format serves XX too (LwCoderXXE.h).
#pragma once

#include "coders/LwCoder3to4.h"

namespace lw {

inline constexpr std::string_view kUUEAlphabet = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
static_assert(kUUEAlphabet.size() == 64);

inline constexpr TLwDecodeTable kUUEDecodeTable = MakeDecodeTable(kUUEAlphabet);

// The decoders' fill: in neither the UU nor the XX alphabet.
inline constexpr char kUUEDecoderFill = '~';

// The most bytes one line can announce: its length character has 64 values.
inline constexpr std::int64_t kMaxUUELineBytes = 63;

class TLwEncoderUUEBase : public TLwEncoder3to4 {
public:
    using TLwEncoder::Encode;

    // The encoded bytes preceded by the character of their count. A line cannot
    // announce more than 63 bytes: a larger count fails with ELwException.
    [[nodiscard]] std::string Encode(TStream& source, std::int64_t byteCount) override;

protected:
    using TLwEncoder3to4::TLwEncoder3to4;
};

class TLwDecoderUUEBase : public TLwDecoder4to3 {
public:
    // Decodes one line: its first character gives the number of bytes n, and the rest
    // is cut or extended to the characters n needs (extended with the alphabet's zero
    // character, never reading outside the line). An empty line yields nothing.
    void DecodeToStream(std::string_view line, TStream& destination) override;

protected:
    // spacesAreZero: a space reads as the alphabet's zero character (UU's backquote).
    TLwDecoderUUEBase(const TLwDecodeTable& sharedTable, bool spacesAreZero) noexcept;

private:
    char FZeroChar = 0;
    bool FSpacesAreZero;
};

class TLwEncoderUUE : public TLwEncoderUUEBase {
public:
    TLwEncoderUUE();
};

class TLwDecoderUUE : public TLwDecoderUUEBase {
public:
    TLwDecoderUUE() noexcept;
};

}  // namespace lw
