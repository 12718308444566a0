// TZelSystemInfo: facts about this machine for the about box. Memory, processor count and
// locale are read at construction; the names are read at their first use and kept; the
// local IP address and the adapter address are read anew on every call.
#pragma once

#include "zel/ZelPlatform.h"

#include <cstdint>
#include <string>

namespace lw {

class TZelSystemInfo {
public:
    explicit TZelSystemInfo(const TZelPlatform& platform = DefaultPlatform());

    [[nodiscard]] const std::string& ComputerName();
    [[nodiscard]] const std::string& UserName();
    // Total physical memory in bytes (64-bit: machines have more than 4 GiB).
    [[nodiscard]] std::uint64_t PhysicalMemory() const noexcept { return FPhysicalMemory; }
    [[nodiscard]] const std::string& PhysicalMemoryKBStr() const noexcept { return FPhysicalMemoryKBStr; }
    [[nodiscard]] const std::string& PhysicalMemoryMBStr() const noexcept { return FPhysicalMemoryMBStr; }
    [[nodiscard]] std::uint32_t CPUCount() const noexcept { return FCPUCount; }
    // "a.b.c.d" of the local host name's first address; raises std::runtime_error
    // "Socket Error" when the name cannot be resolved.
    [[nodiscard]] std::string LocalIPAddress() const;
    // "AA:BB:CC:DD:EE:FF" of the first adapter, or "Not available".
    [[nodiscard]] std::string MACAddress() const;
    // "Language (Country)", or the language alone when the country is unknown.
    [[nodiscard]] const std::string& Locale() const noexcept { return FLocale; }

private:
    const TZelPlatform& FPlatform;
    std::string FComputerName;
    std::string FUserName;
    std::uint64_t FPhysicalMemory = 0;
    std::string FPhysicalMemoryKBStr, FPhysicalMemoryMBStr;
    std::uint32_t FCPUCount = 0;
    std::string FLocale;
};

}  // namespace lw
