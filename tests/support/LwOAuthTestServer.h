// A real OAuth 2.0 authorization server for sign-in tests: oidc-provider (from the
// npm registry, pinned by tests/oauth/package-lock.json) run by Node.js over HTTPS
// on 127.0.0.1, with a certificate authority made for the test. Its browser step
// signs the given user in at once, so Browse() can play the browser.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "auth/LwOAuth.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"

namespace lw::test {

class TOAuthTestServer {
public:
    // Installs the server's packages into the build tree (npm ci from the lockfile)
    // unless they are there already. Returns "" when ready; else why not, starting
    // with "unreachable:" when the npm registry cannot be reached (tests skip then).
    [[nodiscard]] static std::string Prepare();

    explicit TOAuthTestServer(std::string user);
    ~TOAuthTestServer();
    TOAuthTestServer(const TOAuthTestServer&) = delete;
    TOAuthTestServer& operator=(const TOAuthTestServer&) = delete;

    // Starts node and waits (up to a minute) for the port; raises std::runtime_error
    // with the server's output when it does not come up.
    void Start();
    void Stop();

    [[nodiscard]] std::uint16_t Port() const noexcept { return FPort; }
    [[nodiscard]] std::string Issuer() const { return "https://127.0.0.1:" + std::to_string(FPort); }
    // The authority that signed the server's certificate (PEM).
    [[nodiscard]] const std::string& CAFile() const noexcept { return FCAFile; }
    // The public client "letterwell" with this server's endpoints and CAFile.
    [[nodiscard]] TLwOAuthConfig Config() const;
    // The account set to sign in with this server (a custom OAuth 2.0 sign-in with Config()).
    [[nodiscard]] TZelAccountInfo SignInWithThis(TZelAccountInfo account) const;
    // RFC 7662 introspection with the "dovecot" client's credentials in the URL.
    [[nodiscard]] std::string IntrospectionUrl() const;
    // Revokes a token (RFC 7009) as the "letterwell" client.
    void Revoke(const std::string& token) const;
    [[nodiscard]] std::string LogText() const;

private:
    std::string FUser;
    std::unique_ptr<TempDir> FDir;
    std::string FCAFile;
    std::string FCertFile;
    std::string FKeyFile;
    pid_t FPid = -1;
    int FStdin = -1;
    std::uint16_t FPort = 0;
};

// Follows url as a browser would (cookies kept, redirects followed, https checked
// against caFile) until a page answers; returns that page's status and fills finalUrl.
long Browse(const std::string& url, const std::string& caFile, std::string* finalUrl = nullptr);

// A program of the build running with its standard output on a pipe, read line by line.
class TRunningProgram {
public:
    TRunningProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv, const std::vector<std::string>& removeEnv);
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

    // The next line of standard output (without LF); raises std::runtime_error at its
    // end or after timeoutMs.
    [[nodiscard]] std::string ReadLine(int timeoutMs = 60000);
    // Waits for the exit (killed after timeoutMs); the exit status, -1 after a signal.
    int Wait(int timeoutMs = 60000);
    // Everything written to standard error (after Wait).
    [[nodiscard]] std::string ErrText() const;

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FBuffer;
    std::unique_ptr<TempDir> FDir;
};

}  // namespace lw::test
