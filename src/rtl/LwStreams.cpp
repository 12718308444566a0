/*
 * Moves bytes between callers and three kinds of storage: a growable memory block, a borrowed
 * read-only view and a file descriptor, with a buffering layer that can sit in front of another
 * stream. The base class builds its whole-buffer, copy and read-to-end helpers on the virtual
 * Read, Write and Seek, so a new kind of stream supplies those and SetSize. Both memory streams
 * share one pair of helpers for reading and seeking. The buffering layer keeps no position of its
 * own, so it must empty its buffer before the target is read, moved, measured or resized. Failures
 * surface as EStreamError.
 */
#include "rtl/LwStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lw {

namespace {

// Read and Seek of the streams over bytes in memory; a position may lie beyond the end.
std::size_t ReadFromBytes(std::string_view data, std::size_t& position, void* buffer, std::size_t count)
{
    // Must come before the subtraction below: the sizes are unsigned, so a position of 12 in 10
    // bytes would wrap to a huge count.
    if (position >= data.size()) return 0;
    // With 10 bytes, position 7 and count 8, only 3 bytes are copied and the position ends at 10.
    const std::size_t n = std::min(count, data.size() - position);
    std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
}

std::int64_t SeekWithinBytes(std::size_t size, std::size_t& position, std::int64_t offset, TSeekOrigin origin)
{
    // soBeginning keeps this zero base; the other origins replace it. For example, soEnd with
    // offset -4 on 10 bytes gives position 6.
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(position);
    if (origin == TSeekOrigin::soEnd) base = static_cast<std::int64_t>(size);
    const std::int64_t pos = base + offset;
    // Checked before the position is assigned, so a refused seek leaves the stream where it was.
    // There is no upper check.
    if (pos < 0) throw EStreamError("Stream seek error");
    position = static_cast<std::size_t>(pos);
    return pos;
}

}  // namespace

// Fallback for streams that don't override it: it finds the size by seeking to the end, then
// restores the saved position.
std::int64_t TStream::Size()
{
    const std::int64_t pos = Position();
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    // One Read call must deliver the whole count. On a short read the bytes obtained are already
    // in the buffer and the position has moved past them.
    if (Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// Moves the data in blocks of at most 64 KiB, so memory use doesn't grow with count. The target is
// written from its current position. If a block fails, the blocks before it stay written.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // Zero means the whole source, rewound first; any other count starts at the source's current
    // position. An empty source then gives a count of 0 and the loop is skipped.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<char> buffer(kChunk);
    std::int64_t copied = 0;
    while (copied < count) {
        // The last block is cut to what is left: 150000 bytes go as 65536, 65536 and 18928.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, kChunk));
        source.ReadBuffer(buffer.data(), want);
        WriteBuffer(buffer.data(), want);
        copied += static_cast<std::int64_t>(want);
    }
    return copied;
}

std::string TStream::ReadRemaining()
{
    std::string out;
    char buffer[16 * 1024];
    for (;;) {
        const std::size_t n = Read(buffer, sizeof buffer);
        // Only a read of 0 bytes ends the loop; a short read is appended and reading goes on.
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    return ReadFromBytes({FData.data(), FData.size()}, FPosition, buffer, count);
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    // An empty write returns before the resize, so it doesn't extend the data even when the
    // position lies beyond the end.
    if (count == 0) return 0;
    // Grows only when the write passes the end. After a seek beyond the end, the gap is filled
    // with zero bytes: size 4, position 6 and count 2 give size 8 with bytes 4 and 5 zero.
    if (FPosition + count > FData.size()) FData.resize(FPosition + count);
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return SeekWithinBytes(FData.size(), FPosition, offset, origin);
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0) throw EStreamError("Stream size error");
    FData.resize(static_cast<std::size_t>(newSize));
    // Pulls the position back when the data shrinks below it; growing adds zero bytes and leaves
    // the position alone.
    FPosition = std::min(FPosition, FData.size());
}

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count)
{
    return ReadFromBytes(FData, FPosition, buffer, count);
}

std::size_t TReadOnlyMemoryStream::Write(const void*, std::size_t)
{
    // Raised for any count, zero included.
    throw EStreamError("Stream is read-only");
}

std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    return SeekWithinBytes(FData.size(), FPosition, offset, origin);
}

void TReadOnlyMemoryStream::SetSize(std::int64_t)
{
    throw EStreamError("Stream is read-only");
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions) : FFileName(fileName)
{
    // Close-on-exec keeps the descriptor from being inherited by programs this process starts.
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::fmCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case TFileMode::fmCreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case TFileMode::fmOpenRead:
            flags |= O_RDONLY;
            break;
        case TFileMode::fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case TFileMode::fmOpenReadWrite:
            flags |= O_RDWR;
            break;
    }
    // The permission bits matter only for the modes with O_CREAT, and the process umask can clear
    // some of them.
    FHandle = ::open(fileName.c_str(), flags, static_cast<mode_t>(permissions));
    if (FHandle < 0) throw EStreamError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(FHandle);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(FHandle, buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read interrupted by a signal before any data arrived is simply repeated; other errors
        // raise.
        if (errno != EINTR) throw EStreamError("Error reading \"" + FFileName + "\": " + std::strerror(errno));
    }
}

// The system may accept fewer bytes than asked, so the loop continues from the first unwritten
// byte until all are taken. A normal return therefore equals count; after an error, earlier bytes
// may already be in the file.
std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(FHandle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EStreamError("Error writing \"" + FFileName + "\": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
    if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
    const off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (pos < 0) throw EStreamError("Stream seek error");
    return pos;
}

std::int64_t TFileStream::Size()
{
    struct stat status {};
    if (::fstat(FHandle, &status) != 0)
        throw EStreamError("Error reading the size of \"" + FFileName + "\": " + std::strerror(errno));
    return static_cast<std::int64_t>(status.st_size);
}

void TFileStream::SetSize(std::int64_t newSize)
{
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Error resizing \"" + FFileName + "\": " + std::strerror(errno));
    // ftruncate doesn't move the file offset. Without this step a write after shrinking would
    // start beyond the new end and leave a gap of zeros.
    if (Position() > newSize) SetPosition(newSize);
}

// The target is held by reference and must outlive this object, whose destructor still writes to
// it. A requested size of 0 becomes 1, with which every non-empty write goes straight to the
// target.
TBufferedWriteStream::TBufferedWriteStream(TStream& target, std::size_t bufferSize)
    : FTarget(target), FBuffer(std::max<std::size_t>(bufferSize, 1))
{
}

TBufferedWriteStream::~TBufferedWriteStream()
{
    try {
        Flush();
    } catch (const EStreamError&) {
        // Nobody can be told from a destructor; callers that care call Flush().
    }
}

void TBufferedWriteStream::Flush()
{
    const std::size_t pending = FUsed;
    FUsed = 0;  // a failed write is not retried by the destructor
    if (pending > 0) FTarget.WriteBuffer(FBuffer.data(), pending);
}

std::size_t TBufferedWriteStream::Write(const void* buffer, std::size_t count)
{
    // Data that would fill the buffer by itself skips the copy. The pending bytes must go out
    // first, or they would land after newer data.
    if (count >= FBuffer.size()) {
        Flush();
        FTarget.WriteBuffer(buffer, count);
        return count;
    }
    // With a 10-byte buffer holding 7, a write of 5 flushes the 7 and then stores the 5. A write
    // of 3 fits exactly and stays pending until a later call.
    if (FUsed + count > FBuffer.size()) Flush();
    std::memcpy(FBuffer.data() + FUsed, buffer, count);
    FUsed += count;
    return count;
}

std::size_t TBufferedWriteStream::Read(void* buffer, std::size_t count)
{
    Flush();
    return FTarget.Read(buffer, count);
}

std::int64_t TBufferedWriteStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // The target's position lags by the pending bytes, so a seek relative to the current position
    // needs them written first. With the target at 100 and 20 bytes pending, Position() thus
    // returns 120.
    Flush();
    return FTarget.Seek(offset, origin);
}

void TBufferedWriteStream::SetSize(std::int64_t newSize)
{
    Flush();
    FTarget.SetSize(newSize);
}

std::int64_t TBufferedWriteStream::Size()
{
    // Pending bytes may extend the target, so they are written before it is measured.
    Flush();
    return FTarget.Size();
}

}  // namespace lw
