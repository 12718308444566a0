// The platform queries behind the information components, as one small interface so that
// the components' texts can be tested with fixed values. DefaultPlatform() reads this
// Linux machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lw {

// Platform identifiers of the basic version record: 0 Win32s, 1 the Windows 95 family,
// 2 the NT family, and ours for Linux.
inline constexpr int VER_PLATFORM_WIN32s = 0;
inline constexpr int VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr int VER_PLATFORM_WIN32_NT = 2;
inline constexpr int VER_PLATFORM_LINUX = 4;

// The basic version record. On Linux: Major/Minor/BuildNumber are the kernel's version,
// minor version and patch number, CSDVersion the kernel release text and DistributionName
// the distribution's name.
struct TZelOSVersionRecord {
    int PlatformId = 0;
    int MajorVersion = 0;
    int MinorVersion = 0;
    std::uint32_t BuildNumber = 0;
    std::string CSDVersion;  // at most 128 characters
    std::string DistributionName;
};

// The extended record (asked for only for the version 5 NT family).
struct TZelOSVersionRecordEx {
    int ServicePackMajor = 0;
    int ServicePackMinor = 0;
    std::uint32_t SuiteMask = 0;
    int ProductType = 1;  // 1 workstation, 2 domain controller, 3 server
};

class TZelPlatform {
public:
    virtual ~TZelPlatform() = default;
    // Both raise EZelSystemError when the query fails.
    [[nodiscard]] virtual TZelOSVersionRecord OSVersion() const = 0;
    [[nodiscard]] virtual TZelOSVersionRecordEx OSVersionEx() const = 0;
    [[nodiscard]] virtual std::uint64_t TotalPhysicalMemory() const = 0;
    [[nodiscard]] virtual std::uint32_t ProcessorCount() const = 0;
    [[nodiscard]] virtual std::string ComputerName() const = 0;
    [[nodiscard]] virtual std::string UserName() const = 0;
    // English names of the user's locale's language and country; empty when there is none.
    [[nodiscard]] virtual std::string LocaleLanguageName() const = 0;
    [[nodiscard]] virtual std::string LocaleCountryName() const = 0;
    // First IPv4 address of the local host name, in network order; nullopt when the name
    // cannot be resolved.
    [[nodiscard]] virtual std::optional<std::array<std::uint8_t, 4>> LocalIPv4Address() const = 0;
    // Hardware address of the first network adapter that is not a loopback; nullopt when none.
    [[nodiscard]] virtual std::optional<std::array<std::uint8_t, 6>> AdapterAddress() const = 0;
};

// The queries of this machine (one shared instance).
[[nodiscard]] const TZelPlatform& DefaultPlatform();

// Parsing helpers of the Linux queries, public for their tests.
// "6.1.0-18-amd64" -> 6, 1, 0 (missing numbers are 0).
void ParseKernelRelease(const std::string& release, int& major, int& minor, std::uint32_t& patch);
// The NAME value of an os-release text (quotes removed); empty when absent.
[[nodiscard]] std::string OsReleaseName(const std::string& osReleaseText);
// "aa:bb:cc:dd:ee:ff" -> bytes; nullopt when malformed or all zero.
[[nodiscard]] std::optional<std::array<std::uint8_t, 6>> ParseHardwareAddress(const std::string& text);

}  // namespace lw
