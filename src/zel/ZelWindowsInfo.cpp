/*
 * Turns the platform's raw version record into ready-made texts and numbers, all computed in the
 * constructor. The platform name comes first because the full description is built from it.
 * Service pack, suites and product type are queried only for NT major version 5; otherwise the -1
 * numbers, empty mask and workstation default remain.
 */
#include "zel/ZelWindowsInfo.h"

#include "rtl/LwSysUtils.h"

namespace lw {

TZelWindowsInfo::TZelWindowsInfo(const TZelPlatform& platform) : FRecord(platform.OSVersion())
{
    // Windows 9x packs major and minor version into the high word: 0x040A08AE gives 0x08AE, which
    // is 2222.
    FBuildNum = static_cast<int>(FRecord.BuildNumber & 0xFFFF);
    FPlatform = PlatformName();
    FVersion = Format("%d.%2.2d", FRecord.MajorVersion, FRecord.MinorVersion);
    FBuild = Format("%d", FBuildNum);
    FInfo = Trim(FRecord.CSDVersion);

    const std::string base =
        Windows2000() ? FPlatform : Format("%s %d.%d", FPlatform.c_str(), FRecord.MajorVersion, FRecord.MinorVersion);
    FFullWindowsVersion = FInfo.empty() ? Format("%s (Build %d)", base.c_str(), FBuildNum)
                                        : Format("%s (Build %d: %s)", base.c_str(), FBuildNum, FInfo.c_str());

    if (Windows2000()) {
        const TZelOSVersionRecordEx ex = platform.OSVersionEx();
        FServicePackMajor = ex.ServicePackMajor;
        FServicePackMinor = ex.ServicePackMinor;
        // Bit n becomes enum value n; higher bits are dropped, so 0x0102 includes only value 1.
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((ex.SuiteMask & (1u << bit)) != 0) FSuiteMask.Include(static_cast<TVerSuite>(bit));
        // The raw type counts from 1; a 0 becomes -1 here and leaves the default.
        const int type = ex.ProductType - 1;
        if (type >= 0 && type <= static_cast<int>(TVerProductType::vptServer))
            FProductType = static_cast<TVerProductType>(type);
        FServicePackVersion = Format("%d.%2.2d", FServicePackMajor, FServicePackMinor);
    }
}

std::string TZelWindowsInfo::PlatformName() const
{
    const int major = FRecord.MajorVersion;
    const int minor = FRecord.MinorVersion;
    switch (FRecord.PlatformId) {
        case VER_PLATFORM_WIN32s:
            return "Windows 3.1x (with Win32s)";
        case VER_PLATFORM_WIN32_WINDOWS:
            return (major > 4 || (major == 4 && minor > 0)) ? "Windows 98" : "Windows 95";
        case VER_PLATFORM_WIN32_NT:
            if (major == 5) return minor == 0 ? "Windows 2000" : "Windows XP";
            return "Windows NT";
        case VER_PLATFORM_LINUX:
            return FRecord.DistributionName;
        default:
            return {};
    }
}

}  // namespace lw
