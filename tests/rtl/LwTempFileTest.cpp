/*
 * Checks the creation of temporary files and their removal at the end of a run. CreateTempFile has
 * to make a new, empty file with mode 0600 each time, and RemoveTempFilesOfThisRun later deletes
 * those that still exist.
 */
#include "rtl/LwTempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "rtl/LwStreams.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(LwTempFile, TempFolderEndsWithSlashAndExists)
{
    const std::string& folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(LwTempFile, CreatesNewEmptyPrivateFilesWithThePrefix)
{
    test::TempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string path = CreateTempFile(dir.Path(), "Lw");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("Lw", 0), 0u) << path;
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.Path()));
        names.insert(path);
    }
    // A set drops repeats, so 20 entries mean 20 different names.
    EXPECT_EQ(names.size(), 20u);
}

TEST(LwTempFile, MissingFolderRaises)
{
    test::TempDir dir;
    EXPECT_THROW((void)CreateTempFile(dir.File("absent"), "Lw"), EStreamError);
}

TEST(LwTempFile, SweepRemovesWhatThisRunLeftBehind)
{
    test::TempDir dir;
    const std::string kept = CreateTempFile(dir.Path(), "Lw");
    const std::string deletedByOwner = CreateTempFile(dir.Path(), "Lw");
    // A file its user has already deleted must not keep the sweep from removing the others.
    ASSERT_TRUE(std::filesystem::remove(deletedByOwner));
    const std::string unrelated = dir.File("not-ours");
    std::ofstream(unrelated) << "x";

    // At least 1 rather than exactly 1, because the sweep covers the whole process and other tests
    // create files too.
    EXPECT_GE(RemoveTempFilesOfThisRun(), 1);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
    // The first sweep leaves nothing on record for a second one.
    EXPECT_EQ(RemoveTempFilesOfThisRun(), 0);
}

}  // namespace
}  // namespace lw
