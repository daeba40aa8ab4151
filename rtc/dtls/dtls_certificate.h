// The DTLS endpoint's self-signed ECDSA P-256 certificate (RFC 5280, written by our DER writer)
// and the SHA-256 fingerprint text of RFC 8122 section 5.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstddef>
#include <cstdint>

// 32 "%02X" byte pairs joined by ':' and a terminator.
constexpr std::size_t kFingerprintChars = 95;

// Generates a secp256r1 key pair into key (initialised, not set up) and parses the new
// certificate into certificate (initialised, empty). False on any failure.
bool MakeSelfSignedCertificate(mbedtls_pk_context* key, mbedtls_x509_crt* certificate);

// SHA-256 of the DER as upper-case text. False when hashing fails (text then empty).
bool FormatCertFingerprint(const std::uint8_t* der, std::size_t length, char text[kFingerprintChars + 1]);
