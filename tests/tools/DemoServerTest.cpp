// letterwell-demo-server, run as a child process over a folder of message files.
#include "support/LwRawClient.h"
#include "support/LwTestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; the constructor below copies the environment
// from it.
extern char** environ;

namespace lw::test {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

const std::string kTool = std::string(LW_BINARY_DIR) + "/tools/demo-server/letterwell-demo-server";

// The tool with pipes on its standard input and output; killed when the test ends early.
class TDemoServer {
public:
    // An empty password leaves the variable out altogether rather than setting it to nothing.
    TDemoServer(const std::vector<std::string>& args, const std::string& password)
    {
        std::array<int, 2> in{};
        std::array<int, 2> out{};
        if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must drop its original descriptors after the dup2 steps. Were it to keep
        // in[1], it would hold its own input open and never see the end of file that CloseStdin()
        // is meant to cause.
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);

        std::vector<std::string> environment;
        // An inherited password is filtered out, so only the test's argument decides what the tool
        // sees.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("LETTERWELL_DEMO_PASSWORD=", 0) != 0) environment.emplace_back(*e);
        if (!password.empty()) environment.push_back("LETTERWELL_DEMO_PASSWORD=" + password);
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        // posix_spawn wants null-terminated pointer arrays. The pointers lead into the strings
        // themselves, so argv and environment must stay unchanged until the call returns.
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> result;
            for (auto& s : strings) result.push_back(s.data());
            result.push_back(nullptr);
            return result;
        };
        auto argvPointers = pointers(argv);
        auto envPointers = pointers(environment);
        const int failed =
            posix_spawn(&FPid, kTool.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // With the child's ends closed on this side, reading FStdout meets end of file once the
        // tool exits.
        FStdin = in[1];
        FStdout = out[0];
        if (failed != 0) throw std::runtime_error("cannot start " + kTool);
    }

    ~TDemoServer()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        CloseStdin();
        ::close(FStdout);
    }

    // The first line of standard output (empty when the tool ends or stays silent for 10 s).
    std::string FirstLine()
    {
        std::string line;
        char c = 0;
        // Reading byte by byte takes nothing beyond the newline. The 10 s limit applies to each
        // byte, not to the whole line.
        pollfd fd{FStdout, POLLIN, 0};
        while (::poll(&fd, 1, 10000) > 0 && ::read(FStdout, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    // Turns "PORT 12345" into 12345. It consumes the first output line, so call it once per tool
    // and keep the result.
    std::uint16_t Port()
    {
        const std::string line = FirstLine();
        if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("no PORT line: \"" + line + "\"");
        return static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    }

    // Gives the tool end of file on its input. The -1 makes a repeated call, such as the
    // destructor's, do nothing.
    void CloseStdin()
    {
        if (FStdin >= 0) ::close(FStdin);
        FStdin = -1;
    }

    void Signal(int signal) { ::kill(FPid, signal); }

    // The exit status, or -1 when the tool has not ended within 10 s.
    int Wait()
    {
        // 1000 tries 10 ms apart make the 10 s. WNOHANG keeps a hanging tool from blocking the
        // test run.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                // Death by signal becomes 128 plus its number, so an unhandled SIGTERM gives 143
                // and cannot pass for a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    // Set back to -1 once Wait() has reaped the child. The destructor signals only a positive
    // value, because kill with -1 addresses every process the user may signal.
    pid_t FPid = -1;
    int FStdin = -1;
    int FStdout = -1;
};

class DemoServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(Folder.File("01-first.eml"), std::ios::binary) << "Subject: first\n\nhello\n";
        std::ofstream(Folder.File("02-second.eml"), std::ios::binary) << "Subject: second\n\nhello\n";
    }

    // Logs in, deletes message 1 and quits.
    static void DeleteFirstMessage(std::uint16_t port)
    {
        // Expects both messages to be there, so it works once per server. QUIT matters: POP3
        // removes marked messages only when the session ends with it.
        TRawClient client(port);
        EXPECT_THAT(client.ReadLine(), StartsWith("+OK"));
        EXPECT_THAT(client.Command("USER demo"), StartsWith("+OK"));
        EXPECT_THAT(client.Command("PASS s3cret"), StartsWith("+OK maildrop has 2 messages"));
        EXPECT_THAT(client.Command("DELE 1"), StartsWith("+OK"));
        EXPECT_THAT(client.Command("QUIT"), StartsWith("+OK"));
    }

    static std::string FirstLineAfterLogin(std::uint16_t port)
    {
        TRawClient client(port);
        client.ReadLine();
        client.Command("USER demo");
        return client.Command("PASS s3cret");
    }

    // GoogleTest builds a new fixture for each test, so deletions do not carry over. The tool is a
    // local of the test body and is killed before this folder is removed.
    TempDir Folder;
};

TEST_F(DemoServerTest, KeepsDeletionsInMemoryAndEndsWithItsStandardInput)
{
    TDemoServer tool({"--folder", Folder.Path(), "--port", "0"}, "s3cret");
    const auto port = tool.Port();
    DeleteFirstMessage(port);
    // The second message has 23 bytes on disk; its three line ends count as CRLF on the wire,
    // which makes 26.
    EXPECT_EQ(FirstLineAfterLogin(port), "+OK maildrop has 1 messages (26 octets)");
    // The message is gone for later sessions, yet its file remains, as --persist was not given.
    EXPECT_TRUE(std::filesystem::exists(Folder.File("01-first.eml")));
    tool.CloseStdin();
    EXPECT_EQ(tool.Wait(), 0);
}

TEST_F(DemoServerTest, PersistDeletesTheFilesOfRemovedMessagesAndSigtermEndsIt)
{
    TDemoServer tool({"--folder", Folder.Path(), "--persist", "--ignore-stdin"}, "s3cret");
    const auto port = tool.Port();
    // The whole session below runs after this, which shows that end of file no longer stops the
    // tool.
    tool.CloseStdin();  // ignored
    DeleteFirstMessage(port);
    // Checked straight after the reply to QUIT, so the tool has to delete the file before it sends
    // that reply.
    EXPECT_FALSE(std::filesystem::exists(Folder.File("01-first.eml")));
    EXPECT_TRUE(std::filesystem::exists(Folder.File("02-second.eml")));
    tool.Signal(SIGTERM);
    // Status 0 rather than 143 means the tool caught the signal and ended in its own way.
    EXPECT_EQ(tool.Wait(), 0);
}

TEST_F(DemoServerTest, ServesOverADistantLinkWithCapabilitiesHidden)
{
    TempDir logFolder;
    const std::string log = logFolder.File("commands.log");
    // The lower-case "pipelining" also checks that names are matched without regard to case, since
    // PIPELINING must vanish below.
    TDemoServer tool({"--folder", Folder.Path(), "--latency-ms", "30", "--hide-capabilities", "pipelining,TOP",
                      "--log-commands", log},
                     "s3cret");
    const auto port = tool.Port();
    // Taken before connecting, so the delayed greeting falls inside the span. Only a lower bound
    // is checked, which a slow machine cannot break.
    const auto started = std::chrono::steady_clock::now();
    TRawClient client(port);
    EXPECT_THAT(client.ReadLine(), StartsWith("+OK"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_THAT(client.Command("USER demo"), StartsWith("+OK"));
    EXPECT_THAT(client.Command("PASS s3cret"), StartsWith("+OK maildrop has 2 messages"));
    EXPECT_EQ(client.Command("CAPA"), "+OK Capability list follows");
    const auto capabilities = client.ReadData();
    EXPECT_THAT(capabilities, ::testing::Contains("UIDL"));
    EXPECT_THAT(capabilities, ::testing::Not(::testing::Contains("TOP")));
    EXPECT_THAT(capabilities, ::testing::Not(::testing::Contains("PIPELINING")));
    // Hiding a capability also disables its command, instead of merely leaving it out of the list.
    EXPECT_EQ(client.Command("TOP 1 0"), "-ERR Unknown command");
    EXPECT_THAT(client.Command("QUIT"), StartsWith("+OK"));
    tool.CloseStdin();
    EXPECT_EQ(tool.Wait(), 0);
    // Read only after the tool has ended, when no more lines can be added.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The password is masked, and the refused TOP is logged like the accepted commands.
    EXPECT_THAT(lines, ::testing::ElementsAre("USER demo", "PASS ***", "CAPA", "TOP 1 0", "QUIT"));
}

TEST_F(DemoServerTest, RefusesToStartWithoutAPasswordOrAFolderOrWithABadOption)
{
    // Each entry breaks one thing: no password, a missing folder, a port above 65535, an option
    // without its value, a negative or non-numeric latency, and USER among the capabilities to
    // hide. TOP alone is not the reason there, as the test above hides it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--folder", Folder.Path()}, ""},
        {{"--folder", Folder.File("missing")}, "s3cret"},
        {{"--folder", Folder.Path(), "--port", "70000"}, "s3cret"},
        {{"--folder"}, "s3cret"},
        {{"--folder", Folder.Path(), "--latency-ms", "-5"}, "s3cret"},
        {{"--folder", Folder.Path(), "--latency-ms", "soon"}, "s3cret"},
        {{"--folder", Folder.Path(), "--hide-capabilities", "TOP,USER"}, "s3cret"},
    };
    for (const auto& [args, password] : cases) {
        // Names the last argument in failure messages, to tell the cases apart.
        SCOPED_TRACE(args.back());
        TDemoServer tool(args, password);
        // No PORT line may appear. Silence would give an empty string too, so the exit status 2
        // below is what proves the refusal.
        EXPECT_EQ(tool.FirstLine(), "");
        EXPECT_EQ(tool.Wait(), 2);
    }
}

}  // namespace
}  // namespace lw::test
