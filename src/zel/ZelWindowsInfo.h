// TZelWindowsInfo: a description of the operating system, read once at construction.
// On Linux, Platform is the distribution's name, Version the kernel's "major.minor"
// (minor with two digits), Build the kernel's patch number and Info the kernel release.
#pragma once

#include "zel/Windows2000Code.h"
#include "zel/ZelPlatform.h"

#include <string>

namespace lw {

class TZelWindowsInfo {
public:
    // Raises EOSError when a version query fails.
    explicit TZelWindowsInfo(const TZelPlatform& platform = DefaultPlatform());

    [[nodiscard]] const std::string& Platform() const noexcept { return FPlatform; }
    [[nodiscard]] const std::string& Version() const noexcept { return FVersion; }
    [[nodiscard]] const std::string& Build() const noexcept { return FBuild; }
    [[nodiscard]] const std::string& Info() const noexcept { return FInfo; }
    [[nodiscard]] const std::string& FullWindowsVersion() const noexcept { return FFullWindowsVersion; }
    [[nodiscard]] int PlatformID() const noexcept { return FRecord.PlatformId; }
    [[nodiscard]] int MajorVer() const noexcept { return FRecord.MajorVersion; }
    [[nodiscard]] int MinorVer() const noexcept { return FRecord.MinorVersion; }
    [[nodiscard]] int BuildNum() const noexcept { return FBuildNum; }
    [[nodiscard]] bool Windows2000() const noexcept
    {
        return FRecord.PlatformId == VER_PLATFORM_WIN32_NT && FRecord.MajorVersion == 5;
    }
    [[nodiscard]] int ServicePackMajor() const noexcept { return FServicePackMajor; }
    [[nodiscard]] int ServicePackMinor() const noexcept { return FServicePackMinor; }
    [[nodiscard]] TVerSuites SuiteMask() const noexcept { return FSuiteMask; }
    [[nodiscard]] TVerProductType ProductType() const noexcept { return FProductType; }
    [[nodiscard]] const std::string& ServicePackVersion() const noexcept { return FServicePackVersion; }

private:
    [[nodiscard]] std::string PlatformName() const;

    TZelOSVersionRecord FRecord;
    std::string FPlatform, FVersion, FBuild, FInfo, FFullWindowsVersion;
    int FBuildNum = 0;
    int FServicePackMajor = -1;
    int FServicePackMinor = -1;
    TVerSuites FSuiteMask;
    TVerProductType FProductType = TVerProductType::vptWorkstation;
    std::string FServicePackVersion;
};

}  // namespace lw
