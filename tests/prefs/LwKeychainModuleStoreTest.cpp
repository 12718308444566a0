// The keychain loaded from a module file: when no file given can be loaded, every call
// answers "unavailable" with the files tried, as the keychain does when it cannot be reached.
#include "prefs/LwKeychainModuleStore.h"

#include <gtest/gtest.h>

#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(KeychainModuleStore, WithoutALoadableModuleEveryCallIsUnavailableAndSaysWhichFilesWereTried)
{
    test::TempDir dir;
    const std::string missing = dir.File("missing.so");
    const std::string notALibrary = dir.File("not-a-library.so");
    test::WriteFileText(notALibrary, "not a shared object\n");
    TLwKeychainModuleStore store({missing, notALibrary}, std::chrono::seconds(1));

    for (const TLwSecretResult& result :
         {store.ReadPassword("Home"), store.WritePassword("Home", "s3cret"), store.DeletePassword("Home")}) {
        EXPECT_EQ(result.Status, TLwSecretStatus::ssUnavailable);
        EXPECT_TRUE(result.Secret.empty());
        EXPECT_NE(result.Reason.find("cannot be loaded"), std::string::npos) << result.Reason;
        EXPECT_NE(result.Reason.find(missing), std::string::npos) << result.Reason;
        EXPECT_NE(result.Reason.find(notALibrary), std::string::npos) << result.Reason;
        EXPECT_EQ(result.Reason.find("s3cret"), std::string::npos);
    }
}

}  // namespace
}  // namespace lw
