/*
 * Creates a P-256 key with a self-signed X.509 certificate, and turns a certificate into its
 * SHA-256 fingerprint text. MakeSelfSignedCertificate has WriteTbs fill one stack buffer with the
 * part to be signed, hashes and signs it, then joins that part, the algorithm and the signature in
 * a second buffer that mbedTLS parses. The DER writer works from the end, so fields appear in the
 * code in the reverse of their order in the certificate.
 */
#define MBEDTLS_ALLOW_PRIVATE_ACCESS
#include "rtc/dtls/dtls_certificate.h"

#include "rtc/crypto/crypto_backend.h"
#include "rtc/crypto/der_writer.h"

#include <mbedtls/ecp.h>
#include <mbedtls/sha256.h>

#include <cstdio>

namespace {

constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagUtf8String = 0x0C;
constexpr std::uint8_t kTagUtcTime = 0x17;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagSet = 0x31;

constexpr std::uint8_t kVersion3[] = {0xA0, 0x03, 0x02, 0x01, 0x02};  // [0] EXPLICIT INTEGER 2
// AlgorithmIdentifier { ecdsa-with-SHA256 (1.2.840.10045.4.3.2) }, RFC 5758 section 3.2: no parameters.
constexpr std::uint8_t kEcdsaWithSha256[] = {0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
// AlgorithmIdentifier { id-ecPublicKey (1.2.840.10045.2.1), prime256v1 (1.2.840.10045.3.1.7) }, RFC 5480.
constexpr std::uint8_t kEcP256PublicKey[] = {0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                                             0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::uint8_t kOidCommonName[] = {0x06, 0x03, 0x55, 0x04, 0x03};  // 2.5.4.3
constexpr char kCommonName[] = "BrindleRTC";
constexpr char kNotBefore[] = "200101000000Z";
// UTCTime has a two-digit year, and RFC 5280 reads 00 to 49 as 20xx, so a later end would need
// GeneralizedTime.
constexpr char kNotAfter[] = "491231235959Z";

constexpr std::size_t kSerialBytes = 8;
constexpr std::size_t kPublicPointBytes = 65;
// Each INTEGER has 2 header bytes and up to 33 value bytes, the extra one being a leading zero
// when the top bit is set: 2 + 2 * 35 = 72.
constexpr std::size_t kMaxSignatureBytes = 72;  // DER ECDSA-Sig-Value of two 33-byte INTEGERs
// With the 10-character common name the signed part takes 199 bytes, and the certificate at most
// 290. A much longer name could overflow, and certificate creation would then fail.
constexpr std::size_t kTbsCapacity = 512;
constexpr std::size_t kCertificateCapacity = 640;

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// Name ::= SEQUENCE { SET { SEQUENCE { commonName, UTF8String } } }
void PrependName(DerWriter* w) {
  std::size_t mark = DerMark(w);
  // The minus 1 leaves out the string's terminator.
  DerPrependTlv(w, kTagUtf8String, Bytes(kCommonName), sizeof(kCommonName) - 1);
  DerPrependBytes(w, kOidCommonName, sizeof(kOidCommonName));
  // One mark serves three nested wraps, since each also takes in the header just written: 17 bytes
  // of content grow to 19, 21 and 23.
  DerWrapSince(w, kTagSequence, mark);
  DerWrapSince(w, kTagSet, mark);
  DerWrapSince(w, kTagSequence, mark);
}

bool WriteTbs(DerWriter* w, const std::uint8_t* publicPoint, const std::uint8_t* serial) {
  std::size_t mark = DerMark(w);
  // Equal to mark, because the public key is the last field. The first wrap closes the key alone,
  // the final one the whole structure.
  std::size_t spki = DerMark(w);
  DerPrependBitString(w, publicPoint, kPublicPointBytes);
  DerPrependBytes(w, kEcP256PublicKey, sizeof(kEcP256PublicKey));
  DerWrapSince(w, kTagSequence, spki);
  PrependName(w);  // subject
  std::size_t validity = DerMark(w);
  DerPrependTlv(w, kTagUtcTime, Bytes(kNotAfter), sizeof(kNotAfter) - 1);
  DerPrependTlv(w, kTagUtcTime, Bytes(kNotBefore), sizeof(kNotBefore) - 1);
  DerWrapSince(w, kTagSequence, validity);
  PrependName(w);  // issuer
  DerPrependBytes(w, kEcdsaWithSha256, sizeof(kEcdsaWithSha256));
  DerPrependTlv(w, kTagInteger, serial, kSerialBytes);
  DerPrependBytes(w, kVersion3, sizeof(kVersion3));
  DerWrapSince(w, kTagSequence, mark);
  return !w->overflow;
}

}  // namespace

// A failure after the key setup leaves the key filled in, so the caller must free both objects on
// false too.
bool MakeSelfSignedCertificate(mbedtls_pk_context* key, mbedtls_x509_crt* certificate) {
  if (mbedtls_pk_setup(key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) != 0) return false;
  mbedtls_ecp_keypair* ec = mbedtls_pk_ec(*key);
  if (mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, ec, CngRandom, nullptr) != 0) return false;
  std::uint8_t publicPoint[kPublicPointBytes];
  std::size_t pointLength = 0;
  // An uncompressed point is 0x04 followed by X and Y, 1 + 32 + 32 = 65 bytes. WriteTbs copies
  // exactly that many, so another length is refused.
  if (mbedtls_ecp_point_write_binary(&ec->grp, &ec->Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &pointLength, publicPoint,
                                     sizeof(publicPoint)) != 0 ||
      pointLength != kPublicPointBytes)
    return false;

  // RFC 5280 section 4.1.2.2: a positive serial; the low bit keeps it from being zero and the
  // cleared top bit keeps its DER INTEGER at exactly 8 bytes.
  std::uint8_t serial[kSerialBytes];
  if (CngRandom(nullptr, serial, sizeof(serial)) != 0) return false;
  // For example, 0x80 becomes 0x01 and 0xFE becomes 0x7F.
  serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7E) | 0x01);

  std::uint8_t tbsBuffer[kTbsCapacity];
  DerWriter tbs;
  DerInit(&tbs, tbsBuffer, sizeof(tbsBuffer));
  if (!WriteTbs(&tbs, publicPoint, serial)) return false;

  std::uint8_t hash[32];
  // The hash covers the outer SEQUENCE header as well, because the signature is over the complete
  // encoded element.
  if (mbedtls_sha256(DerData(&tbs), DerLength(&tbs), hash, 0) != 0) return false;
  std::uint8_t signature[kMaxSignatureBytes];
  std::size_t signatureLength = 0;
  if (mbedtls_pk_sign(key, MBEDTLS_MD_SHA256, hash, sizeof(hash), signature, sizeof(signature), &signatureLength,
                      CngRandom, nullptr) != 0)
    return false;

  std::uint8_t certificateBuffer[kCertificateCapacity];
  DerWriter cert;
  DerInit(&cert, certificateBuffer, sizeof(certificateBuffer));
  DerPrependBitString(&cert, signature, signatureLength);
  // RFC 5280 requires this identifier to equal the one inside the signed part, so both use the
  // same constant.
  DerPrependBytes(&cert, kEcdsaWithSha256, sizeof(kEcdsaWithSha256));
  DerPrependBytes(&cert, DerData(&tbs), DerLength(&tbs));
  // Mark 0 wraps everything in the buffer.
  DerWrapSince(&cert, kTagSequence, 0);
  if (cert.overflow) return false;
  // mbedtls_x509_crt_parse_der keeps its own copy of the DER, so the stack buffer may go out of
  // scope.
  return mbedtls_x509_crt_parse_der(certificate, DerData(&cert), DerLength(&cert)) == 0;
}

bool FormatCertFingerprint(const std::uint8_t* der, std::size_t length, char text[kFingerprintChars + 1]) {
  text[0] = '\0';
  std::uint8_t hash[32];
  if (der == nullptr || mbedtls_sha256(der, length, hash, 0) != 0) return false;
  // The first pair goes to offset 0 and pair i to 3 * i - 1, where its colon replaces the previous
  // terminator. The last pair starts at 92, and its terminator lands at 95, the final element of
  // text.
  for (std::size_t i = 0; i < sizeof(hash); ++i)
    std::snprintf(text + (i == 0 ? 0 : 3 * i - 1), i == 0 ? 3 : 4, i == 0 ? "%02X" : ":%02X", hash[i]);
  return true;
}
