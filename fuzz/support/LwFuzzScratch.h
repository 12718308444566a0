// A scratch folder for a fuzz target's files: one per process under $TMPDIR (else
// /tmp), removed with everything in it when the process ends. scripts/fuzz-smoke.sh
// also gives every target a $TMPDIR of its own and removes it, for a run that crashes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lw::fuzz {

class TLwFuzzScratch {
public:
    TLwFuzzScratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/LwFuzz.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        FFolder = pattern;
    }
    ~TLwFuzzScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TLwFuzzScratch(const TLwFuzzScratch&) = delete;
    TLwFuzzScratch& operator=(const TLwFuzzScratch&) = delete;

    [[nodiscard]] std::string File(const std::string& name) const { return FFolder + "/" + name; }

private:
    std::string FFolder;
};

// The scratch folder of this process.
inline const TLwFuzzScratch& FuzzScratch()
{
    static const TLwFuzzScratch scratch;
    return scratch;
}

}  // namespace lw::fuzz
