// letterwell-demo-server: serves a folder of message files as a POP3 mailbox on 127.0.0.1, so the
// program can be tried without a real mail account. Deletions live in memory only unless
// --persist is given; then a QUIT deletes the files of the removed messages.
#include "support/LwPop3TestServer.h"

#include "prefs/cboZelPreferences.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr const char* kPasswordVariable = "LETTERWELL_DEMO_PASSWORD";

// What the command line asks for. Password is optional so that an empty password still counts as
// given, while an empty Folder, PreferencesFile or CommandLogFile means not given. Port 0 lets the
// system choose, so the real port is known only from the running server.
struct TOptions {
    std::string Folder;
    std::string User = "demo";
    std::optional<std::string> Password;
    std::uint16_t Port = 0;
    bool Persist = false;
    bool IgnoreStdin = false;
    std::string PreferencesFile;           // --write-preferences: the program's settings for this mailbox
    std::chrono::milliseconds Latency{0};  // --latency-ms: each way
    std::vector<std::string> HiddenCapabilities;
    std::string CommandLogFile;  // --log-commands
};

// Upper limit for --latency-ms. The usage text spells the number out, so the two must be changed
// together.
constexpr long kMaxLatencyMs = 60000;

void PrintUsage(std::ostream& out)
{
    out << "Usage: letterwell-demo-server --folder DIR [--port N] [--user NAME] [--password TEXT]\n"
           "                              [--persist] [--ignore-stdin] [--write-preferences FILE]\n"
           "                              [--latency-ms N] [--hide-capabilities LIST] [--log-commands FILE]\n"
           "Serves the files of DIR (sorted by name) as a POP3 mailbox on 127.0.0.1 and prints\n"
           "\"PORT <n>\" once it listens (--port 0, the default, lets the system choose).\n"
           "The password comes from the environment variable "
        << kPasswordVariable
        << "\n"
           "or from --password (which other users of the machine can see in the process list).\n"
           "Messages deleted by a client are gone until the server restarts; with --persist their\n"
           "files are deleted from DIR. Stops on SIGINT, SIGTERM or when standard input ends\n"
           "(unless --ignore-stdin).\n"
           "--write-preferences FILE writes a Letterwell preferences file with the account \"Demo\"\n"
           "(server 127.0.0.1, this user and password) chosen as the last used account; start\n"
           "the program with --config FILE.\n"
           "--latency-ms N delays everything the server receives and sends by N ms each way, as a\n"
           "distant link does (a round trip costs 2N ms; at most 60000).\n"
           "--hide-capabilities LIST leaves any of PIPELINING, TOP and UIDL (comma-separated) out of\n"
           "the CAPA answer; a hidden TOP or UIDL is refused with -ERR, as by a server without it.\n"
           "--log-commands FILE appends every command received to FILE, one a line (the argument of\n"
           "PASS as \"***\").\n";
}

// A decimal number from 0 to `max`; nullopt for anything else.
std::optional<long> ParseNumber(const std::string& text, long max)
{
    char* end = nullptr;
    // strtol sets errno when the value is out of range but does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then stops at the terminator and yields 0, as it
    // does for "0". In "12x" it stops at the x, so *end is not the terminator.
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > max) return std::nullopt;
    return value;
}

// "PIPELINING,TOP" as its names; empty names are skipped.
std::vector<std::string> SplitAtCommas(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without a further comma find gives npos, and min turns that into the end of the list, so
        // the last name is taken too. For "TOP,,UIDL" the ends are 3, 4 and 9, and the middle
        // piece is empty.
        const auto end = std::min(list.find(',', start), list.size());
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A command line as it may be written down: the argument of PASS hidden.
std::string WithoutPassword(const std::string& line)
{
    // Setting bit 0x20 folds ASCII capitals to small letters, so "PASS", "pass" and "Pass" match
    // alike. The fifth character must be a space or missing: "pass abc" becomes "pass ***", while
    // "PASSX" is left as it is.
    const bool isPass = line.size() >= 4 && (line[0] | 0x20) == 'p' && (line[1] | 0x20) == 'a' &&
                        (line[2] | 0x20) == 's' && (line[3] | 0x20) == 's' && (line.size() == 4 || line[4] == ' ');
    return isPass ? line.substr(0, 4) + " ***" : line;
}

// Parses the command line; nullopt after printing why it cannot be used (or after --help).
std::optional<TOptions> ParseOptions(int argc, char** argv, int& exitCode)
{
    TOptions options;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Every early return below is a usage error with code 2, apart from --help, which sets 0. The
    // caller looks at the code only when nullopt comes back.
    exitCode = 2;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument and moves i past it, so that the loop does not read it as an
        // option; even one that begins with dashes is taken as the value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string(args[++i]);
        };
        std::optional<std::string> given;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            exitCode = 0;
            return std::nullopt;
        } else if (arg == "--persist") {
            options.Persist = true;
            continue;
        } else if (arg == "--ignore-stdin") {
            options.IgnoreStdin = true;
            continue;
        } else if (arg == "--folder" || arg == "--user" || arg == "--password" || arg == "--port" ||
                   arg == "--write-preferences" || arg == "--latency-ms" || arg == "--hide-capabilities" ||
                   arg == "--log-commands") {
            given = value();
            if (!given) {
                std::cerr << "letterwell-demo-server: " << arg << " needs a value\n";
                return std::nullopt;
            }
        } else {
            std::cerr << "letterwell-demo-server: unknown option " << arg << "\n";
            PrintUsage(std::cerr);
            return std::nullopt;
        }
        // Only options with a value get here, as the flags have continued and the rest returned,
        // so given is set. An option given twice keeps its last value.
        if (arg == "--folder") options.Folder = *given;
        if (arg == "--user") options.User = *given;
        if (arg == "--password") options.Password = *given;
        if (arg == "--write-preferences") options.PreferencesFile = *given;
        if (arg == "--port") {
            const auto port = ParseNumber(*given, 65535);
            if (!port) {
                std::cerr << "letterwell-demo-server: invalid port " << *given << "\n";
                return std::nullopt;
            }
            options.Port = static_cast<std::uint16_t>(*port);
        }
        if (arg == "--latency-ms") {
            const auto latency = ParseNumber(*given, kMaxLatencyMs);
            if (!latency) {
                std::cerr << "letterwell-demo-server: invalid latency " << *given << " (0 to " << kMaxLatencyMs
                          << " ms)\n";
                return std::nullopt;
            }
            options.Latency = std::chrono::milliseconds(*latency);
        }
        // The names are not checked here; the server does that in main, which then also exits with
        // 2.
        if (arg == "--hide-capabilities") options.HiddenCapabilities = SplitAtCommas(*given);
        if (arg == "--log-commands") options.CommandLogFile = *given;
    }
    // The environment is asked only when --password is absent, so the command line wins.
    if (!options.Password) {
        if (const char* fromEnvironment = std::getenv(kPasswordVariable)) options.Password = fromEnvironment;
    }
    if (options.Folder.empty() || !options.Password) {
        std::cerr << "letterwell-demo-server: --folder and a password (--password or " << kPasswordVariable
                  << ") are required\n";
        return std::nullopt;
    }
    if (!std::filesystem::is_directory(options.Folder)) {
        std::cerr << "letterwell-demo-server: " << options.Folder << " is not a folder\n";
        return std::nullopt;
    }
    return options;
}

// Waits until SIGINT or SIGTERM arrives or standard input ends (when watched).
void WaitForTheEnd(int signals, bool watchStdin)
{
    // The signal descriptor comes first so that a count of 1 leaves standard input out of the
    // poll.
    std::array<pollfd, 2> fds{pollfd{signals, POLLIN, 0}, pollfd{STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = watchStdin ? 2 : 1;
    for (;;) {
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The signal is not read from the descriptor; that it is pending is enough to stop.
        if (fds[0].revents != 0) return;
        if (count == 2 && fds[1].revents != 0) {
            std::array<char, 512> discard{};
            // The input must be taken out, or poll would return at once again and again. A read of
            // 0 is the end of input; EINTR and EAGAIN mean only that nothing came this time, so
            // the wait goes on.
            const auto got = ::read(STDIN_FILENO, discard.data(), discard.size());
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

// The account "Demo" for this server, chosen as the last used one, with the mail
// shown automatically when a message is selected and its provider's authserv-id.
void WritePreferences(const TOptions& options, std::uint16_t port)
{
    lw::TZelPreferences preferences({"letterwell-demo-server"}, options.PreferencesFile);
    lw::TZelAccountInfo demo;
    demo.AccountName = "Demo";
    demo.Server = "127.0.0.1";
    demo.EMailAddress = "dana@letterwell.example";
    demo.Username = options.User;
    demo.Password = *options.Password;
    // The port the server really listens on, as options.Port may be 0.
    demo.Port = port;
    preferences.SetAccountInfo(demo);
    // The demo mailbox's messages carry the Authentication-Results of this made-up provider.
    preferences.SetAccountAuthservId("Demo", "mx.letterwell.example");
    lw::TStringList names;
    names.Add("Demo");
    preferences.SetAccountNames(names);
    preferences.SetLastUsedAccount("Demo");
    preferences.SetAutoOpenMail(true);
    // The demo's password is made for this run alone: the note about passwords kept in the file is not for it.
    preferences.SetPasswordNoteDismissed();
}

}  // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    const auto options = ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;

    // Block the stop signals in every thread (the server's inherit the mask) and read them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the server starts its threads and before the descriptor is relied on: an
    // unblocked SIGTERM would end the process by its default action instead of waiting to be seen
    // by poll.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::cerr << "letterwell-demo-server: signalfd: " << std::strerror(errno) << "\n";
        return 1;
    }

    try {
        std::ofstream commandLog;  // before the server: its threads write here until it stops
        // Declared before the server for the same reason as the log: the callback refers to both,
        // and locals are destroyed in reverse order.
        std::mutex commandLogLock;
        lw::test::TPop3TestServer server(options->User, *options->Password, options->Port);
        try {
            // An unacceptable name raises invalid_argument, caught here and not below, so that a
            // wrong option ends with code 2 and other failures with 1.
            server.HideCapabilities(options->HiddenCapabilities);
        } catch (const std::invalid_argument& error) {
            std::cerr << "letterwell-demo-server: --hide-capabilities takes PIPELINING, TOP and UIDL (" << error.what()
                      << ")\n";
            ::close(signals);
            return 2;
        }
        server.SetLatency(options->Latency);
        if (!options->CommandLogFile.empty()) {
            commandLog.open(options->CommandLogFile, std::ios::app);
            if (!commandLog) throw std::runtime_error("cannot write " + options->CommandLogFile);
            server.OnCommand([&](const std::string& line) {
                std::lock_guard guard(commandLogLock);
                commandLog << WithoutPassword(line) << std::endl;  // flushed: read while the server runs
            });
        }
        // Only now can the file be written, since the port is known once the server exists.
        if (!options->PreferencesFile.empty()) WritePreferences(*options, server.Port());
        server.LoadFolder(options->Folder);
        if (options->Persist) {
            server.OnRemoved([](const lw::test::TPop3MailboxEntry& entry) {
                std::error_code error;
                // remove returns false without an error when the file is already gone, which is no
                // failure here. The error_code overload keeps a failed deletion from throwing into
                // the server.
                if (!std::filesystem::remove(entry.SourceFile, error) && error)
                    std::cerr << "letterwell-demo-server: cannot delete " << entry.SourceFile << ": " << error.message()
                              << "\n";
            });
        }
        // Printed once the folder is loaded and the callbacks are set, so a client that waits for
        // it finds the mailbox complete. While serving, main writes only this line to standard
        // output and its other messages to standard error, so a script can read the port easily.
        std::cout << "PORT " << server.Port() << std::endl;  // endl: the caller waits for this line
        std::cerr << "letterwell-demo-server: " << server.Remaining().size() << " messages from " << options->Folder
                  << " on 127.0.0.1:" << server.Port() << " for user " << options->User
                  << (options->Persist ? " (deletions persist)" : " (deletions in memory only)");
        if (options->Latency.count() > 0) std::cerr << ", " << options->Latency.count() << " ms each way";
        std::cerr << "\n";
        // Holds the main thread here while the server answers clients on its own threads.
        WaitForTheEnd(signals, !options->IgnoreStdin);
        server.Stop();
    } catch (const std::exception& error) {
        // By now the locals of the try block, the server among them, are gone, so only the signal
        // descriptor is left to close.
        std::cerr << "letterwell-demo-server: " << error.what() << "\n";
        ::close(signals);
        return 1;
    }
    ::close(signals);
    return 0;
}
