/*
 * Joins fixture names to LW_FIXTURES_DIR, copies whole files as raw bytes, and ties each scratch
 * folder to the life of one object.
 */
#include "support/LwTestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lw::test {

std::string FixturePath(const std::string& relative)
{
    return std::string(LW_FIXTURES_DIR) + "/" + relative;
}

std::string ReadFixture(const std::string& relative)
{
    std::ifstream in(FixturePath(relative), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + relative);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileText(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, so it
    // needs a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lwtest-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

}  // namespace lw::test
