// Byte streams with a position and a size: the memory stream and the file
// stream that the message layers read from and write to. Positions and sizes
// are in bytes, 0-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// Raised when a stream cannot be opened, read or written.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    TStream() = default;
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Read up to count bytes; returns the number read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Write count bytes; returns the number written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t newSize) = 0;

    [[nodiscard]] std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    [[nodiscard]] virtual std::int64_t Size();

    // Whole-buffer variants: raise EStreamError when fewer bytes move.
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    void WriteString(std::string_view s) { WriteBuffer(s.data(), s.size()); }
    // Copies count bytes from source (all of it from its start when count is 0); returns bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
    // The bytes from the current position to the end.
    [[nodiscard]] std::string ReadRemaining();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string_view initial) : FData(initial.begin(), initial.end()) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    [[nodiscard]] std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

    void Clear() noexcept
    {
        FData.clear();
        FPosition = 0;
    }
    [[nodiscard]] const char* Memory() const noexcept { return FData.data(); }
    [[nodiscard]] std::string_view View() const noexcept { return {FData.data(), FData.size()}; }
    [[nodiscard]] std::string DataString() const { return {FData.data(), FData.size()}; }

private:
    std::vector<char> FData;
    std::size_t FPosition = 0;
};

// Reads borrowed bytes in place, without copying them: the bytes must outlive the
// stream. Writing and resizing raise EStreamError.
class TReadOnlyMemoryStream : public TStream {
public:
    explicit TReadOnlyMemoryStream(std::string_view data) noexcept : FData(data) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    [[nodiscard]] std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

private:
    std::string_view FData;
    std::size_t FPosition = 0;
};

enum class TFileMode {
    fmCreate,         // create or truncate, read/write
    fmCreateNew,      // create, fail if the file exists (O_EXCL), read/write
    fmOpenRead,       // existing file, read only
    fmOpenWrite,      // existing file, write only
    fmOpenReadWrite,  // existing file, read/write
};

class TFileStream : public TStream {
public:
    // Raises EStreamError "Cannot open file "<name>". <reason>" on failure.
    // New files get the given permission bits (0600 by default: mail is private).
    TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions = 0600);
    ~TFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    // From the file's status, without moving the position.
    [[nodiscard]] std::int64_t Size() override;

    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    [[nodiscard]] int Handle() const noexcept { return FHandle; }

private:
    std::string FFileName;
    int FHandle = -1;
};

// Collects writes in a buffer and hands them to a borrowed target stream in
// blocks, so many small writes (one per decoded line) cost few system calls.
// Every other operation flushes first and then goes to the target. Flush()
// reports write errors; the destructor flushes too but cannot report them.
class TBufferedWriteStream : public TStream {
public:
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
    explicit TBufferedWriteStream(TStream& target, std::size_t bufferSize = kDefaultBufferSize);
    ~TBufferedWriteStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    [[nodiscard]] std::int64_t Size() override;

    void Flush();

private:
    TStream& FTarget;
    std::vector<char> FBuffer;
    std::size_t FUsed = 0;
};

}  // namespace lw
