// Reads arbitrary bytes as a preferences file and as comma text. The INI reader
// must never fail on what it reads; a value written back reads back unchanged
// and leaves the other lines alone. Comma text written from a list reads back
// as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "rtl/LwIniFiles.h"
#include "rtl/LwStringList.h"
#include "support/LwFuzzScratch.h"

namespace {

using namespace lw;

void Check(bool ok)
{
    if (!ok) std::abort();
}

// Values read back without the blanks around them.
std::string TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

const std::string& ScratchFile()
{
    static const std::string path = fuzz::FuzzScratch().File("preferences.ini");
    return path;
}

void ReadIni(std::string_view bytes)
{
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TIniFile ini(ScratchFile());
    // Probe with names taken from the input, so the fuzzer can make them match.
    const std::string name(bytes.substr(0, bytes.find_first_of("\r\n=[]")));
    for (const std::string_view section : {std::string_view("Account"), std::string_view(name)}) {
        (void)ini.SectionExists(section);
        (void)ini.ReadString(section, name, "def");
        (void)ini.ReadInteger(section, name, 7);
        (void)ini.ReadBool(section, "Port", false);
    }
    // Writing is slow (fsync): only for every eighth input size, and small inputs.
    if (bytes.size() > 256 || bytes.size() % 8 != 0) return;
    const std::string before = ini.ReadString("Other", "Key", "none");
    try {
        ini.WriteString("Fuzz", "Value", name);
        Check(ini.ReadString("Fuzz", "Value", "") == TrimBlanks(name));
    } catch (const EIniFileException&) {
        // Refused: a value with a line break or NUL.
    }
    Check(ini.ReadString("Other", "Key", "none") == before);
}

void CommaRoundTrip(std::string_view text)
{
    TStringList list;
    list.SetCommaText(text);
    const std::string written = list.CommaText();
    TStringList again;
    again.SetCommaText(written);
    Check(again.Count() == list.Count());
    for (int i = 0; i < list.Count(); ++i) Check(again[i] == list[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadIni(bytes);
    CommaRoundTrip(bytes);
    return 0;
}
