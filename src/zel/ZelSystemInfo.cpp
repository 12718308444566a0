/*
 * Collects facts about the machine from a TZelPlatform and turns them into display texts. The
 * constructor takes the values that are kept from the start, the name getters fill their fields on
 * first use, and the address methods ask the platform each time.
 */
#include "zel/ZelSystemInfo.h"

#include "rtl/LwSysUtils.h"
#include "zel/ZelConstants.h"
#include "zel/ZelMiscellaneous.h"

#include <stdexcept>

namespace lw {

// The platform is held by reference and must outlive this object, since the later getters still
// query it.
TZelSystemInfo::TZelSystemInfo(const TZelPlatform& platform)
    : FPlatform(platform), FComputerName(ZelNameNotRead), FUserName(ZelNameNotRead)
{
    FPhysicalMemory = platform.TotalPhysicalMemory();
    FCPUCount = platform.ProcessorCount();
    const auto bytes = static_cast<std::int64_t>(FPhysicalMemory);
    FPhysicalMemoryKBStr = TZelFormatting::FormatKB(bytes, true);
    FPhysicalMemoryMBStr = TZelFormatting::FormatMB(bytes, true);

    std::string language = platform.LocaleLanguageName();
    std::string country = platform.LocaleCountryName();
    if (language.empty()) language = ZelUnknown;
    if (country.empty()) country = ZelUnknown;
    // An unknown country drops the parentheses, so with both parts unknown the text is just
    // "Unknown".
    FLocale = country == ZelUnknown ? language : Format("%s (%s)", language.c_str(), country.c_str());
}

const std::string& TZelSystemInfo::ComputerName()
{
    // The marker, not emptiness, means unread: a query that gave an empty name is kept and not
    // repeated.
    if (FComputerName == ZelNameNotRead) FComputerName = FPlatform.ComputerName();
    return FComputerName;
}

const std::string& TZelSystemInfo::UserName()
{
    if (FUserName == ZelNameNotRead) FUserName = FPlatform.UserName();
    return FUserName;
}

std::string TZelSystemInfo::LocalIPAddress() const
{
    const auto address = FPlatform.LocalIPv4Address();
    if (!address) throw std::runtime_error(ZelSocketError);
    const auto& a = *address;
    return Format("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

std::string TZelSystemInfo::MACAddress() const
{
    const auto address = FPlatform.AdapterAddress();
    if (!address) return ZelNotAvailable;
    const auto& a = *address;
    // Each byte becomes two upper-case hex digits, so 10 is written "0A".
    return Format("%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // namespace lw
