/*
 * Answers the platform queries from the Linux C library, /proc-style system files and the
 * os-release text. Each query reads the system anew and caches nothing, so callers that want a
 * stable value must keep it. The raw texts go to the free parsing functions at the end, which
 * touch no system state. Apart from the version query, a failed system call yields a neutral
 * result such as 0, an empty string or nullopt.
 */
#include "zel/ZelPlatform.h"

#include "rtl/LwSysUtils.h"

#include <langinfo.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace lw {

namespace {

// A file that cannot be opened gives the same empty text as an empty one, so callers need only one
// test. At most the first 64 KiB are returned.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str().substr(0, 64 * 1024);
}

// Looks the item up in the environment's locale without changing the process's locale. The text is
// copied before the locale that owns it is freed.
std::string LocaleIdentification(nl_item item)
{
    locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return {};
    std::string text = ::nl_langinfo_l(item, loc);
    ::freelocale(loc);
    return text;
}

class TLinuxPlatform final : public TZelPlatform {
public:
    TZelOSVersionRecord OSVersion() const override
    {
        struct utsname uts {};
        if (::uname(&uts) != 0) throw EOSError(errno);
        TZelOSVersionRecord rec;
        rec.PlatformId = VER_PLATFORM_LINUX;
        ParseKernelRelease(uts.release, rec.MajorVersion, rec.MinorVersion, rec.BuildNumber);
        rec.CSDVersion = std::string(uts.release).substr(0, 128);
        std::string text = ReadSmallFile("/etc/os-release");
        // The copy in /etc takes precedence. The second file is tried only when the first gave no
        // text; a text without a NAME line falls through to the kernel's system name.
        if (text.empty()) text = ReadSmallFile("/usr/lib/os-release");
        rec.DistributionName = OsReleaseName(text);
        if (rec.DistributionName.empty()) rec.DistributionName = uts.sysname;
        return rec;
    }

    TZelOSVersionRecordEx OSVersionEx() const override { return {}; }

    std::uint64_t TotalPhysicalMemory() const override
    {
        struct sysinfo info {};
        if (::sysinfo(&info) != 0) return 0;
        // totalram counts units of mem_unit bytes. Widening before the multiplication keeps the
        // product 64-bit even where long has 32 bits.
        return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    }

    std::uint32_t ProcessorCount() const override
    {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf gives -1 on failure; reporting 1 keeps the count from ever being 0.
        return n > 0 ? static_cast<std::uint32_t>(n) : 1;
    }

    std::string ComputerName() const override
    {
        char name[256] = {};
        // Leaving out the last byte keeps a terminating zero in the array even if a long name is
        // cut off.
        if (::gethostname(name, sizeof name - 1) != 0) return {};
        return name;
    }

    std::string UserName() const override
    {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when the system states no limit, hence the fixed size as a fallback.
        std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        // A user without a password entry gives return value 0 with found still null, so both
        // tests are needed. pw_name points into buf and is copied into the result before buf goes
        // away.
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
            return found->pw_name;
        return {};
    }

    std::string LocaleLanguageName() const override { return LocaleIdentification(_NL_IDENTIFICATION_LANGUAGE); }
    std::string LocaleCountryName() const override { return LocaleIdentification(_NL_IDENTIFICATION_TERRITORY); }

    std::optional<std::array<std::uint8_t, 4>> LocalIPv4Address() const override
    {
        const std::string host = ComputerName();
        if (host.empty()) return std::nullopt;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return std::nullopt;
        // Frees the whole list on return; the address must be copied out before that.
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);
        std::array<std::uint8_t, 4> out{};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
        std::memcpy(out.data(), &sin->sin_addr, 4);
        return out;
    }

    std::optional<std::array<std::uint8_t, 6>> AdapterAddress() const override
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::vector<fs::path> adapters;
        // With ec, a directory that cannot be opened gives an empty list instead of an exception.
        // Directory order is unspecified, so sorting by name makes "first adapter" repeatable.
        for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) adapters.push_back(entry.path());
        std::sort(adapters.begin(), adapters.end());
        for (const auto& dir : adapters) {
            // ARPHRD_LOOPBACK is 772; loopbacks have no hardware address of their own.
            if (Trim(ReadSmallFile((dir / "type").string())) == "772") continue;
            // An adapter whose address is missing, all zero or not six bytes long is passed over,
            // and the search goes on.
            if (auto address = ParseHardwareAddress(Trim(ReadSmallFile((dir / "address").string())))) return address;
        }
        return std::nullopt;
    }
};

}  // namespace

const TZelPlatform& DefaultPlatform()
{
    // Built at the first call and kept until the program ends, so objects may hold the returned
    // reference.
    static const TLinuxPlatform platform;
    return platform;
}

void ParseKernelRelease(const std::string& release, int& major, int& minor, std::uint32_t& patch)
{
    // Numbers not reached stay 0: "6.8-rc1" stops at the "-" and gives 6, 8, 0.
    long numbers[3] = {0, 0, 0};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = pos;
        while (end < release.size() && end - pos < 9 && release[end] >= '0' && release[end] <= '9') ++end;
        if (end == pos) break;
        // The limit of nine digits keeps the value below 1,000,000,000, so stol cannot overflow
        // even with a 32-bit long.
        numbers[i] = std::stol(release.substr(pos, end - pos));
        if (end >= release.size() || release[end] != '.') break;
        pos = end + 1;
    }
    major = static_cast<int>(numbers[0]);
    minor = static_cast<int>(numbers[1]);
    patch = static_cast<std::uint32_t>(numbers[2]);
}

std::string OsReleaseName(const std::string& osReleaseText)
{
    std::istringstream in(osReleaseText);
    std::string line;
    while (std::getline(in, line)) {
        // The match must be at the start of the line, so PRETTY_NAME= does not count. The first
        // NAME line decides, even if its value is empty.
        if (line.rfind("NAME=", 0) != 0) continue;
        std::string value = Trim(line.substr(5));
        // Quotes are removed only as a matching pair; the size test keeps a lone quote character
        // from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::optional<std::array<std::uint8_t, 6>> ParseHardwareAddress(const std::string& text)
{
    std::array<std::uint8_t, 6> out{};
    // Six pairs and five colons make 17 characters; this test keeps all the indexes below in
    // range.
    if (text.size() != 17) return std::nullopt;
    bool anyNonZero = false;
    for (std::size_t i = 0; i < 6; ++i) {
        // The colons belong at positions 2, 5, 8, 11 and 14.
        if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
        std::int32_t value = 0;
        const std::string pair = text.substr(i * 3, 2);
        // Both digits are tested first because stoi would accept a sign or a leading space, and
        // would throw where no digit is found.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return std::nullopt;
        value = static_cast<std::int32_t>(std::stoi(pair, nullptr, 16));
        out[i] = static_cast<std::uint8_t>(value);
        anyNonZero = anyNonZero || value != 0;
    }
    if (!anyNonZero) return std::nullopt;
    return out;
}

}  // namespace lw
