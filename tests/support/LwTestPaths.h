// Where tests find their fixture files and scratch space.
#pragma once

#include <string>

namespace lw::test {

// Absolute path of a file under tests/fixtures.
[[nodiscard]] std::string FixturePath(const std::string& relative);
// The whole content of a fixture file (raises std::runtime_error when missing).
[[nodiscard]] std::string ReadFixture(const std::string& relative);

// The whole content of a file; empty when it cannot be read.
[[nodiscard]] std::string ReadFileText(const std::string& path);
// Replaces the content of a file, creating it when missing.
void WriteFileText(const std::string& path, const std::string& content);

// A private scratch folder (mode 0700) removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const noexcept { return FPath; }
    [[nodiscard]] std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

}  // namespace lw::test
