// A platform with fixed answers, for the information components' tests.
#pragma once

#include "zel/ZelPlatform.h"

#include <stdexcept>

namespace lw::test {

// Tests set the public members and the overrides hand them out as they are at the time of the
// call. Changing a member between two calls therefore shows whether the caller kept the value or
// asked again. The two optional addresses start out empty, meaning that none is available.
class TFakePlatform : public TZelPlatform {
public:
    TZelOSVersionRecord Record;
    TZelOSVersionRecordEx RecordEx;
    bool FailVersion = false;
    // 512 MB, as 512 * 1024 * 1024.
    std::uint64_t Memory = 536870912;
    std::uint32_t Processors = 2;
    std::string Computer = "mailhost", User = "alice", Language = "English", Country = "United Kingdom";
    std::optional<std::array<std::uint8_t, 4>> IPv4;
    std::optional<std::array<std::uint8_t, 6>> Adapter;
    // Counts computer and user name queries together; mutable because both overrides are const.
    mutable int NameQueries = 0;

    TZelOSVersionRecord OSVersion() const override
    {
        // Affects this query alone; OSVersionEx still answers.
        if (FailVersion) throw std::runtime_error("version query failed");
        return Record;
    }
    TZelOSVersionRecordEx OSVersionEx() const override { return RecordEx; }
    std::uint64_t TotalPhysicalMemory() const override { return Memory; }
    std::uint32_t ProcessorCount() const override { return Processors; }
    std::string ComputerName() const override { return ++NameQueries, Computer; }
    std::string UserName() const override { return ++NameQueries, User; }
    std::string LocaleLanguageName() const override { return Language; }
    std::string LocaleCountryName() const override { return Country; }
    std::optional<std::array<std::uint8_t, 4>> LocalIPv4Address() const override { return IPv4; }
    std::optional<std::array<std::uint8_t, 6>> AdapterAddress() const override { return Adapter; }
};

}  // namespace lw::test
