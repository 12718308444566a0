#include "support/LwDovecotServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace lw::test {

namespace {

constexpr const char* kProbeUser = "lwprobe";
constexpr const char* kProbePassword = "probe";

[[nodiscard]] std::string FindDovecot()
{
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/sbin"}) {
        std::string path = std::string(dir) + "/dovecot";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

void WriteFile(const std::string& path, std::string_view text, unsigned mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    out.close();
    ::chmod(path.c_str(), mode);
}

// A port that nothing listens on right now (the kernel's choice for port 0).
[[nodiscard]] std::uint16_t FreePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(s);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(s);
    return ntohs(addr.sin_port);
}

// Dovecot never lets uid 0 own mail: as root the mail belongs to nobody/nogroup.
struct TMailOwner {
    uid_t Uid;
    gid_t Gid;
    std::string UserName;   // for mail_uid and the login/internal users when not root
    std::string GroupName;  // for mail_gid
};

[[nodiscard]] TMailOwner MailOwner()
{
    if (::geteuid() == 0) return {65534, 65534, "nobody", "nogroup"};
    const passwd* pw = ::getpwuid(::geteuid());
    std::string name = pw ? pw->pw_name : "";
    return {::geteuid(), ::getegid(), name, ""};
}

}  // namespace

// ---------------------------------------------------------------- TRawLineClient

TRawLineClient::TRawLineClient(std::uint16_t port, int timeoutMs) : FTimeoutMs(timeoutMs)
{
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(FSocket);
        FSocket = -1;
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(err));
    }
}

TRawLineClient::~TRawLineClient()
{
    Drop();
}

void TRawLineClient::Drop()
{
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
}

std::string TRawLineClient::ReadLine()
{
    for (;;) {
        auto pos = FBuffer.find("\r\n");
        if (pos != std::string::npos) {
            std::string line = FBuffer.substr(0, pos);
            FBuffer.erase(0, pos + 2);
            return line;
        }
        if (FSocket < 0) throw std::runtime_error("not connected");
        pollfd pfd{FSocket, POLLIN, 0};
        int ready = ::poll(&pfd, 1, FTimeoutMs);
        if (ready <= 0) throw std::runtime_error("timed out waiting for a line");
        char chunk[4096];
        ssize_t got = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (got <= 0) throw std::runtime_error("connection closed by the server");
        FBuffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string TRawLineClient::ReadMultiLine()
{
    std::string text;
    for (;;) {
        std::string line = ReadLine();
        if (line == ".") return text;
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        text += line;
        text += "\r\n";
    }
}

void TRawLineClient::WriteLine(std::string_view text)
{
    std::string data(text);
    data += "\r\n";
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(FSocket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

// ---------------------------------------------------------------- TDovecotServer

TDovecotServer::TDovecotServer() : FDir(std::make_unique<TempDir>())
{
    // mkdtemp gives 0700; the mail processes (another uid) must traverse the folder.
    ::chmod(FDir->Path().c_str(), 0711);
    for (const char* sub : {"run", "state", "home"}) fs::create_directories(FDir->File(sub));
    ::chmod(FDir->File("home").c_str(), 0711);
    AddUser(kProbeUser, kProbePassword);
}

TDovecotServer::~TDovecotServer()
{
    Stop();
}

bool TDovecotServer::Available()
{
    return !FindDovecot().empty();
}

std::string TDovecotServer::MaildirOf(const std::string& user) const
{
    return FDir->File("home/" + user + "/Maildir");
}

void TDovecotServer::GiveToMailUser(const std::string& path) const
{
    TMailOwner owner = MailOwner();
    if (::chown(path.c_str(), owner.Uid, owner.Gid) != 0)
        throw std::runtime_error("cannot give " + path + " to the mail user");
}

void TDovecotServer::AddUser(const std::string& user, const std::string& password)
{
    std::string home = FDir->File("home/" + user);
    std::string maildir = MaildirOf(user);
    for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(maildir + "/" + sub);
    for (const std::string& path : {home, maildir, maildir + "/new", maildir + "/cur", maildir + "/tmp"}) {
        ::chmod(path.c_str(), 0700);
        GiveToMailUser(path);
    }
    FPasswd += user + ":" + password + "\n";
    WritePasswd();
}

std::string TDovecotServer::Deliver(const std::string& user, std::string_view message)
{
    std::string name = std::to_string(::time(nullptr)) + ".lw" + std::to_string(++FSerial) + ".letterwell";
    std::string tmp = MaildirOf(user) + "/tmp/" + name;
    std::string final = MaildirOf(user) + "/new/" + name;
    WriteFile(tmp, message, 0600);
    GiveToMailUser(tmp);
    fs::rename(tmp, final);
    return final;
}

int TDovecotServer::MessageFileCount(const std::string& user) const
{
    int count = 0;
    for (const char* sub : {"/new", "/cur"})
        for (const auto& entry : fs::directory_iterator(MaildirOf(user) + sub))
            if (entry.is_regular_file()) ++count;
    return count;
}

void TDovecotServer::WritePasswd() const
{
    // Read by the auth process, which runs as another user.
    WriteFile(FDir->File("passwd"), FPasswd, 0644);
}

void TDovecotServer::WriteConfig() const
{
    const std::string& d = FDir->Path();
    TMailOwner owner = MailOwner();
    std::ostringstream c;
    c << "base_dir = " << d << "/run\n"
      << "state_dir = " << d << "/state\n"
      << "log_path = " << d << "/dovecot.log\n"
      << "info_log_path = " << d << "/dovecot.log\n"
      << "protocols = pop3\n"
      << "listen = 127.0.0.1\n"
      << (FCertFile.empty() ? std::string("ssl = no\n")
                            : "ssl = yes\nssl_cert = <" + FCertFile + "\nssl_key = <" + FKeyFile + "\n")
      << "disable_plaintext_auth = no\n"
      << "auth_mechanisms = " << FAuthMechanisms << "\n"
      << "auth_failure_delay = 0\n"
      << "first_valid_uid = 1\n"
      << "first_valid_gid = 1\n"
      << "mail_location = maildir:~/Maildir\n"
      << "mail_uid = " << owner.UserName << "\n";
    if (!owner.GroupName.empty()) c << "mail_gid = " << owner.GroupName << "\n";
    if (::geteuid() == 0) {
        c << "default_login_user = dovenull\n"
          << "default_internal_user = dovecot\n";
    } else {
        c << "default_login_user = " << owner.UserName << "\n"
          << "default_internal_user = " << owner.UserName << "\n";
    }
    c << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << d << "/passwd\n}\n";
    if (!FIntrospectionUrl.empty()) {
        WriteFile(FDir->File("oauth2.conf"),
                  "introspection_mode = post\nintrospection_url = " + FIntrospectionUrl +
                      "\nusername_attribute = sub\nactive_attribute = active\nactive_value = true\n"
                      "tls_ca_cert_file = " +
                      FIntrospectionCA + "\n",
                  0644);
        c << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " << d << "/oauth2.conf\n}\n";
    }
    c << "userdb {\n  driver = static\n  args = home=" << d << "/home/%u\n}\n"
      << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " << FPort << "\n  }\n";
    if (!FCertFile.empty()) c << "  inet_listener pop3s {\n    port = " << FTLSPort << "\n    ssl = yes\n  }\n";
    c << "}\n"
      // No growing delay for logins from an address that failed before (tests try wrong passwords).
      << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    WriteFile(FDir->File("dovecot.conf"), c.str(), 0644);
}

bool TDovecotServer::Ready() const
{
    try {
        TRawLineClient client(FPort, 2000);
        if (client.ReadLine().rfind("+OK", 0) != 0) return false;
        if (client.Command(std::string("USER ") + kProbeUser).rfind("+OK", 0) != 0) return false;
        bool ok = client.Command(std::string("PASS ") + kProbePassword).rfind("+OK", 0) == 0;
        if (ok) (void)client.Command("QUIT");
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

void TDovecotServer::Start()
{
    if (FPid > 0) return;
    std::string program = FindDovecot();
    if (program.empty()) throw std::runtime_error("dovecot is not installed");
    FPort = FreePort();
    FTLSPort = 0;
    if (!FCertFile.empty()) {
        do FTLSPort = FreePort();
        while (FTLSPort == FPort);
    }
    WriteConfig();
    std::string conf = FDir->File("dovecot.conf");

    // The server's own output goes to a file, never to the test's (ctest waits for every
    // holder of its output pipe to close it).
    const std::string outFile = FDir->File("dovecot.out");
    const pid_t parent = ::getpid();
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        ::setpgid(0, 0);  // its own process group, so a stuck server can be ended as a whole
        // Ended with the test process however that ends (a sanitizer abort skips Stop).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        ::execl(program.c_str(), program.c_str(), "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(FPid, FPid);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            throw std::runtime_error("dovecot exited at start:\n" + LogText());
        }
        if (Ready()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    throw std::runtime_error("dovecot did not come up within ten seconds:\n" + LogText());
}

void TDovecotServer::Stop()
{
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPid = -1;
}

std::string TDovecotServer::LogText() const
{
    std::ostringstream out;
    for (const char* name : {"dovecot.out", "dovecot.log"}) {
        std::ifstream in(FDir->File(name), std::ios::binary);
        if (in && in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    }
    return out.str();
}

}  // namespace lw::test
