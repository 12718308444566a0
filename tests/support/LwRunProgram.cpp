/*
 * Starts a child process with its own argument list and environment, and gathers its two output
 * streams through pipes. The parent polls both pipes together until each reaches its end or the
 * deadline passes, then reaps the child and derives the exit status.
 */
#include "support/LwRunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lw::test {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra, const std::vector<std::string>& remove)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& r : remove) drop = drop || r == name;
        // An inherited entry is dropped when extra names the same variable, so the child does not
        // see two values for it.
        for (const auto& x : extra) drop = drop || x.substr(0, x.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

namespace {

// The pointers refer into items, which must stay alive and unchanged while the result is in use.
// The null at the end is what execve needs to find the end of the list.
[[nodiscard]] std::vector<char*> CStrings(std::vector<std::string>& items)
{
    std::vector<char*> out;
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string BuiltProgram(const std::string& relative)
{
    return std::string(LW_BINARY_DIR) + "/" + relative;
}

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv, const std::vector<std::string>& removeEnv,
                          int timeoutSeconds)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(extraEnv, removeEnv);
    // Built before the fork, so the child has nothing to allocate between fork and execve.
    std::vector<char*> cArgs = CStrings(argv);
    std::vector<char*> cEnv = CStrings(env);

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC closes the original pipe ends at execve; the copies made by dup2 do not carry the
    // flag and stay open as the child's output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();  // no controlling terminal: a password prompt cannot block the test
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execve(program.c_str(), cArgs.data(), cEnv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    TProgramResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Waiting on both pipes at once keeps the child from blocking on a full one while the
        // parent reads the other.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished stream drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that could not be started shows up as 127, from the _exit after execve.
    if (!killed && WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace lw::test
