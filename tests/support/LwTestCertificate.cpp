/*
 * Makes P-256 keys and X.509 certificates for tests with OpenSSL, writes them as PEM files and
 * computes a certificate's SHA-256 fingerprint. A certificate is signed by its own key, or by an
 * issuer whose files an earlier call has written, so a chain is built from the top down. Failed
 * checks raise std::runtime_error, and the owning wrappers release keys, certificates and files on
 * the way out.
 */
#include "support/LwTestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace lw::test {

namespace {

// The release function is a template argument, so the deleter holds no data and needs no pointer
// at run time.
template <typename T, void (*Free)(T*)>
struct TFree {
    void operator()(T* p) const noexcept { Free(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TCert = std::unique_ptr<X509, TFree<X509, X509_free>>;

void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

struct TFile {
    FILE* F;
    explicit TFile(const std::string& path, const char* mode) : F(std::fopen(path.c_str(), mode))
    {
        // When this throws, the destructor does not run, so fclose is not called with a null
        // pointer.
        Check(F != nullptr, "cannot open a file");
    }
    ~TFile() { std::fclose(F); }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
};

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    // X509_add_ext stores a copy, so the original still has to be freed here.
    X509_EXTENSION_free(ext);
}

}  // namespace

TTestCertificate MakeTestCertificate(const std::string& folder, const std::string& name,
                                     const TTestCertificateRequest& request)
{
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    TCert cert(X509_new());
    Check(cert != nullptr, "certificate");
    static long serial = 1;
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Raised for each certificate, so those made by one process under the same issuer have
    // different serial numbers.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.ValidFromSeconds);
    // Both ends are relative to now: a start of -7200 with a length of 3600 gives a certificate
    // that expired an hour ago.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.ValidFromSeconds + request.ValidForSeconds);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.CommonName.c_str()), -1, -1, 0);

    TKey issuerKey;
    TCert issuerCert;
    if (request.Issuer != nullptr) {
        TFile certIn(request.Issuer->CertFile, "r");
        issuerCert.reset(PEM_read_X509(certIn.F, nullptr, nullptr, nullptr));
        TFile keyIn(request.Issuer->KeyFile, "r");
        issuerKey.reset(PEM_read_PrivateKey(keyIn.F, nullptr, nullptr, nullptr));
        Check(issuerCert && issuerKey, "issuer");
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
    } else {
        X509_set_issuer_name(cert.get(), subject);
    }
    // Without an issuer the certificate acts as its own, for the extensions as well as the
    // signature.
    X509* signer = issuerCert ? issuerCert.get() : cert.get();
    AddExtension(cert.get(), signer, NID_basic_constraints, request.Authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (request.Authority) AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    std::string alt;
    for (const std::string& name : request.AltNames) alt += (alt.empty() ? "" : ",") + name;
    if (!alt.empty()) AddExtension(cert.get(), signer, NID_subject_alt_name, alt);
    // Comes last, because the signature covers the names, dates, key and extensions set above.
    Check(X509_sign(cert.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "signing");

    TTestCertificate out{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
    {
        // The inner scope closes both files, and so flushes them, before the paths are returned.
        TFile certOut(out.CertFile, "w");
        Check(PEM_write_X509(certOut.F, cert.get()) == 1, "writing the certificate");
        TFile keyOut(out.KeyFile, "w");
        // Written without a cipher, so the key can be loaded with no passphrase.
        Check(PEM_write_PrivateKey(keyOut.F, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing the key");
    }
    return out;
}

std::string CertificateFingerprint(const std::string& certFile)
{
    TFile in(certFile, "r");
    TCert cert(PEM_read_X509(in.F, nullptr, nullptr, nullptr));
    Check(cert != nullptr, "reading a certificate");
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    Check(X509_digest(cert.get(), EVP_sha256(), digest, &length) == 1, "digest");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Colons go between bytes only: 32 bytes give 64 digits and 31 colons, 95 characters.
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace lw::test
