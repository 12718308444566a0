// Helpers shared by the coder tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "coders/LwCoder.h"
#include "rtl/LwStreams.h"

namespace lw::test {

// What one DecodeToStream call writes to an empty memory stream.
inline std::string Decode(TLwDecoder& decoder, std::string_view text)
{
    TMemoryStream out;
    decoder.DecodeToStream(text, out);
    return out.DataString();
}

// count bytes of every value, the same for every run.
inline std::string RandomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A memory stream that counts the calls of Write.
class TWriteCountingStream : public TMemoryStream {
public:
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        ++FWrites;
        return TMemoryStream::Write(buffer, count);
    }
    [[nodiscard]] int Writes() const noexcept { return FWrites; }

private:
    int FWrites = 0;
};

}  // namespace lw::test
