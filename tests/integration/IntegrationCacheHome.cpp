// The companion keeps header blocks in the header cache under $XDG_CACHE_HOME and
// reads the friends and blocked senders under $XDG_DATA_HOME: the integration suite
// gives every run private ones (set before any test starts, and inherited by the
// programs it runs), so the user's own stay untouched and no run sees another's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/LwTestPaths.h"

namespace {

class TPrivateCacheHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", FCache.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", FData.Path().c_str(), 1);
    }

private:
    lw::test::TempDir FCache;
    lw::test::TempDir FData;
};

[[maybe_unused]] ::testing::Environment* const kCacheHome =
    ::testing::AddGlobalTestEnvironment(new TPrivateCacheHome);  // gtest owns it

}  // namespace
