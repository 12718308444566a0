#include <gtest/gtest.h>

#include <string>

#include "rtl/LwStreams.h"

namespace lw {
namespace {

// Counts the writes that reach the target, to show that small writes are collected.
class TCountingStream : public TMemoryStream {
public:
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        ++Writes;
        return TMemoryStream::Write(buffer, count);
    }
    int Writes = 0;
};

TEST(LwBufferedWriteStream, CollectsSmallWritesAndKeepsTheirOrder)
{
    TCountingStream target;
    std::string expected;
    {
        TBufferedWriteStream buffered(target, 16);
        for (int i = 0; i < 10; ++i) {
            const std::string piece = "line" + std::to_string(i) + "\r\n";
            buffered.WriteString(piece);
            expected += piece;
        }
        buffered.WriteString(std::string(40, 'x'));  // larger than the buffer: goes straight through
        expected += std::string(40, 'x');
        buffered.WriteString("tail");
        expected += "tail";
        buffered.Flush();
        EXPECT_EQ(target.DataString(), expected);
        EXPECT_LT(target.Writes, 12);
        buffered.WriteString("!");
    }
    EXPECT_EQ(target.DataString(), expected + "!");  // the destructor flushed
}

TEST(LwBufferedWriteStream, SizeAndPositionSeeThePendingBytes)
{
    TMemoryStream target;
    TBufferedWriteStream buffered(target);
    buffered.WriteString("abc");
    EXPECT_EQ(buffered.Size(), 3);
    EXPECT_EQ(buffered.Position(), 3);
}

}  // namespace
}  // namespace lw
