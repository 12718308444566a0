/*
 * Takes the password from the environment, or else prompts on the session's terminal and reads it
 * byte by byte with echo off. Both helper objects undo their work when their scope ends: one
 * closes the descriptor, the other puts the saved settings back. The echo guard has to end first,
 * because it still needs the open descriptor.
 */
#include "LwCliTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "LwCliArgs.h"

namespace lw::cli {

namespace {

// The terminal of the session, opened for reading and writing; closed with the object.
class TTerminal {
public:
    // /dev/tty is the controlling terminal, so the prompt works even with standard input and
    // output redirected.
    TTerminal() : FFd(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {}
    ~TTerminal()
    {
        if (FFd >= 0) ::close(FFd);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;
    [[nodiscard]] int Fd() const noexcept { return FFd; }

private:
    int FFd;
};

// Turns echo off for its lifetime and restores the terminal's settings after.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : FFd(fd)
    {
        // When the settings cannot be read, nothing is changed and the destructor restores
        // nothing.
        FActive = ::tcgetattr(fd, &FSaved) == 0;
        if (!FActive) return;
        termios quiet = FSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline of the Enter key, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~TNoEcho()
    {
        if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string ObtainPassword(const std::string& user, const std::string& host)
{
    if (const char* fromEnv = std::getenv("LETTERWELL_PASSWORD")) return fromEnv;
    TTerminal tty;
    if (tty.Fd() < 0 || !::isatty(tty.Fd())) {
        throw EUsageError("no password: set LETTERWELL_PASSWORD or run on a terminal to be asked");
    }
    WriteAll(tty.Fd(), "Password for " + user + "@" + host + ": ");
    std::string password;
    {
        TNoEcho quiet(tty.Fd());
        char c = 0;
        while (::read(tty.Fd(), &c, 1) == 1 && c != '\n' && c != '\r') password += c;
    }
    return password;
}

}  // namespace lw::cli
