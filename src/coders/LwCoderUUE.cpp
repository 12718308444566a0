/*
 * Encodes and decodes single lines that begin with the character of their byte count. The base
 * classes handle the count and leave the groups to the table coders; the UU classes at the end
 * supply alphabet, fill and the treatment of spaces.
 */
#include "coders/LwCoderUUE.h"

#include <algorithm>

#include "rtl/LwException.h"

namespace lw {

std::string TLwEncoderUUEBase::Encode(TStream& source, std::int64_t byteCount)
{
    const std::int64_t count = CheckedByteCount(source, byteCount);
    // The limit applies to the bytes really taken, so kNoLimit passes when at most 63 remain.
    if (count > kMaxUUELineBytes) throw ELwException("Too many bytes for one encoded line.");
    std::string line(1, CodingTable()[static_cast<std::size_t>(count)]);
    line += EncodeCount(source, count);
    return line;
}

TLwDecoderUUEBase::TLwDecoderUUEBase(const TLwDecodeTable& sharedTable, bool spacesAreZero) noexcept
    : TLwDecoder4to3(sharedTable, kUUEDecoderFill), FSpacesAreZero(spacesAreZero)
{
    const auto table = DecodeTable();
    // Entry i belongs to code i + 1: in the UU table the value 0 is at entry 95, the backquote
    // (96).
    const auto zero = std::find(table.begin(), table.end(), 0);
    if (zero != table.end()) FZeroChar = static_cast<char>(zero - table.begin() + 1);
}

void TLwDecoderUUEBase::DecodeToStream(std::string_view line, TStream& destination)
{
    if (line.empty()) return;
    const auto normal = [this](char c) { return FSpacesAreZero && c == ' ' ? FZeroChar : c; };
    const std::size_t count = DecodeValue(normal(line.front()));
    const std::size_t whole = count / 3;
    const std::size_t rest = count % 3;
    const std::size_t size = 4 * whole + (rest == 0 ? 0 : 4);

    // At most 255 bytes are announced: 4 * 85 characters.
    char quads[4 * 85];
    const std::string_view data = line.substr(1);
    const std::size_t taken = std::min(data.size(), size);
    std::transform(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken), quads, normal);
    std::fill(quads + taken, quads + size, FZeroChar);
    // The count, not the sender's padding, places the fill: a count of 4 gives size 8 with fill at
    // 6 and 7, so DecodeGroups keeps 3 + 1 bytes.
    if (rest == 1) quads[size - 2] = FillChar();
    if (rest != 0) quads[size - 1] = FillChar();
    DecodeGroups({quads, size}, destination);
}

TLwEncoderUUE::TLwEncoderUUE() : TLwEncoderUUEBase(kUUEAlphabet, '`') {}

TLwDecoderUUE::TLwDecoderUUE() noexcept : TLwDecoderUUEBase(kUUEDecodeTable, true) {}

}  // namespace lw
