// letterwell-cli against a failing server and hostile messages: the exit status
// and message a user sees, a mailbox that loses nothing, attachment files that
// stay inside the chosen folder and temporary files that do not outlive the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/LwPop3TestServer.h"
#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the command line program against servers that break off or stall and on messages built to
// be hard to read, and checks what the user is left with. Cli() starts it against a scripted test
// server, Parse() on a message file without any server. The fault cases look at status, message,
// running time and mailbox; the hostile ones at the files written and at how the run ended. The
// last two tests cover saving a message byte for byte and the text that show prints.
const char* const kSimple = "From: a@example.org\r\nSubject: one\r\n\r\nbody one\r\n";

// Runs the companion against server with a private temporary folder.
TProgramResult Cli(const TPop3TestServer& server, std::vector<std::string> args, const std::string& tmpDir = "/tmp")
{
    for (const char* option : {"--host", "127.0.0.1", "--user"}) args.push_back(option);
    args.push_back(server.User());
    args.push_back("--port");
    args.push_back(std::to_string(server.Port()));
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args,
                      {"TZ=UTC", "LETTERWELL_PASSWORD=" + server.Password(), "TMPDIR=" + tmpDir});
}

TProgramResult Parse(const std::string& file)
{
    // The last argument is a time limit in seconds. A run that is stopped by it or crashes is told
    // from an ordinary failure by the status -1.
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), {"parse", file}, {"TZ=UTC"}, {}, 120);
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    // Directories are listed too, so an empty result means that not even an empty subfolder was
    // left behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().string());
    return names;
}

void WriteFile(const std::string& path, const std::string& content)
{
    // Binary mode keeps line ends and odd bytes as they were made.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

TEST(CliFaults, DroppedOrSilentServersGiveStatusThreeAndKeepTheMailbox)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        // A plain function pointer is enough because the scripts capture nothing; they reach the
        // server through the parameter.
        void (*Script)(TPop3TestServer&);
        const char* Says;
        // A drop once QUIT was sent has a status of its own: the server may have removed the marks.
        int Status = 3;
    };
    const TCase cases[] = {
        {"list, dropped at TOP 2",
         {"list"},
         [](TPop3TestServer& s) { s.On("TOP 2").CloseBeforeReply(); },
         "closed the connection"},
        {"list, header block cut",
         {"list"},
         [](TPop3TestServer& s) { s.On("TOP 1").CloseAfterBytes(20); },
         "closed the connection"},
        {"show, body cut",
         {"show", "1"},
         [](TPop3TestServer& s) { s.On("RETR 1").CloseAfterBytes(30); },
         "closed the connection"},
        {"list, silent at LIST",
         {"list", "--timeout", "1"},
         [](TPop3TestServer& s) { s.On("LIST").NeverAnswer(); },
         "did not answer in time"},
        {"silent greeting",
         {"list", "--timeout", "1"},
         [](TPop3TestServer& s) { s.OnGreeting().NeverAnswer(); },
         "did not answer in time"},
        {"delete, dropped at DELE 2",
         {"delete", "1", "2"},
         [](TPop3TestServer& s) { s.On("DELE 2").CloseBeforeReply(); },
         "closed the connection"},
        {"delete, dropped at QUIT",
         {"delete", "1", "2"},
         [](TPop3TestServer& s) { s.On("QUIT").CloseBeforeReply(); },
         "may have been removed",
         4},
        // The reply to DELE 2 comes after the time-out: the session must end without QUIT,
        // or the server would remove message 1 (and 2) although the command failed.
        {"delete, DELE 2 too slow",
         {"delete", "1", "2", "--timeout", "1"},
         [](TPop3TestServer& s) { s.On("DELE 2").Slowly(2500ms); },
         "did not answer in time"},
    };
    // Each case gets a server of its own, so neither the script nor the messages marked in one
    // case reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPop3TestServer server;
        server.AddMessage(kSimple);
        // The second message gives the "TOP 2" and "DELE 2" scripts something to act on.
        server.AddMessage(kSimple);
        // The script must be in place before the program connects, as one case already acts on the
        // greeting.
        c.Script(server);
        const auto start = std::chrono::steady_clock::now();
        TProgramResult r = Cli(server, c.Args);
        // Catches a client that waits on after the connection is closed or its one-second time-out
        // has passed. The bound is wide enough for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        EXPECT_EQ(r.ExitStatus, c.Status) << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        // Let the server finish the dialogue (a slow reply, a late QUIT) before looking.
        EXPECT_TRUE(server.WaitUntilIdle());
        // Holds even where DELE 1 was answered with success: a mark takes effect only through a
        // completed QUIT.
        EXPECT_TRUE(server.Removed().empty()) << "the mailbox lost messages";
    }
}

std::string AttachmentPart(const std::string& name, const std::string& content)
{
    // The name goes between the quotes as it is, so it must not hold a quote itself. The line end
    // after content leads to the next boundary.
    return "--outer\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"" +
           name + "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + content + "\r\n";
}

TEST(CliHostile, AttachmentNamesCannotLeaveTheChosenFolderAndNoTemporaryFileRemains)
{
    // A path that climbs out, an absolute path, a device name on Windows, no name at all, and one
    // far longer than a file system accepts.
    const std::vector<std::string> names = {"../../.bashrc", "/etc/passwd", "con", "", std::string(4000, 'n')};
    std::string message =
        "From: a@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\nContent-Type: text/plain\r\n\r\nsee the attachments\r\n";
    // The number in the content identifies an attachment even when its file had to be given
    // another name.
    for (std::size_t i = 0; i < names.size(); ++i) message += AttachmentPart(names[i], "content " + std::to_string(i));
    message += "--outer--\r\n";

    TPop3TestServer server;
    server.AddMessage(message);
    TempDir root;
    // Two levels below root on purpose: "../../.bashrc" taken literally would land in root's
    // folder "a", where the search of root below finds it.
    const std::string chosen = root.File("a/b/chosen");
    const std::string tmp = root.File("tmp");
    fs::create_directories(chosen);
    fs::create_directories(tmp);

    TProgramResult r = Cli(server, {"show", "1", "--save-attachments", chosen}, tmp);
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // Five files, all directly inside the chosen folder, each with its own content.
    std::vector<std::string> saved = FilesIn(root.Path());
    // The search also returned the folders made above. A file left in tmp would remain in the list
    // and spoil the count.
    std::erase_if(saved, [&](const std::string& p) { return fs::is_directory(p); });
    // Has to stop the test on failure: the loop over contents further down relies on there being
    // one entry per name.
    ASSERT_EQ(saved.size(), names.size()) << r.Out;
    std::vector<std::string> contents;
    for (const auto& path : saved) {
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(chosen)) << path;
        // 255 bytes is the usual limit for one file name on Linux, so the name of 4000 letters
        // must have been shortened.
        EXPECT_LE(fs::path(path).filename().string().size(), 255u) << path;
        std::ifstream in(path, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A directory is read in no fixed order. Sorting as text matches the numbering only while the
    // numbers have one digit: with eleven names, "content 10" would come before "content 2".
    std::sort(contents.begin(), contents.end());
    // The line end before each boundary belongs to the boundary, not to the file.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(contents[i], "content " + std::to_string(i));
    // The decoded attachments lived in the temporary folder only while the program ran.
    EXPECT_TRUE(FilesIn(tmp).empty());
}

TEST(CliHostile, AMessageCutInsideItsAttachmentLeavesNoTemporaryFile)
{
    std::string message =
        "From: a@example.org\r\nSubject: cut\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\nContent-Type: text/plain\r\n\r\nx\r\n"
        "--o\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 400; ++i)
        message += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n";
    message += "--o--\r\n";
    TPop3TestServer server;
    server.AddMessage(message);
    // The 400 base64 lines are nearly the whole message, so half of its size falls well inside the
    // attachment, when decoding has begun but cannot finish.
    server.On("RETR 1").CloseAfterBytes(message.size() / 2);
    TempDir root;
    const std::string tmp = root.File("tmp");
    fs::create_directories(tmp);
    TProgramResult r = Cli(server, {"show", "1", "--save-attachments", root.File("out")}, tmp);
    EXPECT_EQ(r.ExitStatus, 3) << r.Err;
    EXPECT_TRUE(FilesIn(tmp).empty());
    // The folder may be absent or empty; only a file left in it, a partial attachment, fails the
    // test.
    EXPECT_FALSE(fs::exists(root.File("out")) && !fs::is_empty(root.File("out")));
}

// Message files that would hurt a careless reader; each must end in a report, not a crash or hang.
struct THostile {
    const char* Name;
    std::string (*Make)();
};

std::string NestedBoundaries()
{
    constexpr int kDepth = 10000;
    std::string m = "From: a@example.org\r\nSubject: nested\r\nMIME-Version: 1.0\r\n";
    // Each round ends the current header with a multipart type and opens its first part, whose
    // header the next round supplies. So part b1 lies inside b0, b2 inside b1, and a reader that
    // calls itself per level goes 10000 calls deep.
    for (int i = 0; i < kDepth; ++i)
        m += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) +
             "\r\n";
    m += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    // Closed from the inside out, b9999 first and b0 last, so the nesting is well formed and only
    // its depth is unusual.
    for (int i = kDepth - 1; i >= 0; --i) m += "--b" + std::to_string(i) + "--\r\n";
    return m;
}

std::string EndlessPartHeader()
{
    std::string m =
        "From: a@example.org\r\nSubject: endless\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n";
    // No blank line ever ends the part's header and no closing boundary follows, so all 200000
    // lines belong to one header block.
    for (int i = 0; i < 200000; ++i) m += "X-Filler-" + std::to_string(i) + ": more header\r\n";
    return m;
}

std::string GarbageBase64()
{
    std::string m =
        "From: a@example.org\r\nSubject: garbage\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: application/octet-stream; name=\"g.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // A fixed start value gives the same bytes in each run, so a failure can be repeated. The
    // arithmetic is unsigned because it is meant to wrap around.
    unsigned state = 12345;
    for (int line = 0; line < 20000; ++line) {
        for (int i = 0; i < 76; ++i) {
            state = state * 1103515245u + 12345u;
            // Takes higher bits of the state, as the lowest bits of such a generator repeat after
            // a few steps.
            char c = static_cast<char>((state >> 16) & 0xFF);
            // Line ends are replaced so that each line keeps its 76 bytes and no stray break can
            // start a boundary line.
            if (c == '\r' || c == '\n') c = '!';
            m += c;
        }
        m += "\r\n";
    }
    return m + "--b--\r\n";
}

std::string ManyAddresses()
{
    std::string m = "From: ";
    for (int i = 0; i < 100000; ++i)
        m += (i ? ",\r\n\t" : "") + std::string("user") + std::to_string(i) + "@example.org";
    return m + "\r\nSubject: many\r\n\r\nbody\r\n";
}

TEST(CliHostile, HostileMessagesEndInAReportNotACrash)
{
    const THostile cases[] = {{"boundaries nested 10000 deep", NestedBoundaries},
                              {"a part header that never ends", EndlessPartHeader},
                              {"base64 full of garbage", GarbageBase64},
                              {"a From header of 100000 addresses", ManyAddresses}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.File("hostile.eml");
        // The same file is written anew for each case; it is closed when WriteFile returns, so the
        // program reads it complete.
        WriteFile(file, c.Make());
        TProgramResult r = Parse(file);
        ASSERT_NE(r.ExitStatus, -1) << "crashed or hung: " << r.Err.substr(0, 2000);
        // Both outcomes are accepted, a message that was read (0) and one that was refused (1).
        EXPECT_LE(r.ExitStatus, 1) << r.Err;
        if (r.ExitStatus != 0) {
            // A refusal must begin with the program's own name, which shows that it was reported
            // by the program itself.
            EXPECT_EQ(r.Err.rfind("letterwell-cli: ", 0), 0u) << r.Err;
        }
    }
}

// --- save --original, and show's line ends ------------------------------------------

TEST(CliSave, OriginalWritesTheBytesAsTheServerSentThem)
{
    // POP3 doubles a dot at the start of a line in transit, so ".leading dot" travels as
    // "..leading dot". The file equals this text only if the added dots are removed again and the
    // "\r\n" line ends are kept.
    const std::string sent =
        "From: a@example.org\r\nSubject: as sent\r\nDate: Tue, 01 Dec 2026 10:00:00 -0800\r\n\r\n"
        ".leading dot\r\n..\r\nlast\r\n";
    TPop3TestServer server;
    server.AddMessage(sent);
    TempDir dir;
    TProgramResult r = Cli(server, {"save", "1", dir.File("m.eml"), "--original"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(ReadFileText(dir.File("m.eml")), sent);

    TProgramResult saved = Cli(server, {"save", "1", dir.File("m.msg")});
    ASSERT_EQ(saved.ExitStatus, 0) << saved.Err;
    EXPECT_NE(ReadFileText(dir.File("m.msg")), sent) << "without --original: the message file";

    // The option belongs to save; with show it is a command line error, status 2, and not silently
    // ignored.
    TProgramResult misplaced = Cli(server, {"show", "1", "--original"});
    EXPECT_EQ(misplaced.ExitStatus, 2);
}

TEST(CliShow, PrintsOneKindOfLineEndAndHtmlAsText)
{
    TPop3TestServer server;
    server.AddMessage("From: a@example.org\r\nSubject: lines\r\n\r\none\r\ntwo\r\n");
    server.AddMessage(
        "From: a@example.org\r\nSubject: html\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>there</b></p>\r\n");
    TProgramResult plain = Cli(server, {"show", "1"});
    ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
    EXPECT_EQ(plain.Out.find('\r'), std::string::npos) << plain.Out;
    // The leading blank line ties the match to the start of the body, and the bare "\n" shows that
    // each line end was converted, not doubled.
    EXPECT_NE(plain.Out.find("\n\none\ntwo\n"), std::string::npos) << plain.Out;

    TProgramResult html = Cli(server, {"show", "2"});
    ASSERT_EQ(html.ExitStatus, 0) << html.Err;
    // The tags must be gone while the blank between the words stays.
    EXPECT_NE(html.Out.find("\n\nHello there\n"), std::string::npos) << html.Out;
}

}  // namespace
}  // namespace lw::test
