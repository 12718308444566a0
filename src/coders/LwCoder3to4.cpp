/*
 * Turns bytes into groups of four characters and back by table lookup. Encoding checks the
 * requested size, then reads the source in chunks and maps three bytes at a time. Decoding joins
 * four table values into 24 bits and lets the fill characters decide how many bytes stay. Both
 * size their output before the loop, so loop and size formula must change together.
 */
#include "coders/LwCoder3to4.h"

#include <algorithm>
#include <cassert>

#include "rtl/LwException.h"

namespace lw {

TLwEncoder3to4::TLwEncoder3to4(std::string_view codingTable, char fillChar) : FFillChar(fillChar)
{
    assert(codingTable.size() == FCodingTable.size());
    std::copy_n(codingTable.begin(), std::min(codingTable.size(), FCodingTable.size()), FCodingTable.begin());
}

std::array<char, 4> TLwEncoder3to4::EncodeTriple(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const noexcept
{
    return {FCodingTable[b1 >> 2], FCodingTable[((b1 & 3) << 4) | (b2 >> 4)],
            FCodingTable[((b2 & 15) << 2) | (b3 >> 6)], FCodingTable[b3 & 63]};
}

std::int64_t TLwEncoder3to4::CheckedByteCount(TStream& source, std::int64_t byteCount)
{
    // The test is on the requested count, before it is cut to what remains: asking for 6 bytes
    // with 4 left passes and ends in a short group.
    if (byteCount != kNoLimit && byteCount % 3 != 0) throw ELwException("Uneven size in Encode.");
    return BytesToEncode(source, byteCount);
}

std::string TLwEncoder3to4::EncodeCount(TStream& source, std::int64_t count) const
{
    // Read in whole groups of three so that only the last chunk can end in a short group.
    constexpr std::size_t kChunk = 3 * 4096;
    unsigned char chunk[kChunk];
    const auto total = static_cast<std::size_t>(count);
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    std::string text((total + 2) / 3 * 4, '\0');
    char* out = text.data();
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(kChunk, total - done);
        source.ReadBuffer(chunk, n);
        const std::size_t whole = n / 3 * 3;
        for (std::size_t i = 0; i < whole; i += 3, out += 4) {
            const auto quad = EncodeTriple(chunk[i], chunk[i + 1], chunk[i + 2]);
            std::copy(quad.begin(), quad.end(), out);
        }
        // Missing bytes count as 0 and their characters become fill: a lone byte 77 gives the
        // values 19 and 16, then two fills.
        if (whole < n) {
            const bool two = n - whole == 2;
            auto quad = EncodeTriple(chunk[whole], two ? chunk[whole + 1] : 0, 0);
            quad[3] = FFillChar;
            if (!two) quad[2] = FFillChar;
            std::copy(quad.begin(), quad.end(), out);
            out += 4;
        }
        done += n;
    }
    return text;
}

std::string TLwEncoder3to4::Encode(TStream& source, std::int64_t byteCount)
{
    return EncodeCount(source, CheckedByteCount(source, byteCount));
}

TLwDecoder4to3::TLwDecoder4to3(const TLwDecodeTable& sharedTable, char fillChar) noexcept : FFillChar(fillChar)
{
    // Entry 0 of the shared table belongs to code 1, so the copy starts one place later; code 0
    // and the codes from 128 keep 255.
    FLookup.fill(kNotInAlphabet);
    std::copy(sharedTable.begin(), sharedTable.end(), FLookup.begin() + 1);
}

void TLwDecoder4to3::DecodeToStream(std::string_view text, TStream& destination)
{
    DecodeGroups(text, destination);
}

void TLwDecoder4to3::DecodeGroups(std::string_view text, TStream& destination) const
{
    if (text.size() % 4 != 0) throw ELwException("Uneven size in DecodeToStream.");
    const std::size_t groups = text.size() / 4;
    TOutputBuffer output(groups * 3);
    unsigned char* out = output.Data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto fill = static_cast<unsigned char>(FFillChar);
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        // A fill outside the alphabet reads as 255, but its bits stay below the kept bytes: bits 0
        // to 7 from the fourth place, 6 to 13 from the third. The next group overwrites the bytes
        // not kept.
        const std::uint32_t v = QuadValue(in);
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
        // A fill in the third place keeps one byte, else a fill in the fourth keeps two.
        out += in[2] == fill ? 1 : 3 - static_cast<std::size_t>(in[3] == fill);
    }
    output.WriteTo(destination, static_cast<std::size_t>(out - output.Data()));
}

}  // namespace lw
