// TLS client contexts are made once per trust store and process: connections share
// them, a CA file that changed on disk is read again, one that cannot be read is
// named in the failure and tried again at the next connection.
#include <gtest/gtest.h>

#include <filesystem>

#include "net/LwIOHandlerTLS.h"
#include "support/LwTestCertificate.h"
#include "support/LwTestPaths.h"

namespace lw {
namespace {

TEST(TLSContext, EachTrustStoreIsLoadedOnceAndAChangedCaFileAgain)
{
    std::string failure;
    const auto system = SharedClientContext("", failure);
    ASSERT_NE(system, nullptr) << failure;
    EXPECT_EQ(SharedClientContext("", failure), system);

    test::TempDir dir;
    test::TTestCertificateRequest authority;
    authority.Authority = true;
    const test::TTestCertificate first = test::MakeTestCertificate(dir.Path(), "first", authority);
    const auto withFile = SharedClientContext(first.CertFile, failure);
    ASSERT_NE(withFile, nullptr) << failure;
    EXPECT_NE(withFile, system);
    EXPECT_EQ(SharedClientContext(first.CertFile, failure), withFile);

    // Another authority written over the file: its certificates are read.
    const test::TTestCertificate second = test::MakeTestCertificate(dir.Path(), "second", authority);
    std::filesystem::rename(second.CertFile, first.CertFile);
    const auto reread = SharedClientContext(first.CertFile, failure);
    ASSERT_NE(reread, nullptr) << failure;
    EXPECT_NE(reread, withFile);

    const std::string missing = dir.File("missing.crt");
    failure.clear();
    EXPECT_EQ(SharedClientContext(missing, failure), nullptr);
    EXPECT_NE(failure.find(missing), std::string::npos) << failure;
    // Once it exists, the next connection reads it.
    std::filesystem::copy_file(first.CertFile, missing);
    EXPECT_NE(SharedClientContext(missing, failure), nullptr) << failure;
}

}  // namespace
}  // namespace lw
