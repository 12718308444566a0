// Message files brought into transmission form while they are read.
#include "message/LwMessageFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coders/LwMessageCoder.h"
#include "message/LwMessage.h"

#include "support/LwTestPaths.h"

namespace lw {
namespace {

// Everything the stream gives, read `step` bytes at a time.
std::string ReadAll(TTransmissionFormFileStream& stream, std::size_t step)
{
    std::string out;
    std::string buffer(step, '\0');
    while (const std::size_t n = stream.Read(buffer.data(), step)) out.append(buffer, 0, n);
    return out;
}

TEST(TransmissionFormFileStream, StuffsPlainFilesAndPassesSavedOnesUnchanged)
{
    const std::size_t chunk = TTransmissionFormFileStream::ChunkSize;
    // A dot that starts a line exactly where the second piece of the file begins.
    const std::string atChunk = std::string(chunk - 2, 'a') + "\r\n.dot\r\n";
    const std::string atChunkStuffed = std::string(chunk - 2, 'a') + "\r\n..dot\r\n.\r\n";
    const std::string longTail = "a\r\n.\r\n" + std::string(10000, '\n');
    const struct {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        {"empty file", "", ".\r\n"},
        {"unfinished last line", "Subject: a\r\n\r\nbody", "Subject: a\r\n\r\nbody\r\n.\r\n"},
        {"dot lines of a plain file", "a\n.\n..x\n", "a\n..\n...x\n.\r\n"},
        {"last line only ends with a dot", "x.\r\n", "x.\r\n.\r\n"},
        {"last line is a dot after CR only", "x\r.\r\n", "x\r.\r\n.\r\n"},
        {"lone CR line ends, the last one finished with an LF", "a\r.\rb\r", "a\r.\rb\r\n.\r\n"},
        {"saved file", "a\r\n..b\r\n.\r\n", "a\r\n..b\r\n.\r\n"},
        {"saved file with blank lines after the dot", "a\r\n.\r\n\r\n", "a\r\n.\r\n\r\n"},
        {"a lone dot line", ".\r\n", ".\r\n"},
        {"saved file whose line breaks at the end span blocks", longTail, longTail},
        {"dot at the start of the second piece", atChunk, atChunkStuffed},
    };
    test::TempDir dir;
    const std::string path = dir.File("m.eml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFileText(path, c.file);
        for (const std::size_t step : {std::size_t{7}, chunk * 2}) {
            TTransmissionFormFileStream stream(path);
            EXPECT_EQ(ReadAll(stream, step), c.expected);
            EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(c.expected.size()));
        }
    }
}

// A message whose lines end in a lone CR (old Mac mailers) reads as lines, from
// a plain file and from one in transmission form: dot lines keep their dots,
// the last line (ended by a CR) is a line of the body.
TEST(LoadMessageFile, ReadsLinesEndedByALoneCR)
{
    const std::string message = "From: Old Mac <mac@example.org>\rSubject: Hello\r\rfirst\r.\r..x\rlast\r";
    const std::vector<std::string> body = {"first", ".", "..x", "last"};
    RegisterStandardCoders();
    test::TempDir dir;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"plain file", message},
        {"plain file with a CR LF line", "X-Gateway: 1\r\n" + message},
        {"transmission form", message + "\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("mac.eml");
        test::WriteFileText(path, c.file);
        TLwMessage m;
        LoadMessageFile(path, m);
        EXPECT_EQ(m.Subject(), "Hello");
        EXPECT_EQ(m.From().Address(), "mac@example.org");
        EXPECT_EQ(m.Body().Items(), body);
    }
}

TEST(TransmissionFormFileStream, AMissingFileRaisesAStreamError)
{
    test::TempDir dir;
    EXPECT_THROW(TTransmissionFormFileStream(dir.File("none.eml")), EStreamError);
}

}  // namespace
}  // namespace lw
