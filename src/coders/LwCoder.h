// The transfer coders' common bases: an encoder turns bytes into text (base64,
// quoted-printable, UU, XX), a decoder turns text back into bytes. Coders know
// nothing of messages; every call starts afresh, so one decoder can decode the
// lines of one body call by call. Whoever creates a coder owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/LwStreams.h"

namespace lw {

class TLwEncoder {
public:
    // The byte count that stands for "no limit" in Encode.
    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int32_t>::max();

    TLwEncoder() = default;
    virtual ~TLwEncoder() = default;
    TLwEncoder(const TLwEncoder&) = delete;
    TLwEncoder& operator=(const TLwEncoder&) = delete;

    // Encodes at most byteCount bytes from the source's current position and leaves
    // the source after the bytes consumed.
    [[nodiscard]] virtual std::string Encode(TStream& source, std::int64_t byteCount) = 0;
    // Encodes every byte of text.
    [[nodiscard]] std::string Encode(std::string_view text);

    // Encodes text with a new encoder of class T, e.g. EncodeText<TLwEncoderQuotedPrintable>(line).
    template <class T>
    [[nodiscard]] static std::string EncodeText(std::string_view text)
    {
        T encoder;
        return encoder.Encode(text);
    }

protected:
    // The number of bytes Encode takes: byteCount (all when kNoLimit), at most what
    // remains after the source's position, never negative.
    [[nodiscard]] static std::int64_t BytesToEncode(TStream& source, std::int64_t byteCount);
};

class TLwDecoder {
public:
    TLwDecoder() = default;
    virtual ~TLwDecoder() = default;
    TLwDecoder(const TLwDecoder&) = delete;
    TLwDecoder& operator=(const TLwDecoder&) = delete;

    // Decodes text and writes the bytes at the destination's position with a single
    // write; writes nothing when there are none.
    virtual void DecodeToStream(std::string_view text, TStream& destination) = 0;

protected:
    // Collects the output of one DecodeToStream call: on the stack for a line,
    // one heap block for longer texts. Capacity is fixed at construction.
    class TOutputBuffer {
    public:
        explicit TOutputBuffer(std::size_t capacity);
        TOutputBuffer(const TOutputBuffer&) = delete;
        TOutputBuffer& operator=(const TOutputBuffer&) = delete;

        [[nodiscard]] unsigned char* Data() noexcept { return FData; }
        // Writes the first size bytes to destination in one write (nothing when size is 0).
        void WriteTo(TStream& destination, std::size_t size) const;

    private:
        static constexpr std::size_t kInlineCapacity = 1024;
        unsigned char FInline[kInlineCapacity];
        std::unique_ptr<unsigned char[]> FHeap;
        unsigned char* FData;
    };
};

// Class references: factories that create a coder of one concrete class.
using TLwEncoderClass = std::unique_ptr<TLwEncoder> (*)();
using TLwDecoderClass = std::unique_ptr<TLwDecoder> (*)();

template <class T>
[[nodiscard]] std::unique_ptr<TLwEncoder> CreateEncoder()
{
    return std::make_unique<T>();
}

template <class T>
[[nodiscard]] std::unique_ptr<TLwDecoder> CreateDecoder()
{
    return std::make_unique<T>();
}

}  // namespace lw
