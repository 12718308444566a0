#include "support/LwOAuthTestServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LwFd.h"
#include "support/LwRunProgram.h"
#include "support/LwTestCertificate.h"

namespace fs = std::filesystem;

namespace lw::test {

namespace {

// The npm project of the server: package.json, package-lock.json and server.mjs.
std::string SourceFolder()
{
    return std::string(LW_FIXTURES_DIR) + "/../oauth";
}

std::string InstallFolder()
{
    return std::string(LW_BINARY_DIR) + "/oauth-server";
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FindOnPath(const std::string& name)
{
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Ends a child: SIGTERM, then SIGKILL after five seconds.
void EndChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// A POST with a form body; the HTTP status.
long PostForm(const std::string& url, const std::string& body, const std::string& caFile)
{
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return status;
}

}  // namespace

std::string TOAuthTestServer::Prepare()
{
    const std::string node = FindOnPath("node");
    const std::string npm = FindOnPath("npm");
    if (node.empty() || npm.empty()) return "Node.js and npm are not installed (scripts/install-deps.sh installs them)";
    const std::string target = InstallFolder();
    const std::string lock = FileText(SourceFolder() + "/package-lock.json");
    fs::create_directories(target);
    // The integration and window tests may prepare at the same time (ctest -j): one
    // installs, the others wait for it and then find it done.
    const TFd lockFile(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lockFile.Get() < 0 || ::flock(lockFile.Get(), LOCK_EX) != 0) return "cannot lock " + target + ".lock";
    for (const char* name : {"package.json", "server.mjs"})
        fs::copy_file(SourceFolder() + "/" + name, target + "/" + name, fs::copy_options::overwrite_existing);
    // Installed before from the same lockfile: nothing to do.
    if (FileText(target + "/package-lock.json") == lock && fs::exists(target + "/node_modules/oidc-provider"))
        return {};
    fs::copy_file(SourceFolder() + "/package-lock.json", target + "/package-lock.json",
                  fs::copy_options::overwrite_existing);
    const TProgramResult r =
        RunProgram(npm, {"ci", "--prefix", target, "--no-audit", "--no-fund", "--loglevel=error"}, {}, {}, 600);
    if (r.ExitStatus == 0) return {};
    const std::string said = r.Out + r.Err;
    for (const char* offline : {"ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ETIMEDOUT", "ENETUNREACH", "ECONNRESET"})
        if (said.find(offline) != std::string::npos) return "unreachable: the npm registry cannot be reached: " + said;
    return "npm ci failed: " + said;
}

TOAuthTestServer::TOAuthTestServer(std::string user) : FUser(std::move(user)), FDir(std::make_unique<TempDir>())
{
    TTestCertificateRequest authority;
    authority.CommonName = "Letterwell test authority";
    authority.Authority = true;
    authority.AltNames = {};
    const TTestCertificate ca = MakeTestCertificate(FDir->Path(), "ca", authority);
    TTestCertificateRequest server;
    server.Issuer = &ca;
    const TTestCertificate cert = MakeTestCertificate(FDir->Path(), "server", server);
    FCAFile = ca.CertFile;
    FCertFile = cert.CertFile;
    FKeyFile = cert.KeyFile;
    // The mail server's introspection runs as another user and reads the authority.
    ::chmod(FDir->Path().c_str(), 0755);
    ::chmod(FCAFile.c_str(), 0644);
}

TOAuthTestServer::~TOAuthTestServer()
{
    Stop();
}

void TOAuthTestServer::Start()
{
    const std::string node = FindOnPath("node");
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string errFile = FDir->File("server.err");
    const std::string script = InstallFolder() + "/server.mjs";
    const pid_t parent = ::getpid();
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        ::execl(node.c_str(), node.c_str(), script.c_str(), FCertFile.c_str(), FKeyFile.c_str(), FUser.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FStdin = in[1];
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (got.rfind("PORT ", 0) != 0) {
        Stop();
        throw std::runtime_error("the OAuth server did not start:\n" + got + LogText());
    }
    FPort = static_cast<std::uint16_t>(std::stoi(got.substr(5)));
}

void TOAuthTestServer::Stop()
{
    if (FStdin >= 0) ::close(FStdin);
    FStdin = -1;
    if (FPid > 0) EndChild(FPid);
    FPid = -1;
}

TLwOAuthConfig TOAuthTestServer::Config() const
{
    TLwOAuthConfig config;
    config.AuthorizationEndpoint = Issuer() + "/auth";
    config.TokenEndpoint = Issuer() + "/token";
    config.Scope = "openid offline_access mail";
    config.ClientId = "letterwell";
    config.CAFile = FCAFile;
    return config;
}

TZelAccountInfo TOAuthTestServer::SignInWithThis(TZelAccountInfo account) const
{
    const TLwOAuthConfig config = Config();
    account.OAuthProvider = "custom";
    account.OAuthAuthorizationUrl = config.AuthorizationEndpoint;
    account.OAuthTokenUrl = config.TokenEndpoint;
    account.OAuthScope = config.Scope;
    account.OAuthClientId = config.ClientId;
    account.OAuthCAFile = config.CAFile;
    return account;
}

std::string TOAuthTestServer::IntrospectionUrl() const
{
    return "https://dovecot:dovecot-secret@127.0.0.1:" + std::to_string(FPort) + "/token/introspection";
}

void TOAuthTestServer::Revoke(const std::string& token) const
{
    const long status =
        PostForm(Issuer() + "/token/revocation", "client_id=letterwell&token=" + UrlEncode(token), FCAFile);
    if (status != 200) throw std::runtime_error("revocation answered " + std::to_string(status));
}

std::string TOAuthTestServer::LogText() const
{
    return FileText(FDir->File("server.err"));
}

long Browse(const std::string& url, const std::string& caFile, std::string* finalUrl)
{
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    long status = 0;
    if (curl_easy_perform(h) == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* last = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &last);
        if (finalUrl != nullptr && last != nullptr) *finalUrl = last;
    }
    curl_easy_cleanup(h);
    return status;
}

// ---------------------------------------------------------------- TRunningProgram

TRunningProgram::TRunningProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extraEnv, const std::vector<std::string>& removeEnv)
    : FDir(std::make_unique<TempDir>())
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(extraEnv, removeEnv);
    std::vector<char*> cArgs;
    for (auto& a : argv) cArgs.push_back(a.data());
    cArgs.push_back(nullptr);
    std::vector<char*> cEnv;
    for (auto& e : env) cEnv.push_back(e.data());
    cEnv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string errFile = FDir->File("stderr");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        ::setsid();
        const int devNull = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(program.c_str(), cArgs.data(), cEnv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    FOut = out[0];
}

TRunningProgram::~TRunningProgram()
{
    if (FPid > 0) EndChild(FPid);
    if (FOut >= 0) ::close(FOut);
}

std::string TRunningProgram::ReadLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = FBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{FOut, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("no line from the program in time; so far: " + FBuffer);
        char chunk[4096];
        const ssize_t n = ::read(FOut, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("the program's output ended; so far: " + FBuffer + "\n" + ErrText());
        FBuffer.append(chunk, static_cast<std::size_t>(n));
    }
}

int TRunningProgram::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(FPid, &status, WNOHANG) != FPid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            EndChild(FPid);
            FPid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TRunningProgram::ErrText() const
{
    return FileText(FDir->File("stderr"));
}

}  // namespace lw::test
