// Builders of small ELF files and version blocks for the version-reader tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lw::test {

struct TElfSection {
    std::string Name;
    std::string Contents;
};

// An ELF file (no program headers) holding the given sections after a null section and
// the section-name table.
std::string MakeElf(const std::vector<TElfSection>& sections, bool is64 = true, bool bigEndian = false);

// A version block: fixed record, translation words and "path\0value\0" string pairs.
std::string MakeVersionBlock(const std::array<std::uint32_t, 13>& fixed, const std::vector<std::uint32_t>& translations,
                             const std::vector<std::pair<std::string, std::string>>& strings);

// A fixed record with the given product version words, flags and file type.
std::array<std::uint32_t, 13> FixedRecord(std::uint32_t productHigh, std::uint32_t productLow, std::uint32_t flags = 0,
                                          std::uint32_t fileType = 1);

}  // namespace lw::test
