/*
 * Carries a connection's bytes through OpenSSL over the TCP socket of a member transport.
 * ConnectToHost opens that socket; StartTLS, at once or later, takes a cached context, ties an SSL
 * object to the socket through a BIO defined here, runs the handshake and judges the certificate
 * by the errors the verify callback collected. Before that, receives and sends go straight to the
 * socket; afterwards they call OpenSSL, and when it needs input or room they wait in WaitForSocket
 * within a deadline and try again. FSsl decides between the two paths, and Close resets it, which
 * a wait takes as its sign to stop.
 */
#include "net/LwIOHandlerTLS.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "net/LwAntiFreeze.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// ---- a socket BIO that never raises SIGPIPE ----
//
// OpenSSL's own socket BIO writes with write(), which kills the process with
// SIGPIPE when the server has closed; this one sends with MSG_NOSIGNAL.

int SocketOf(BIO* bio)
{
    // The descriptor itself is stored in the BIO's data pointer, as StartTLS put it there, so
    // there is no allocation to free. The BIO does not own the socket: closing it stays with
    // FSocket.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool IsRetryable(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int BioWrite(BIO* bio, const char* data, int length)
{
    // A retry flag left from an earlier call would make a real failure look like a request to
    // wait.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(SocketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    // This flag is what makes SSL_get_error answer SSL_ERROR_WANT_WRITE, on which the callers wait
    // and try again. Without it a full send buffer would count as a broken connection.
    if (n < 0 && IsRetryable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(SocketOf(bio), data, static_cast<std::size_t>(length), 0);
    // Done only after bytes have arrived, so the errno of a failed recv is still intact for the
    // test below and for the callers.
    if (n > 0) RearmQuickAck(SocketOf(bio));
    if (n < 0 && IsRetryable(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

int BioPuts(BIO* bio, const char* text)
{
    return BioWrite(bio, text, static_cast<int>(std::strlen(text)));
}

long BioCtrl(BIO*, int command, long, void*)
{
    // OpenSSL flushes its BIO during the handshake and takes anything but success as a failure.
    // There is no buffer here, so a flush has nothing to do; other commands are answered as
    // unsupported.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod()
{
    // Built once, at the first call, and shared by later connections. If a step fails the pointer
    // stays null for the rest of the process, which StartTLS checks for.
    static const std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> method = [] {
        std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> m(
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "letterwell socket"), &BIO_meth_free);
        if (m && (BIO_meth_set_write(m.get(), BioWrite) != 1 || BIO_meth_set_read(m.get(), BioRead) != 1 ||
                  BIO_meth_set_puts(m.get(), BioPuts) != 1 || BIO_meth_set_ctrl(m.get(), BioCtrl) != 1 ||
                  BIO_meth_set_create(m.get(), BioCreate) != 1)) {
            m.reset();
        }
        return m;
    }();
    return method.get();
}

// ---- client contexts ----

// A client context: TLS 1.2 or newer, the system's trusted authorities, and those
// of caFile when given. Null, with failure set, when it cannot be made.
std::shared_ptr<SSL_CTX> MakeClientContext(const std::string& caFile, std::string& failure)
{
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        failure = "TLS could not be set up.";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // A server that closes without a close_notify is then treated as if it had sent one: the read
    // ends with SSL_ERROR_ZERO_RETURN, and Recv reports 0 bytes instead of raising.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
        failure = "The system's trusted certificates could not be read.";
        return nullptr;
    }
    // This adds to the authorities loaded above and does not replace them.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        failure = "The trusted certificates of \"" + caFile + "\" could not be read.";
        return nullptr;
    }
    return context;
}

// What identifies the contents of a CA file without reading it: a file replaced or
// written since gives another stamp, so that its new certificates are read.
std::string FileStamp(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
}

// The contexts made so far, by CA file ("" for the system's authorities alone).
class TContextCache {
public:
    // OpenSSL is set up first, so that its own clean-up at exit runs after this
    // cache has let go of its contexts.
    TContextCache() { OPENSSL_init_ssl(0, nullptr); }

    std::shared_ptr<SSL_CTX> Get(const std::string& caFile, std::string& failure)
    {
        // The stamp is taken before the file is read. If the file is replaced in between, the
        // older stamp is stored with the newer contents, and the next call merely loads it once
        // more; the other order could keep old certificates under a new stamp.
        const std::string stamp = FileStamp(caFile);
        // The lock is held while a context is loaded, so connections starting together load a
        // trust store once and the others wait for it.
        const std::lock_guard guard(FLock);
        TEntry& entry = FByFile[caFile];
        // Replacing an entry affects later connections only: those already running hold the old
        // context through their own shared_ptr.
        if (!entry.Context || entry.Stamp != stamp) {
            // A failure is not kept: the file may be readable at the next try.
            entry.Context = MakeClientContext(caFile, failure);
            entry.Stamp = stamp;
        }
        return entry.Context;
    }

private:
    struct TEntry {
        std::string Stamp;
        std::shared_ptr<SSL_CTX> Context;
    };
    std::mutex FLock;
    std::map<std::string, TEntry> FByFile;
};

}  // namespace

// Loading the system's trusted authorities takes tens of milliseconds (a pause of
// the window at every connect), so each trust store is loaded once per process.
// A context is only read once made (every connection sets its own checks on its
// SSL object), so connections share it.
std::shared_ptr<SSL_CTX> SharedClientContext(const std::string& caFile, std::string& failure)
{
    static TContextCache cache;
    return cache.Get(caFile, failure);
}

namespace {

// ---- texts ----

// The oldest OpenSSL error of this thread as text (the queue is emptied), or "".
std::string TakeOpenSSLErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return {};
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// what, followed by the oldest OpenSSL error in parentheses when there is one.
std::string WithOpenSSLDetail(const std::string& what)
{
    const std::string detail = TakeOpenSSLErrorText();
    return detail.empty() ? what : what + " (" + detail + ")";
}

std::string NameText(const X509_NAME* name)
{
    if (name == nullptr) return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    // Clearing the ESC_MSB flag leaves bytes above 127 as they are, so an accented letter shows as
    // UTF-8 text and not as backslash codes.
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return {};
    char* data = nullptr;
    // The data belongs to the memory BIO, so it is copied into the string before the BIO is freed
    // on return.
    const long size = BIO_get_mem_data(out.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string TimeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "unknown";
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string FingerprintText(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The bytes 0x0A and 0xF3 give "0A:F3"; the 32 bytes of a SHA-256 digest give 95
        // characters, 64 digits and 31 colons.
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

TLwCertificateInfo DescribeCertificate(const X509* certificate)
{
    return {NameText(X509_get_subject_name(certificate)), NameText(X509_get_issuer_name(certificate)),
            TimeText(X509_get0_notBefore(certificate)), TimeText(X509_get0_notAfter(certificate)),
            FingerprintText(certificate)};
}

// One plain sentence for a verification error.
std::string ReasonText(int error, const std::string& host)
{
    // Several codes share a sentence on purpose: one missing issuer can be reported under more
    // than one code, and CheckPeerCertificate drops repeated sentences by comparing their text.
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CRL_HAS_EXPIRED:
            return "The certificate has expired.";
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CRL_NOT_YET_VALID:
            return "The certificate is not yet valid.";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "The certificate is for another host, not for \"" + host + "\".";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "The certificate is self-signed: no trusted authority vouches for it.";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return "The certificate's issuer is unknown: it is not one of the trusted authorities.";
        default:
            return std::string("The certificate is not valid: ") + X509_verify_cert_error_string(error) + ".";
    }
}

std::string CertificateMessage(const std::vector<std::string>& reasons, const TLwCertificateInfo& info)
{
    std::string text = "The server's certificate could not be verified.\n";
    for (const std::string& reason : reasons) text += reason + "\n";
    text += "\nSubject: " + info.Subject + "\nIssuer: " + info.Issuer + "\nValid from: " + info.NotBefore +
            "\nValid until: " + info.NotAfter + "\nSHA-256 fingerprint: " + info.Fingerprint;
    return text;
}

// OpenSSL calls this for every problem it finds in the chain; it collects them
// all and lets the handshake finish, so the caller can judge the certificate.
int CollectVerifyError(int ok, X509_STORE_CTX* store)
{
    if (ok == 1) return 1;
    // The list to fill is the FVerifyErrors of the connection, which StartTLS attached to the SSL
    // object. The callback has no other way to reach it, since the context is shared between
    // connections.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* errors = ssl == nullptr ? nullptr : static_cast<std::vector<int>*>(SSL_get_app_data(ssl));
    const int error = X509_STORE_CTX_get_error(store);
    // The same problem may be reported for several certificates of the chain; one entry is enough
    // for the judgement.
    if (errors != nullptr && std::find(errors->begin(), errors->end(), error) == errors->end()) {
        errors->push_back(error);
    }
    return 1;
}

bool IsIPAddress(const std::string& host)
{
    // Sized for the 16 bytes of an IPv6 address, which also hold the 4 of an IPv4 one. Only the
    // success of the parse matters, not the bytes.
    unsigned char buffer[sizeof(in6_addr)] = {};
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

long long NowMs()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the system time is changed during a wait.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetNonBlocking(int fd)
{
    // The present flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) RaiseSocketError(SocketErrorFromErrno(errno));
}

}  // namespace

std::string SecurityToText(TLwSecurity security)
{
    switch (security) {
        case TLwSecurity::secSTARTTLS:
            return "STARTTLS";
        case TLwSecurity::secTLS:
            return "TLS";
        case TLwSecurity::secNone:
            break;
    }
    return "None";
}

TLwSecurity TextToSecurity(std::string_view text)
{
    const std::string trimmed = Trim(std::string(text));
    if (SameText(trimmed, "None")) return TLwSecurity::secNone;
    if (SameText(trimmed, "STARTTLS")) return TLwSecurity::secSTARTTLS;
    return TLwSecurity::secTLS;
}

std::string NormalizeFingerprint(std::string_view fingerprint)
{
    std::string out;
    for (char c : fingerprint) {
        // The text "ab:0c F3" becomes "AB0CF3". Hex letters count wherever they stand, so the text
        // should hold the fingerprint and no label.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

void TLwIOHandlerTLS::TSslFree::operator()(ssl_st* ssl) const noexcept
{
    // This also frees the BIO given to the SSL object and drops its reference to the context. The
    // socket stays open, as the BIO has no clean-up of its own.
    SSL_free(ssl);
}

TLwIOHandlerTLS::TLwIOHandlerTLS() = default;

TLwIOHandlerTLS::~TLwIOHandlerTLS()
{
    Close();
}

void TLwIOHandlerTLS::Open()
{
    // Only drops an earlier connection; the socket is opened by ConnectToHost.
    Close();
}

void TLwIOHandlerTLS::Close()
{
    // FSecured keeps SSL_shutdown away from a handshake that is unfinished or whose certificate
    // was refused. The socket must still be open, because the notice is written through it.
    if (FSsl && FSecured && FSocket.IsOpen()) {
        // One polite close_notify; the answer is not awaited.
        ERR_clear_error();
        SSL_shutdown(FSsl.get());
        ERR_clear_error();
    }
    // Resetting FSsl is also the signal to a WaitForSocket further up the call stack that a window
    // event closed the transport. The SSL object goes before the socket whose descriptor its BIO
    // holds.
    FSsl.reset();
    FContext.reset();
    FSecured = false;
    FSocket.Close();
}

std::string TLwIOHandlerTLS::SessionDescription() const
{
    if (!FSsl) return {};
    return std::string(SSL_get_version(FSsl.get())) + " " + SSL_get_cipher_name(FSsl.get());
}

void TLwIOHandlerTLS::ConnectToHost(const TLwConnectTarget& target)
{
    // Kept because StartTLS, which may come much later, checks the certificate against this name.
    FHost = target.Host;
    FSocket.OnStatus = OnStatus;
    FSocket.ConnectToHost(target);
    if (ImplicitTLS) StartTLS();
}

void TLwIOHandlerTLS::RaiseTLSError(const std::string& what)
{
    // The error is built before Close, which can empty OpenSSL's error queue and lose the detail.
    const ELwTLSError error(WithOpenSSLDetail(what));
    Close();
    throw error;
}

void TLwIOHandlerTLS::RaiseTransferError(const std::string& what)
{
    throw ELwTLSError(WithOpenSSLDetail(what));
}

long long TLwIOHandlerTLS::IODeadline() const
{
    // Callers ask for a new deadline at each wait, so the limit applies to one stall and not to a
    // whole transfer. A negative IOTimeout counts as 0.
    return NowMs() + std::max(IOTimeout, 0);
}

void TLwIOHandlerTLS::StartTLS()
{
    if (!FSocket.IsOpen()) throw ELwClosedSocket();
    if (FSsl) throw ELwTLSError("The connection is already secured with TLS.");
    ERR_clear_error();
    const BIO_METHOD* method = SocketBioMethod();
    if (method == nullptr) RaiseTLSError("TLS could not be set up.");
    std::string failure;
    FContext = SharedClientContext(CAFile, failure);
    if (!FContext) RaiseTLSError(failure);
    FSsl.reset(SSL_new(FContext.get()));
    if (!FSsl) RaiseTLSError("TLS could not be set up.");
    SSL* ssl = FSsl.get();
    FVerifyErrors.clear();
    FPeerCertificate = {};
    // The SSL object keeps only the address of the list. FVerifyErrors must therefore stay in
    // place while FSsl lives, and it is emptied first so that errors of an earlier handshake do
    // not count.
    SSL_set_app_data(ssl, &FVerifyErrors);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, CollectVerifyError);
    const bool ipAddress = IsIPAddress(FHost);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An address is compared with the IP entries of the certificate. A name is compared with its
    // host names and is also sent to the server, so that one serving several names can pick the
    // right certificate; that extension does not carry addresses.
    if (ipAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, FHost.c_str()) != 1
                  : (SSL_set1_host(ssl, FHost.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, FHost.c_str()) != 1)) {
        RaiseTLSError("The host name \"" + FHost + "\" cannot be checked against a certificate.");
    }
    BIO* bio = BIO_new(method);
    if (bio == nullptr) RaiseTLSError("TLS could not be set up.");
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(FSocket.Handle())));
    // One BIO serves both directions, and passing it twice hands over a single reference, so it is
    // not freed here.
    SSL_set_bio(ssl, bio, bio);  // the SSL owns the BIO from here
    // From here OpenSSL calls return with a request to wait instead of sleeping inside the socket,
    // which lets WaitForSocket enforce the time limits and pump the anti-freeze.
    SetNonBlocking(FSocket.Handle());
    DoStatus(TLwStatus::hsStatusText, "Negotiating TLS with " + FHost + ".");
    Handshake();
    CheckPeerCertificate();
    // Set only after both steps have returned, since either raises on failure.
    FSecured = true;
    DoStatus(TLwStatus::hsStatusText, "Secured with " + SessionDescription() + ".");
}

void TLwIOHandlerTLS::Handshake()
{
    // One deadline covers all round trips of the handshake, unlike the limit of a receive or send.
    const long long deadline = NowMs() + std::max(HandshakeTimeout, 0);
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, so an old entry could turn a
        // plain request to wait into a failure. The queue is emptied before every SSL call that is
        // judged this way.
        ERR_clear_error();
        const int rc = SSL_connect(FSsl.get());
        if (rc == 1) return;
        const int error = SSL_get_error(FSsl.get(), rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // WaitForSocket leaves the transport open when it times out, so a half-negotiated
            // connection is closed here before the error goes on.
            try {
                WaitForSocket(error, deadline, TStage::Handshake);
            } catch (const ELwTLSError&) {
                Close();
                throw;
            }
            continue;
        }
        // With an empty queue OpenSSL has no protocol error to report: the socket itself ended or
        // failed.
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            Close();
            throw ELwTLSError("The server closed the connection during the TLS handshake.");
        }
        RaiseTLSError("The TLS handshake with " + FHost + " failed.");
    }
}

void TLwIOHandlerTLS::CheckPeerCertificate()
{
    // SSL_get1_peer_certificate returns a reference of its own, which the unique_ptr must free.
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(FSsl.get()), &X509_free);
    if (!certificate) {
        Close();
        throw ELwTLSError("The server sent no certificate.");
    }
    FPeerCertificate = DescribeCertificate(certificate.get());
    // The collected errors and the final result agree; both are looked at so that
    // no failure can pass unnoticed.
    const long result = SSL_get_verify_result(FSsl.get());
    if (result != X509_V_OK && std::find(FVerifyErrors.begin(), FVerifyErrors.end(), result) == FVerifyErrors.end()) {
        FVerifyErrors.push_back(static_cast<int>(result));
    }
    if (FVerifyErrors.empty()) return;
    const std::string trusted = NormalizeFingerprint(TrustedFingerprint);
    // A match outweighs every collected error, expiry and host name included. The test for an
    // empty text comes first because FingerprintText gives an empty result when the digest fails,
    // and that must not match an unset fingerprint.
    if (!trusted.empty() && trusted == NormalizeFingerprint(FPeerCertificate.Fingerprint)) return;

    std::vector<std::string> reasons;
    for (int error : FVerifyErrors) {
        std::string reason = ReasonText(error, FHost);
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
    }
    // A matching fingerprint has returned above, so here the trusted one is known to differ.
    if (!trusted.empty()) {
        reasons.push_back("It is not the certificate trusted for this account: the server's certificate has changed.");
    }
    const TLwCertificateInfo info = FPeerCertificate;
    // The text is made before the reasons are handed over (the order in which arguments
    // are evaluated is the compiler's: the move could come first and leave no reason).
    const std::string message = CertificateMessage(reasons, info);
    Close();
    throw ELwCertificateError(message, std::move(reasons), info);
}

void TLwIOHandlerTLS::WaitForSocket(int sslError, long long deadlineMs, TStage stage)
{
    // The direction comes from OpenSSL and not from the stage, because a receive may have to write
    // first and a send may have to read.
    const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    // Short slices let the anti-freeze run during a long wait. An IdleTimeOut of 50 gives slices
    // of 50 ms, 250 is cut to 125, and 0 is raised to 1 so that the loop does not spin.
    const int slice = TLwAntiFreeze::InUse()
                          ? std::clamp(TLwAntiFreeze::Current()->IdleTimeOut, 1, TLwIOHandlerSocket::kConnectSleepSlice)
                          : TLwIOHandlerSocket::kConnectSleepSlice;
    for (;;) {
        // Computed anew each round: with 300 ms to go and slices of 125, the polls last at most
        // 125, 125 and 50 ms. A deadline already reached raises without polling at all.
        const long long left = deadlineMs - NowMs();
        if (left <= 0) {
            if (stage == TStage::Receive) throw ELwReadTimeout();
            if (stage == TStage::Send) RaiseSocketError(SocketErrorFromErrno(ETIMEDOUT));
            throw ELwTLSError("The TLS handshake timed out.");
        }
        pollfd fd{FSocket.Handle(), events, 0};
        const int rc = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, slice)));
        // Poll also returns here for a hang-up or socket error; the SSL call that the caller
        // repeats then reports it.
        if (rc > 0) return;
        // An interrupting signal only starts another round with the time that is left.
        if (rc < 0 && errno != EINTR) RaiseSocketError(SocketErrorFromErrno(errno));
        if (rc == 0 && TLwAntiFreeze::InUse()) {
            TLwAntiFreeze::DoProcess(true);
            // A window event may have closed the connection meanwhile.
            if (!FSsl) throw ELwClosedSocket();
        }
    }
}

bool TLwIOHandlerTLS::Readable(int timeoutMs)
{
    if (!FSsl) return FSocket.Readable(timeoutMs);
    const long long deadline = NowMs() + std::max(timeoutMs, 0);
    for (;;) {
        // Decrypted bytes waiting inside OpenSSL are invisible to a poll of the socket, so they
        // are looked for before any wait.
        if (SSL_pending(FSsl.get()) > 0) return true;
        // Takes in whatever records arrived (a session ticket is no data) without waiting.
        char probe = 0;
        ERR_clear_error();
        // Peeking decrypts a record but leaves its bytes in place for the next Recv.
        const int rc = SSL_peek(FSsl.get(), &probe, 1);
        if (rc > 0) return true;
        const int error = SSL_get_error(FSsl.get(), rc);
        if (error == SSL_ERROR_WANT_WRITE) {
            WaitForSocket(error, IODeadline(), TStage::Receive);
            continue;
        }
        if (error != SSL_ERROR_WANT_READ) return true;  // the end or a failure: Recv reports it
        int wait = TimeoutInfinite;
        // Time already spent is taken off: with a timeout of 500 ms and a session ticket arriving
        // after 200, the next wait is 300. A timeout of 0 makes this a look without waiting.
        if (timeoutMs != TimeoutInfinite) wait = static_cast<int>(std::max<long long>(deadline - NowMs(), 0));
        // Bytes on the socket may be only part of a record, so a true answer leads to another peek
        // and not to a return.
        if (!FSocket.Readable(wait)) return false;
    }
}

TLwIOResult TLwIOHandlerTLS::Recv(char* buffer, std::size_t count)
{
    if (!FSsl) return FSocket.Recv(buffer, count);
    // SSL_read takes an int, so a larger request is cut to INT_MAX and simply returns fewer bytes.
    const int want = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_read(FSsl.get(), buffer, want);
        // Saved at once, because the calls that classify the failure may change errno.
        const int savedErrno = errno;
        if (rc > 0) return {static_cast<std::size_t>(rc), 0};
        const int error = SSL_get_error(FSsl.get(), rc);
        switch (error) {
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                // The rest of a record that has begun to arrive.
                WaitForSocket(error, IODeadline(), TStage::Receive);
                // This continues the outer loop, so the same read is made again.
                continue;
            case SSL_ERROR_ZERO_RETURN:
                return {0, 0};
            case SSL_ERROR_SYSCALL:
                // With no OpenSSL error and no errno the connection just ended, which is reported
                // as 0 bytes without an error; otherwise the errno is mapped to a socket error
                // number.
                if (ERR_peek_error() == 0) return {0, savedErrno == 0 ? 0 : SocketErrorFromErrno(savedErrno)};
                break;
            default:
                break;
        }
        RaiseTransferError("Reading from the TLS connection failed.");
    }
}

TLwIOResult TLwIOHandlerTLS::Send(const char* buffer, std::size_t count)
{
    if (!FSsl) return FSocket.Send(buffer, count);
    std::size_t sent = 0;
    while (sent < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - sent, INT_MAX));
        ERR_clear_error();
        // After a wait neither sent nor count has changed, so the call is repeated with the same
        // buffer and length, as OpenSSL requires for an unfinished write.
        const int rc = SSL_write(FSsl.get(), buffer + sent, chunk);
        const int savedErrno = errno;
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
            continue;
        }
        const int error = SSL_get_error(FSsl.get(), rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            WaitForSocket(error, IODeadline(), TStage::Send);
            continue;
        }
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            // Once some bytes are sent, their count is returned without the error, and the next
            // send meets the failure. With none sent the error is given, EPIPE standing in when
            // errno is 0, so that a dropped connection does not look like a successful send of
            // nothing.
            return {sent, sent > 0 ? 0 : SocketErrorFromErrno(savedErrno == 0 ? EPIPE : savedErrno)};
        }
        RaiseTransferError("Writing to the TLS connection failed.");
    }
    return {sent, 0};
}

}  // namespace lw
