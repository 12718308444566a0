// The table coders: three bytes become four characters of a 64-character alphabet
// and back. base64, UU and XX differ only in their alphabet and fill character.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "coders/LwCoder.h"

namespace lw {

// A decode table: entry code-1 holds the 6-bit value of the character with that
// code (1 to 127), or 255 when the character is not in the alphabet. Codes 0 and
// 128 to 255 have no entry and count as 255.
using TLwDecodeTable = std::array<std::uint8_t, 127>;

inline constexpr std::uint8_t kNotInAlphabet = 255;

// Sets every entry to 255, then the entry of the alphabet's character at position p to p.
constexpr void BuildDecodeTable(std::string_view alphabet, TLwDecodeTable& table)
{
    table.fill(kNotInAlphabet);
    for (std::size_t p = 0; p < alphabet.size() && p < 64; ++p) {
        const auto code = static_cast<unsigned char>(alphabet[p]);
        if (code >= 1 && code <= 127) table[code - 1] = static_cast<std::uint8_t>(p);
    }
}

[[nodiscard]] constexpr TLwDecodeTable MakeDecodeTable(std::string_view alphabet)
{
    TLwDecodeTable table{};
    BuildDecodeTable(alphabet, table);
    return table;
}

class TLwEncoder3to4 : public TLwEncoder {
public:
    using TLwEncoder::Encode;

    // Fails with "Uneven size in Encode." when byteCount is limited and not a
    // multiple of 3. A last group of one or two bytes ends in fill characters.
    [[nodiscard]] std::string Encode(TStream& source, std::int64_t byteCount) override;

    // The four characters for the values b1>>2, (b1&3)<<4|b2>>4, (b2&15)<<2|b3>>6, b3&63.
    [[nodiscard]] std::array<char, 4> EncodeTriple(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const noexcept;

    // The 64 characters; position v stands for the value v.
    [[nodiscard]] std::string_view CodingTable() const noexcept { return {FCodingTable.data(), FCodingTable.size()}; }
    [[nodiscard]] char FillChar() const noexcept { return FFillChar; }
    void SetFillChar(char fill) noexcept { FFillChar = fill; }

protected:
    // codingTable must hold exactly 64 characters.
    TLwEncoder3to4(std::string_view codingTable, char fillChar);

    // The number of bytes Encode takes; fails with "Uneven size in Encode." first.
    [[nodiscard]] static std::int64_t CheckedByteCount(TStream& source, std::int64_t byteCount);
    // Reads exactly count bytes from source and encodes them.
    [[nodiscard]] std::string EncodeCount(TStream& source, std::int64_t count) const;

private:
    std::array<char, 64> FCodingTable{};
    char FFillChar;
};

class TLwDecoder4to3 : public TLwDecoder {
public:
    // Fails with "Uneven size in DecodeToStream." when the length of text is not a
    // multiple of 4; nothing is written then.
    void DecodeToStream(std::string_view text, TStream& destination) override;

    // The value V = x1<<18 | x2<<12 | x3<<6 | x4 of the four characters' table values,
    // unmasked (a 255 spills into the neighbouring byte), as the bytes V>>16, V>>8, V.
    [[nodiscard]] std::array<std::uint8_t, 3> DecodeQuad(const char* quad) const noexcept
    {
        const std::uint32_t v = QuadValue(reinterpret_cast<const unsigned char*>(quad));
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }

    // This decoder's own copy of its alphabet's table (entry code-1 for codes 1 to 127).
    [[nodiscard]] std::span<const std::uint8_t, 127> DecodeTable() const noexcept
    {
        return std::span<const std::uint8_t, 127>(FLookup.data() + 1, 127);
    }
    // The table value of a character: 255 outside the alphabet.
    [[nodiscard]] std::uint8_t DecodeValue(char c) const noexcept { return FLookup[static_cast<unsigned char>(c)]; }
    [[nodiscard]] char FillChar() const noexcept { return FFillChar; }
    void SetFillChar(char fill) noexcept { FFillChar = fill; }

protected:
    TLwDecoder4to3(const TLwDecodeTable& sharedTable, char fillChar) noexcept;

    // Decodes groups of four characters and writes the kept bytes with one write.
    void DecodeGroups(std::string_view text, TStream& destination) const;

private:
    [[nodiscard]] std::uint32_t QuadValue(const unsigned char* q) const noexcept
    {
        return (std::uint32_t{FLookup[q[0]]} << 18) | (std::uint32_t{FLookup[q[1]]} << 12) |
               (std::uint32_t{FLookup[q[2]]} << 6) | std::uint32_t{FLookup[q[3]]};
    }

    // Indexed by the character code itself; codes 0 and 128 to 255 hold 255, so no
    // lookup needs a range check.
    std::array<std::uint8_t, 256> FLookup{};
    char FFillChar;
};

}  // namespace lw
