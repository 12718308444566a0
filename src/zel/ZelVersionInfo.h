// TZelVersionInfo: the version information that the build embeds into our executables
// (an ELF section of its own, see ZelConstants.h for its layout), read back from the file
// named by FileName. A file without that section has no version information: every text
// is then empty and every number 0, which is no error.
#pragma once

#include "rtl/LwEnumSet.h"
#include "zel/ZelConstants.h"
#include "zel/ZelWindowsInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lw {

enum class TModAttrib { maDebug, maSpecial, maPreRelease, maPrivate, maDLL };
using TModuleAttributes = TEnumSet<TModAttrib>;

class TZelVersionInfo {
public:
    // An empty fileName means the running program. Raises EOSError when the file exists but
    // cannot be read, or when the operating-system queries of WindowsInfo fail.
    explicit TZelVersionInfo(const std::string& fileName = {}, const TZelPlatform& platform = DefaultPlatform());

    [[nodiscard]] const TZelWindowsInfo& WindowsInfo() const noexcept { return *FWindowsInfo; }
    [[nodiscard]] TModuleAttributes ModuleAttributes() const noexcept { return FModuleAttributes; }
    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    // Selects the file and reloads. A file named like the design environment's executable
    // means the running program.
    void SetFileName(const std::string& value);
    void ReloadVersionInfo();

    [[nodiscard]] const std::string& TransLanguage() const noexcept { return FTransLanguage; }
    [[nodiscard]] int FileLocale() const noexcept { return FFileLocale; }
    [[nodiscard]] int FileCodePage() const noexcept { return FFileCodePage; }
    [[nodiscard]] int MajorVersion() const noexcept { return FMajorVersion; }
    [[nodiscard]] int MinorVersion() const noexcept { return FMinorVersion; }
    [[nodiscard]] int Release() const noexcept { return FRelease; }
    [[nodiscard]] int Build() const noexcept { return FBuild; }
    // "%d.%2.2d" of major and minor, and "%d.%2.2d (Build %d.%d)" with release and build.
    [[nodiscard]] const std::string& Version() const noexcept { return FVersion; }
    [[nodiscard]] const std::string& FullVersion() const noexcept { return FFullVersion; }

    [[nodiscard]] const std::string& CompanyName() const noexcept { return FStrings[0]; }
    [[nodiscard]] const std::string& FileDescription() const noexcept { return FStrings[1]; }
    [[nodiscard]] const std::string& FileVersion() const noexcept { return FStrings[2]; }
    [[nodiscard]] const std::string& InternalName() const noexcept { return FStrings[3]; }
    [[nodiscard]] const std::string& LegalCopyright() const noexcept { return FStrings[4]; }
    [[nodiscard]] const std::string& LegalTrademarks() const noexcept { return FStrings[5]; }
    [[nodiscard]] const std::string& OriginalFilename() const noexcept { return FStrings[6]; }
    [[nodiscard]] const std::string& ProductName() const noexcept { return FStrings[7]; }
    [[nodiscard]] const std::string& ProductVersion() const noexcept { return FStrings[8]; }
    [[nodiscard]] const std::string& Comments() const noexcept { return FStrings[9]; }

    // The string value Name of the first translation: empty without version information,
    // the text "Key "<Name>" not found" when the block lacks it.
    [[nodiscard]] std::string StringValue(const std::string& name) const;

    [[nodiscard]] bool HasVersionInfo() const noexcept { return FBlock != nullptr; }
    [[nodiscard]] const std::array<std::uint32_t, ZelFixedInfoWords>& FixedInfo() const noexcept { return FFixedInfo; }

    // The names of the ten string values, in the order of the properties above.
    static const std::array<const char*, 10> StringNames;

    struct TBlock;  // the parsed version block

private:
    void Reset();

    std::unique_ptr<TZelWindowsInfo> FWindowsInfo;
    std::string FFileName;
    std::unique_ptr<TBlock> FBlock;  // the raw block; present = the file has version information
    std::array<std::uint32_t, ZelFixedInfoWords> FFixedInfo{};
    std::uint32_t FTranslation = 0;
    std::string FTranslationKey;
    TModuleAttributes FModuleAttributes;
    std::string FTransLanguage;
    int FFileLocale = 0, FFileCodePage = 0;
    int FMajorVersion = 0, FMinorVersion = 0, FRelease = 0, FBuild = 0;
    std::string FVersion, FFullVersion;
    std::array<std::string, 10> FStrings;

public:
    ~TZelVersionInfo();
    TZelVersionInfo(const TZelVersionInfo&) = delete;
    TZelVersionInfo& operator=(const TZelVersionInfo&) = delete;
};

// Full path of the running program.
[[nodiscard]] std::string RunningProgramPath();

// The English name of a language identifier ("English (United States)" for 0x0409).
[[nodiscard]] std::string LanguageName(int languageId);

}  // namespace lw
