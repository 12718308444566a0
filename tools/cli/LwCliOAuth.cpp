/*
 * Signs an account in through the user's browser and builds sessions from the refresh token that
 * this yields. RunLogin resolves the account, prints the address, starts the browser and, once
 * SignInWithBrowser returns tokens, saves the refresh token. AccountOAuthSession wraps such a
 * token in a session whose callback saves a rotated token through the same SaveRefreshToken.
 */
#include "LwCliOAuth.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "LwCliAccount.h"
#include "LwCliCommands.h"

extern char** environ;

namespace lw::cli {

namespace {

constexpr std::chrono::minutes kSignInTimeout{5};

// Global because a signal handler cannot capture; RunLogin resets it before installing its
// handler, so an earlier Ctrl+C does not end a new sign-in.
volatile std::sig_atomic_t gInterrupted = 0;

// Starts the user's browser on url without a shell: $BROWSER when set, else
// xdg-open on a desktop. Returns the child's id, or -1 when none was started.
pid_t StartBrowser(const std::string& url)
{
    std::string program;
    if (const char* browser = std::getenv("BROWSER"); browser != nullptr && *browser != '\0') {
        program = browser;
    } else if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        program = "xdg-open";
    } else {
        return -1;
    }
    // The url is one argument and no shell parses it, so characters such as & and ? reach the
    // browser unchanged.
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

}  // namespace

int RunLogin(const TCliArgs& args)
{
    TConnectionOptions c = args.Connection;
    (void)ApplyAccount(c);
    if (!c.OAuth)
        throw EUsageError("the account \"" + c.Account +
                          "\" signs in with a password, not OAuth 2.0 (see its sign-in method in the preferences)");
    gInterrupted = 0;
    auto previous = std::signal(SIGINT, [](int) { gInterrupted = 1; });
    pid_t browser = -1;
    TLwOAuthTokens tokens;
    try {
        tokens = SignInWithBrowser(
            *c.OAuth, c.EMailAddress,
            [&](const std::string& url) {
                std::cout << "Sign in to \"" << c.Account << "\" in your browser at this address:\n"
                          << url << "\n"
                          << std::flush;
                browser = StartBrowser(url);
                std::cerr << "letterwell-cli: waiting for the browser (up to five minutes; Ctrl+C stops)\n";
            },
            kSignInTimeout, [] { return gInterrupted == 0; });
    } catch (...) {
        std::signal(SIGINT, previous);
        // WNOHANG collects the child only if it has already exited; a plain wait would hang here
        // for as long as the browser stays open.
        if (browser > 0) ::waitpid(browser, nullptr, WNOHANG);
        throw;
    }
    std::signal(SIGINT, previous);
    if (browser > 0) ::waitpid(browser, nullptr, WNOHANG);
    // Checked before saving, since AccountOAuthSession refuses an empty token as not signed in.
    if (tokens.RefreshToken.empty())
        throw ELwOAuthError("The provider gave no refresh token (is offline access in the scope?).", "no_refresh");
    SaveRefreshToken(c, tokens.RefreshToken);
    std::cout << "Signed in: \"" << c.Account << "\" can now be used.\n";
    return kExitOk;
}

std::unique_ptr<TLwOAuthSession> AccountOAuthSession(const TConnectionOptions& c, const std::string& refreshToken)
{
    if (refreshToken.empty())
        throw EUsageError("the account \"" + c.Account +
                          "\" is not signed in yet: run letterwell-cli login --account \"" + c.Account + "\"");
    // The options are captured by copy because the session can outlive the caller's c.
    return std::make_unique<TLwOAuthSession>(*c.OAuth, refreshToken,
                                             [c](const std::string& rotated) { SaveRefreshToken(c, rotated); });
}

}  // namespace lw::cli
