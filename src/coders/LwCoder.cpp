/*
 * Holds the shared parts of the coders: encoding a string through a memory stream, limiting byte
 * counts, and a decoder output buffer.
 */
#include "coders/LwCoder.h"

#include <algorithm>

namespace lw {

std::string TLwEncoder::Encode(std::string_view text)
{
    TReadOnlyMemoryStream source(text);
    return Encode(source, kNoLimit);
}

std::int64_t TLwEncoder::BytesToEncode(TStream& source, std::int64_t byteCount)
{
    const std::int64_t remaining = std::max<std::int64_t>(source.Size() - source.Position(), 0);
    if (byteCount == kNoLimit) return remaining;
    // With 6 bytes left, a count of 100 gives 6.
    return std::clamp<std::int64_t>(byteCount, 0, remaining);
}

TLwDecoder::TOutputBuffer::TOutputBuffer(std::size_t capacity) : FData(FInline)
{
    // Small buffers use the inline array and avoid a heap allocation.
    if (capacity > kInlineCapacity) {
        FHeap = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        FData = FHeap.get();
    }
}

void TLwDecoder::TOutputBuffer::WriteTo(TStream& destination, std::size_t size) const
{
    if (size > 0) destination.WriteBuffer(FData, size);
}

}  // namespace lw
