/*
 * Builds binary test data in memory as byte strings, with TWriter appending integers at a given
 * width and byte order. MakeElf lays out the names and contents first, because the header needs
 * the resulting offsets, then writes header, body and section table in that order.
 * MakeVersionBlock is little-endian throughout.
 */
#include "support/ZelTestElf.h"

#include "zel/ZelConstants.h"

namespace lw::test {

namespace {

class TWriter {
public:
    TWriter(bool bigEndian) : FBig(bigEndian) {}
    // Appends the low width bytes of v. For 0x0102 and width 2, big-endian shifts by 8 then 0 and
    // gives 01 02; little-endian gives 02 01.
    void Uint(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (FBig ? width - 1 - i : i);
            Out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    std::string Out;

private:
    bool FBig;
};

}  // namespace

std::string MakeElf(const std::vector<TElfSection>& sections, bool is64, bool bigEndian)
{
    // Sizes set by the ELF format for 64-bit and 32-bit files. The fields written below must add
    // up to them, or the offsets point to the wrong place.
    const std::size_t headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40, addr = is64 ? 8 : 4;
    // Section-name table: "\0.shstrtab\0" then every name.
    std::string names(1, '\0');
    std::vector<std::size_t> nameOffsets;
    // Offset 1, as the leading NUL serves as the empty name of the null section. The first
    // caller's name starts at 1 + 9 + 1 = 11.
    const std::size_t shstrtabName = names.size();
    names += ".shstrtab";
    names += '\0';
    for (const auto& s : sections) {
        nameOffsets.push_back(names.size());
        names += s.Name;
        names += '\0';
    }
    std::string body = names;
    std::vector<std::size_t> offsets;
    for (const auto& s : sections) {
        // Offsets count from the start of the file. In a 64-bit file whose one section is named
        // ".a", the names take 14 bytes and its contents start at 78.
        offsets.push_back(headerSize + body.size());
        body += s.Contents;
    }
    const std::size_t shoff = headerSize + body.size();
    const std::size_t shnum = sections.size() + 2;

    TWriter w(bigEndian);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    w.Out = std::string(
        "\x7f"
        "ELF",
        4);
    w.Out += static_cast<char>(is64 ? 2 : 1);
    w.Out += static_cast<char>(bigEndian ? 2 : 1);
    w.Out += static_cast<char>(1);
    w.Out.resize(16, '\0');
    w.Uint(2, 2);                       // e_type: executable
    w.Uint(is64 ? 62 : 3, 2);           // e_machine
    w.Uint(1, 4);                       // e_version
    w.Uint(0, static_cast<int>(addr));  // e_entry
    w.Uint(0, static_cast<int>(addr));  // e_phoff
    w.Uint(shoff, static_cast<int>(addr));
    w.Uint(0, 4);           // e_flags
    w.Uint(headerSize, 2);  // e_ehsize
    w.Uint(0, 2);           // e_phentsize
    w.Uint(0, 2);           // e_phnum
    w.Uint(entrySize, 2);   // e_shentsize
    w.Uint(shnum, 2);       // e_shnum
    w.Uint(1, 2);           // e_shstrndx
    w.Out += body;

    auto entry = [&](std::size_t name, std::uint32_t type, std::size_t offset, std::size_t size) {
        w.Uint(name, 4);
        w.Uint(type, 4);
        w.Uint(0, static_cast<int>(addr));  // sh_flags
        w.Uint(0, static_cast<int>(addr));  // sh_addr
        w.Uint(offset, static_cast<int>(addr));
        w.Uint(size, static_cast<int>(addr));
        w.Uint(0, 4);                       // sh_link
        w.Uint(0, 4);                       // sh_info
        w.Uint(1, static_cast<int>(addr));  // sh_addralign
        w.Uint(0, static_cast<int>(addr));  // sh_entsize
    };
    // The order fixes the indexes: null section 0, name table 1 as e_shstrndx says, then the
    // caller's sections from 2.
    entry(0, 0, 0, 0);
    entry(shstrtabName, 3, headerSize, names.size());
    for (std::size_t i = 0; i < sections.size(); ++i) entry(nameOffsets[i], 1, offsets[i], sections[i].Contents.size());
    return w.Out;
}

std::string MakeVersionBlock(const std::array<std::uint32_t, 13>& fixed, const std::vector<std::uint32_t>& translations,
                             const std::vector<std::pair<std::string, std::string>>& strings)
{
    TWriter w(false);
    w.Out.assign(ZelVersionMagic, sizeof ZelVersionMagic);
    for (std::uint32_t v : fixed) w.Uint(v, 4);
    w.Uint(translations.size(), 4);
    for (std::uint32_t v : translations) w.Uint(v, 4);
    for (const auto& [path, value] : strings) {
        w.Out += path;
        w.Out += '\0';
        w.Out += value;
        w.Out += '\0';
    }
    // An empty path closes the list of pairs; without strings it is the only byte after the
    // translations.
    w.Out += '\0';
    return w.Out;
}

// The two version words go in twice, at indexes 2-3 and 4-5; flags lands at 7 and fileType at 9.
std::array<std::uint32_t, 13> FixedRecord(std::uint32_t productHigh, std::uint32_t productLow, std::uint32_t flags,
                                          std::uint32_t fileType)
{
    return {ZelFixedSignature, 0x10000, productHigh, productLow, productHigh, productLow, 0x3F, flags, 0,
            fileType,          0,       0,           0};
}

}  // namespace lw::test
