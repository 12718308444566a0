// Certificates made on the spot for TLS tests (OpenSSL library, EC P-256 keys):
// an authority the client can be told to trust, and server certificates signed
// by it or by themselves, with the host names, addresses and validity asked for.
#pragma once

#include <string>
#include <vector>

namespace lw::test {

struct TTestCertificate {
    std::string CertFile;  // PEM
    std::string KeyFile;   // PEM, unencrypted
};

struct TTestCertificateRequest {
    std::string CommonName = "Letterwell test server";
    // "DNS:mail.example.test" or "IP:127.0.0.1" entries of the subject alternative names.
    std::vector<std::string> AltNames = {"IP:127.0.0.1"};
    long ValidFromSeconds = -3600;  // relative to now
    long ValidForSeconds = 86400;
    bool Authority = false;                    // a CA certificate
    const TTestCertificate* Issuer = nullptr;  // null: self-signed
};

// Writes <folder>/<name>.crt and <name>.key. Raises std::runtime_error on failure.
TTestCertificate MakeTestCertificate(const std::string& folder, const std::string& name,
                                     const TTestCertificateRequest& request);

// The SHA-256 fingerprint of a PEM certificate file, as colon-separated hex pairs.
[[nodiscard]] std::string CertificateFingerprint(const std::string& certFile);

}  // namespace lw::test
