/*
 * Finds a section of an ELF file by name and returns its bytes, for 32-bit and 64-bit files in
 * either byte order. ReadElfSection goes from the identification bytes to the header, the section
 * table and the name table, then compares names until one matches. File contents are fetched
 * through TElfReader::Read, which checks each range against the file size. A file that can't be
 * opened, has an unsuitable layout or lacks the section gives nullopt; a failing fstat or pread
 * raises EOSError.
 */
#include "rtl/LwElfFile.h"

#include "rtl/LwSysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lw {

namespace {

// Limits on what we read of the file's own tables.
constexpr std::uint64_t MaxSectionCount = 65535;
// The size comes from the file, and Read allocates all of it before reading.
constexpr std::uint64_t MaxNameTableSize = 1024 * 1024;
constexpr std::uint16_t SHN_XINDEX = 0xFFFF;
constexpr std::uint32_t SHT_NOBITS = 8;

// Closes the descriptor on every way out of ReadElfSection, exceptions included. Not copyable, as
// two owners would close the same descriptor twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const noexcept { return FFd; }

private:
    int FFd;
};

// Borrows the descriptor and doesn't close it. BigEndian and Is64 must be set from the
// identification bytes before Uint or Addr is used.
class TElfReader {
public:
    TElfReader(int fd, std::uint64_t fileSize) : FFd(fd), FFileSize(fileSize) {}

    // Bytes [offset, offset+size) of the file; nullopt when outside the file.
    std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) const
    {
        // Written as a subtraction because offset + size could wrap around 64 bits and pass the
        // test.
        if (offset > FFileSize || size > FFileSize - offset) return std::nullopt;
        std::string out(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            // pread may return fewer bytes than asked for, so the loop goes on from where it
            // stopped.
            const ssize_t n = ::pread(FFd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EOSError(errno);
            if (n == 0) return std::nullopt;  // the file shrank
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

    bool BigEndian = false;
    bool Is64 = false;

    // Builds the number from its most significant byte down. The little-endian bytes 34 12 (hex)
    // are read from the back and give 0x1234. There is no bounds check: pos + width must lie
    // within data.
    std::uint64_t Uint(const std::string& data, std::size_t pos, std::size_t width) const
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<std::uint8_t>(data[pos + (BigEndian ? i : width - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }
    // A word that is 4 bytes in 32-bit files and 8 in 64-bit ones.
    std::uint64_t Addr(const std::string& data, std::size_t pos) const { return Uint(data, pos, Is64 ? 8 : 4); }

private:
    int FFd;
    std::uint64_t FFileSize;
};

struct TSectionHeader {
    std::uint32_t Name = 0;
    std::uint32_t Type = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint32_t Link = 0;
};

// The offsets differ because several fields before Offset and Size are 8 bytes wide in 64-bit
// files and 4 in 32-bit ones. The caller must have a full entry at pos.
TSectionHeader DecodeSectionHeader(const TElfReader& r, const std::string& table, std::size_t pos)
{
    TSectionHeader h;
    h.Name = static_cast<std::uint32_t>(r.Uint(table, pos, 4));
    h.Type = static_cast<std::uint32_t>(r.Uint(table, pos + 4, 4));
    if (r.Is64) {
        h.Offset = r.Uint(table, pos + 24, 8);
        h.Size = r.Uint(table, pos + 32, 8);
        h.Link = static_cast<std::uint32_t>(r.Uint(table, pos + 40, 4));
    } else {
        h.Offset = r.Uint(table, pos + 16, 4);
        h.Size = r.Uint(table, pos + 20, 4);
        h.Link = static_cast<std::uint32_t>(r.Uint(table, pos + 24, 4));
    }
    return h;
}

}  // namespace

std::optional<std::string> ReadElfSection(const std::string& path, const std::string& sectionName, std::size_t maxSize)
{
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw EOSError(errno);
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    TElfReader r(fd.Get(), static_cast<std::uint64_t>(st.st_size));

    const auto ident = r.Read(0, 16);
    if (!ident || ident->compare(0, 4,
                                 "\x7f"
                                 "ELF") != 0)
        return std::nullopt;
    // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 is big-endian.
    const int elfClass = (*ident)[4], data = (*ident)[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return std::nullopt;
    r.Is64 = elfClass == 2;
    r.BigEndian = data == 2;

    const auto header = r.Read(0, r.Is64 ? 64 : 52);
    if (!header) return std::nullopt;
    const std::size_t tail = r.Is64 ? 58 : 46;  // e_shentsize, e_shnum, e_shstrndx follow
    const std::uint64_t shoff = r.Addr(*header, r.Is64 ? 40 : 32);
    const std::uint64_t shentsize = r.Uint(*header, tail, 2);
    std::uint64_t shnum = r.Uint(*header, tail + 2, 2);
    std::uint64_t shstrndx = r.Uint(*header, tail + 4, 2);
    const std::uint64_t minEntry = r.Is64 ? 64 : 40;
    // An entry may be longer than the known fields, so shentsize is the step through the table. A
    // shorter one would let DecodeSectionHeader read past the last entry.
    if (shoff == 0 || shentsize < minEntry) return std::nullopt;

    // Very many sections or a far name-table index are kept in section 0.
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
        const auto first = r.Read(shoff, shentsize);
        if (!first) return std::nullopt;
        const TSectionHeader zero = DecodeSectionHeader(r, *first, 0);
        if (shnum == 0) shnum = zero.Size;
        if (shstrndx == SHN_XINDEX) shstrndx = zero.Link;
    }
    // Checked before the table is read: the count limit keeps shnum * shentsize far from overflow,
    // and the index limit keeps the name table's entry inside the table.
    if (shnum == 0 || shnum > MaxSectionCount || shstrndx >= shnum) return std::nullopt;

    const auto table = r.Read(shoff, shnum * shentsize);
    if (!table) return std::nullopt;
    const TSectionHeader names = DecodeSectionHeader(r, *table, static_cast<std::size_t>(shstrndx * shentsize));
    if (names.Size > MaxNameTableSize) return std::nullopt;
    const auto nameTable = r.Read(names.Offset, names.Size);
    if (!nameTable) return std::nullopt;

    for (std::uint64_t i = 0; i < shnum; ++i) {
        const TSectionHeader h = DecodeSectionHeader(r, *table, static_cast<std::size_t>(i * shentsize));
        // A name that starts outside the name table or has no terminating zero only rules out its
        // own section; the search goes on.
        if (h.Name >= nameTable->size()) continue;
        const std::size_t end = nameTable->find('\0', h.Name);
        if (end == std::string::npos) continue;
        if (nameTable->compare(h.Name, end - h.Name, sectionName) != 0) continue;
        // The first section with the name decides. One that takes no space in the file, or is
        // larger than maxSize, gives nullopt and is never cut short.
        if (h.Type == SHT_NOBITS || h.Size > maxSize) return std::nullopt;
        return r.Read(h.Offset, h.Size);
    }
    return std::nullopt;
}

}  // namespace lw
