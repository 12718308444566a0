// Outlook's winmail.dat (TNEF): the files inside it, read from the containers
// that tests/fixtures/samples/make-samples.py writes after the published layout.
#include "coders/LwTnef.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "message/LwMessageBody.h"
#include "message/LwMessageReadHelpers.h"
#include "rtl/LwStreams.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

using test::ReadFixture;

struct TExpectedFile {
    std::string Name;
    std::string Data;
};

const std::vector<TExpectedFile>& ContainerFiles()
{
    static const std::vector<TExpectedFile> files = {
        {"REPORT.TXT", "Quarterly numbers\r\n"},
        // The long name in the container's code page (1252), read as UTF-8.
        {"Caf\xC3\xA9 photo.png", std::string("\x89PNG\r\n\x1a\n", 8) +
                                      [] {
                                          std::string bytes;
                                          for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i);
                                          return bytes;
                                      }()},
        // The long UTF-16 name loses its right-to-left override.
        {"invoicetxt.exe", std::string("MZ\x90\0", 4)},
    };
    return files;
}

TEST(LwTnef, ReadsTheFilesAndTheBodyOfAContainer)
{
    const TLwTnefContents contents = ReadTnef(ReadFixture("samples/winmail.dat"));
    EXPECT_FALSE(contents.Damaged);
    ASSERT_EQ(contents.Files.size(), ContainerFiles().size());
    for (std::size_t i = 0; i < contents.Files.size(); ++i) {
        EXPECT_EQ(contents.Files[i].Name, ContainerFiles()[i].Name);
        EXPECT_EQ(contents.Files[i].Data, ContainerFiles()[i].Data) << i;
    }
    EXPECT_EQ(contents.Body, "Hello from Outlook\r\n");
}

// Cut short anywhere (a cut between two attributes leaves a shorter container
// that is whole), or with bytes overwritten: never a failure, never a file
// whose bytes are not those of one of the container's files. (An overwritten
// attribute id, which no checksum covers, may leave a file without its data.)
TEST(LwTnef, DamagedContainersGiveOnlyWholeFiles)
{
    const std::string whole = ReadFixture("samples/winmail.dat");
    std::vector<std::string> inputs;
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) inputs.push_back(whole.substr(0, cut));
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        std::string damaged = whole;
        for (int j = 0; j < 3; ++j) damaged[6 + random() % (damaged.size() - 6)] = static_cast<char>(random());
        inputs.push_back(damaged);
    }
    for (const std::string& garbage : {whole.substr(0, 6) + std::string(5000, '\xff'), std::string("no container")})
        EXPECT_TRUE(ReadTnef(garbage).Damaged);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        const TLwTnefContents contents = ReadTnef(input);
        for (const TLwTnefFile& file : contents.Files) {
            bool known = false;
            for (const TExpectedFile& expected : ContainerFiles()) known = known || expected.Data == file.Data;
            EXPECT_TRUE(known || file.Data.empty()) << file.Name;
        }
    }
}

TEST(LwTnef, ListsAtMostTheBoundNumberOfFiles)
{
    const TLwTnefContents contents = ReadTnef(ReadFixture("samples/winmail-300-files.dat"));
    ASSERT_EQ(contents.Files.size(), kMaxTnefFiles);
    EXPECT_TRUE(contents.Damaged);
    EXPECT_EQ(contents.Files.back().Name, "F255.TXT");
    EXPECT_EQ(contents.Files.back().Data, "255");
}

// The container stays listed and saveable; its files follow it. Saving the
// message writes what was received: reading the saved message back gives the
// same parts, the files taken out of the container again.
TEST(LwTnef, FilesFollowTheContainerAndSavingLeavesThemOut)
{
    TLwMessage m;
    test::TAttachmentFileCleanup cleanup(m);
    test::TStreamReader(ReadFixture("samples/outlook-winmail-dat.eml")).ReadMessage(m);
    ASSERT_EQ(m.Parts().Count(), 5);
    const auto& container = dynamic_cast<const TLwAttachment&>(m.Parts()[1]);
    EXPECT_EQ(container.Filename(), "winmail.dat");
    EXPECT_FALSE(container.Extracted);
    EXPECT_EQ(test::StoredBytes(container), ReadFixture("samples/winmail.dat"));
    for (int i = 2; i < 5; ++i) {
        const auto& inner = dynamic_cast<const TLwAttachment&>(m.Parts()[i]);
        EXPECT_TRUE(inner.Extracted);
        EXPECT_EQ(inner.Filename(), ContainerFiles()[static_cast<std::size_t>(i - 2)].Name);
    }

    TMemoryStream saved;
    m.SaveMessageStream(saved, false);
    const std::string wire(saved.View());
    EXPECT_EQ(wire.find("REPORT.TXT"), std::string::npos);
    ASSERT_EQ(m.Parts().Count(), 5);  // the files are back after the write
    EXPECT_TRUE(m.Parts()[2].Extracted);

    TLwMessage again;
    test::TAttachmentFileCleanup cleanAgain(again);
    test::TStreamReader(wire).ReadMessage(again);
    ASSERT_EQ(again.Parts().Count(), 5);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(test::StoredBytes(again.Parts()[i]), test::StoredBytes(m.Parts()[i])) << i;
}

// A message that is the container alone shows the container's body, in the
// window and in the companion alike, and lists the container and its files.
TEST(LwTnef, AMessageWithoutTextShowsTheContainersBody)
{
    TLwMessage m;
    test::TAttachmentFileCleanup cleanup(m);
    test::TStreamReader(ReadFixture("samples/outlook-winmail-only.eml")).ReadMessage(m);
    const TLwDisplayedBody body = BuildDisplayedBody(m);
    EXPECT_EQ(body.Text, "Hello from Outlook");
    EXPECT_EQ(body.Listed, (std::vector<int>{0, 1, 2, 3}));

    TMemoryStream saved;
    m.SaveMessageStream(saved, false);
    EXPECT_EQ(std::string(saved.View()).find("Hello from Outlook"), std::string::npos);  // only inside the container
}

}  // namespace
}  // namespace lw
