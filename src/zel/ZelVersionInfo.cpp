/*
 * Reads the version block embedded in an ELF file and spreads it over the fields of
 * TZelVersionInfo. Construction and SetFileName both lead to ReloadVersionInfo, which clears the
 * old values, fetches the section, has ParseBlock check and decode it, and then derives versions,
 * attributes and strings. The parsed block is kept so that StringValue can look up further names
 * later. A file without a usable block leaves the fields cleared and raises no error here.
 */
#include "zel/ZelVersionInfo.h"

#include "rtl/LwElfFile.h"
#include "rtl/LwSysUtils.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

namespace lw {

// FStrings is filled by the same index, so the order here decides which slot each value lands in.
const std::array<const char*, 10> TZelVersionInfo::StringNames = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

// The parsed version block: fixed record, translations and string values by path.
struct TZelVersionInfo::TBlock {
    std::array<std::uint32_t, ZelFixedInfoWords> Fixed{};
    std::vector<std::uint32_t> Translations;
    // Keyed by the full path, for example "\StringFileInfo\040904b0\ProductName"; lookups are
    // case-sensitive.
    std::map<std::string, std::string> Strings;
};

namespace {

std::uint32_t LittleEndian32(const std::string& data, std::size_t pos)
{
    std::uint32_t v = 0;
    // The step through uint8_t stops a byte of 0x80 or more from being sign-extended where char is
    // signed. Bytes 09 04 B0 04 give 0x04B00409. There is no range test here, so callers must make
    // sure that four bytes follow pos.
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(data[pos + i])} << (8 * i);
    return v;
}

// Nullopt when the data is not a version block of ours.
std::optional<std::string> NextCString(const std::string& data, std::size_t& pos)
{
    // Text without a closing zero gives nullopt and leaves pos where it was; otherwise pos moves
    // past the zero.
    const std::size_t end = data.find('\0', pos);
    if (end == std::string::npos) return std::nullopt;
    std::string s = data.substr(pos, end - pos);
    pos = end + 1;
    return s;
}

std::unique_ptr<TZelVersionInfo::TBlock> ParseBlock(const std::string& data)
{
    // 8 + 13 * 4 = 60: the translation count sits at offset 60 and its table starts at 64, the
    // smallest size accepted.
    constexpr std::size_t fixedEnd = sizeof ZelVersionMagic + ZelFixedInfoWords * 4;
    if (data.size() < fixedEnd + 4 || std::memcmp(data.data(), ZelVersionMagic, sizeof ZelVersionMagic) != 0)
        return nullptr;
    auto block = std::make_unique<TZelVersionInfo::TBlock>();
    for (std::size_t i = 0; i < ZelFixedInfoWords; ++i)
        block->Fixed[i] = LittleEndian32(data, sizeof ZelVersionMagic + 4 * i);
    const std::uint32_t count = LittleEndian32(data, fixedEnd);
    std::size_t pos = fixedEnd + 4;
    // Dividing the remaining bytes avoids the overflow that count * 4 could have. With 10 bytes
    // left, a count of 2 passes and 3 is rejected.
    if (count > (data.size() - pos) / 4) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i, pos += 4) block->Translations.push_back(LittleEndian32(data, pos));
    // "path\0value\0" pairs up to an empty path; a pair cut short ends the table.
    while (pos < data.size()) {
        const auto path = NextCString(data, pos);
        if (!path || path->empty()) break;
        const auto value = NextCString(data, pos);
        if (!value) break;
        // emplace keeps the first value when a path occurs twice.
        block->Strings.emplace(*path, *value);
    }
    return block;
}

}  // namespace

TZelVersionInfo::TZelVersionInfo(const std::string& fileName, const TZelPlatform& platform)
    : FFileName(fileName.empty() ? RunningProgramPath() : fileName)
{
    ReloadVersionInfo();
    FWindowsInfo = std::make_unique<TZelWindowsInfo>(platform);
}

TZelVersionInfo::~TZelVersionInfo() = default;

void TZelVersionInfo::SetFileName(const std::string& value)
{
    const std::size_t slash = value.find_last_of('/');
    const std::string base = slash == std::string::npos ? value : value.substr(slash + 1);
    // Only the last path component is compared, so a directory of that name does not redirect to
    // the running program.
    FFileName = SameText(base, ZelDesignEnvironmentExe) ? RunningProgramPath() : value;
    FBlock.reset();
    ReloadVersionInfo();
}

// Clears everything derived from the file, so a load that fails cannot leave values of the
// previous file behind. The file name and the Windows information stay.
void TZelVersionInfo::Reset()
{
    FBlock.reset();
    FFixedInfo.fill(0);
    FTranslation = 0;
    FTranslationKey.clear();
    FModuleAttributes = {};
    FTransLanguage.clear();
    FFileLocale = FFileCodePage = 0;
    FMajorVersion = FMinorVersion = FRelease = FBuild = 0;
    FVersion.clear();
    FFullVersion.clear();
    for (auto& s : FStrings) s.clear();
}

void TZelVersionInfo::ReloadVersionInfo()
{
    Reset();
    const auto data = ReadElfSection(FFileName, ZelVersionSectionName, ZelMaxVersionBlockSize);
    if (!data) return;
    FBlock = ParseBlock(*data);
    if (!FBlock) return;

    FFixedInfo = FBlock->Fixed;
    // No translation table: language 0 and code page 0, so every string lookup misses.
    FTranslation = FBlock->Translations.empty() ? 0 : FBlock->Translations.front();
    const unsigned language = FTranslation & 0xFFFF, codePage = FTranslation >> 16;
    // Language 0x0409 with code page 0x04B0 gives "040904b0". The hex digits are lower case and
    // must match the paths in the block exactly.
    FTranslationKey = Format("%.4x%.4x", language, codePage);

    const std::uint32_t flags = FFixedInfo[7], fileType = FFixedInfo[9];
    if (flags & ZelFlagDebug) FModuleAttributes.Include(TModAttrib::maDebug);
    if (flags & ZelFlagSpecial) FModuleAttributes.Include(TModAttrib::maSpecial);
    if (flags & ZelFlagPreRelease) FModuleAttributes.Include(TModAttrib::maPreRelease);
    if (flags & ZelFlagPrivate) FModuleAttributes.Include(TModAttrib::maPrivate);
    if (fileType & ZelFileTypeDLL) FModuleAttributes.Include(TModAttrib::maDLL);

    // Words 4 and 5 each pack two 16-bit numbers. 0x00020005 and 0x0001002A give 2, 5, 1 and 42,
    // so the texts become "2.05" and "2.05 (Build 1.42)".
    const std::uint32_t productHigh = FFixedInfo[4], productLow = FFixedInfo[5];
    FMajorVersion = static_cast<int>(productHigh >> 16);
    FMinorVersion = static_cast<int>(productHigh & 0xFFFF);
    FRelease = static_cast<int>(productLow >> 16);
    FBuild = static_cast<int>(productLow & 0xFFFF);
    FVersion = Format("%d.%2.2d", FMajorVersion, FMinorVersion);
    FFullVersion = Format("%d.%2.2d (Build %d.%d)", FMajorVersion, FMinorVersion, FRelease, FBuild);

    // Needs FBlock and FTranslationKey, which StringValue reads, so it must come after both are
    // set.
    for (std::size_t i = 0; i < StringNames.size(); ++i) FStrings[i] = StringValue(StringNames[i]);

    FTransLanguage = LanguageName(static_cast<int>(language)).substr(0, 120);
    FFileLocale = static_cast<int>(language);
    FFileCodePage = static_cast<int>(codePage);
}

std::string TZelVersionInfo::StringValue(const std::string& name) const
{
    // Without a block the result is empty; with a block that lacks the name it is the "not found"
    // text, so callers can tell the two apart.
    if (!FBlock) return {};
    const auto it = FBlock->Strings.find("\\StringFileInfo\\" + FTranslationKey + "\\" + name);
    if (it == FBlock->Strings.end()) return Format(ZelKeyNotFoundFmt, name.c_str());
    return it->second;
}

std::string RunningProgramPath()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminating zero and cuts a long path silently. A completely filled buffer
    // may therefore be a cut path and counts as failure, which gives an empty string.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string LanguageName(int languageId)
{
    static const std::map<int, const char*> names = {
        {0x0000, "Language Neutral"},          {0x0407, "German (Germany)"},
        {0x0409, "English (United States)"},   {0x040A, "Spanish (Traditional Sort)"},
        {0x040C, "French (France)"},           {0x0410, "Italian (Italy)"},
        {0x0411, "Japanese (Japan)"},          {0x0413, "Dutch (Netherlands)"},
        {0x0416, "Portuguese (Brazil)"},       {0x0419, "Russian (Russia)"},
        {0x0804, "Chinese (Simplified, PRC)"}, {0x0809, "English (United Kingdom)"},
        {0x0C09, "English (Australia)"},
    };
    // The whole identifier must match: 0x0C09 is found, but another English variant that is not
    // listed gives "Unknown language".
    const auto it = names.find(languageId);
    return it == names.end() ? "Unknown language" : it->second;
}

}  // namespace lw
