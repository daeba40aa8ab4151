/*
 * Checks the self-signed DTLS certificate by having the openssl command line read what our own
 * code wrote. The fixture makes a fresh key and certificate for each test and saves the DER bytes
 * to a temporary file; the tests run openssl on that path and search its text output. A last test,
 * outside the fixture, compares the fingerprints of two DTLS contexts.
 */
#include "rtc/dtls/dtls_certificate.h"

#include "rtc/dtls/dtls_transport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"


namespace {

class DtlsCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both contexts are initialised before anything can fail, because TearDown frees them even
    // when an assertion stops SetUp.
    mbedtls_pk_init(&key_);
    mbedtls_x509_crt_init(&certificate_);
    ASSERT_TRUE(MakeSelfSignedCertificate(&key_, &certificate_));
    path_ = (dir_.path() / "cert.der").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test starts openssl on it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(certificate_.raw.p), static_cast<std::streamsize>(certificate_.raw.len));
  }
  void TearDown() override {
    mbedtls_x509_crt_free(&certificate_);
    mbedtls_pk_free(&key_);
  }
  brindle::test::ScopedTempDir dir_;
  mbedtls_pk_context key_;
  mbedtls_x509_crt certificate_;
  std::string path_;
};

TEST_F(DtlsCertificateTest, OpensslReadsTheFieldsWeWrote) {
  std::string text = CommandOutput("openssl x509 -inform DER -noout -text -in " + path_);
  SCOPED_TRACE(text);
  EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos);
  EXPECT_NE(text.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos);
  EXPECT_NE(text.find("Issuer: CN = BrindleRTC"), std::string::npos);
  EXPECT_NE(text.find("Subject: CN = BrindleRTC"), std::string::npos);
  EXPECT_NE(text.find("Not Before: Jan  1 00:00:00 2020 GMT"), std::string::npos);
  EXPECT_NE(text.find("Not After : Dec 31 23:59:59 2049 GMT"), std::string::npos);
  EXPECT_NE(text.find("ASN1 OID: prime256v1"), std::string::npos);
  EXPECT_EQ(text.find("X509v3 extensions"), std::string::npos);
  EXPECT_EQ(text.find("error"), std::string::npos);
}

TEST_F(DtlsCertificateTest, SerialIsEightPositiveOddBytes) {
  std::string serial = CommandOutput("openssl x509 -inform DER -noout -serial -in " + path_);
  ASSERT_EQ(serial.rfind("serial=", 0), 0u) << serial;
  // Skips the 7 characters of "serial=" and stops at the line end; 16 hex digits are then 8 bytes.
  std::string hex = serial.substr(7, serial.find_first_of("\r\n") - 7);
  ASSERT_EQ(hex.size(), 16u) << hex;
  unsigned first = std::stoul(hex.substr(0, 2), nullptr, 16);
  // A clear top bit keeps the DER integer positive without a leading zero byte. The set low bit
  // keeps this first byte from being zero, so the serial cannot shrink below 8 bytes.
  EXPECT_EQ(first & 0x80u, 0u);
  EXPECT_EQ(first & 0x01u, 1u);
}

TEST_F(DtlsCertificateTest, Asn1ParseAcceptsTheWholeStructure) {
  std::string parsed = CommandOutput("openssl asn1parse -inform DER -in " + path_);
  SCOPED_TRACE(parsed);
  EXPECT_EQ(parsed.find("Error"), std::string::npos);
  EXPECT_NE(parsed.find(":commonName"), std::string::npos);
  // UTCTIME has two-digit years, and X.509 reads 50 and above as 19xx, so 49 is the last year this
  // form can express.
  EXPECT_NE(parsed.find("UTCTIME           :200101000000Z"), std::string::npos);
  EXPECT_NE(parsed.find("UTCTIME           :491231235959Z"), std::string::npos);
  EXPECT_NE(parsed.find(":id-ecPublicKey"), std::string::npos);
}

TEST_F(DtlsCertificateTest, SignatureVerifiesWithItsOwnKey) {
  // openssl verify with the certificate as its own trust anchor checks the self-signature.
  std::string pem = (dir_.path() / "cert.pem").string();
  CommandOutput("openssl x509 -inform DER -in " + path_ + " -out " + pem);
  // The time check is off so that the result does not hang on the machine's clock. By default
  // openssl skips the signature of a self-signed trust anchor, hence -check_ss_sig.
  std::string verify = CommandOutput("openssl verify -no_check_time -check_ss_sig -CAfile " + pem + " " + pem);
  EXPECT_NE(verify.find(": OK"), std::string::npos) << verify;
}

TEST_F(DtlsCertificateTest, FingerprintMatchesOpenssl) {
  char fingerprint[kFingerprintChars + 1];
  ASSERT_TRUE(FormatCertFingerprint(certificate_.raw.p, certificate_.raw.len, fingerprint));
  // 32 digest bytes as two hex digits each, with 31 colons between them: 64 + 31 = 95.
  EXPECT_EQ(std::string(fingerprint).size(), 95u);
  std::string expected = CommandOutput("openssl x509 -inform DER -noout -fingerprint -sha256 -in " + path_);
  ASSERT_NE(expected.find('='), std::string::npos);
  // Keeps the 95 characters after the equals sign, which drops the label and the line ending.
  expected = expected.substr(expected.find('=') + 1, 95);
  EXPECT_EQ(fingerprint, expected);
}

TEST(DtlsContextTest, CreateGivesFingerprintAndFreshKeys) {
  DtlsContext* a = DtlsContextCreate();
  DtlsContext* b = DtlsContextCreate();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(DtlsGetFingerprint(a)).size(), 95u);
  EXPECT_STRNE(DtlsGetFingerprint(a), DtlsGetFingerprint(b));
  // Without a context the result is an empty string, not null, so it can still be compared or
  // printed.
  EXPECT_STREQ(DtlsGetFingerprint(nullptr), "");
  DtlsContextFree(a);
  DtlsContextFree(b);
}

}  // namespace
