/* mbedTLS build configuration of the media transport.
 *
 * Exactly what a WebRTC DTLS-SRTP server needs (RFC 5764): DTLS 1.2, server side only, the one
 * suite TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256 on secp256r1, use_srtp, plus AES counter mode
 * for SRTP itself. Every primitive underneath (AES, GCM, SHA-1, SHA-256, the curve module, ECDH,
 * ECDSA) is an alternative implementation on CNG supplied by rtc/ (the *_alt.h headers beside
 * this file declare their contexts). No random generator of the library's own: the program
 * passes CngRandom wherever mbedTLS asks for one.
 *
 * This file replaces the library default configuration entirely. */
#ifndef BRINDLE_MBEDTLS_CONFIG_H
#define BRINDLE_MBEDTLS_CONFIG_H

/* System support: timing for the DTLS retransmission timer, no own entropy sources. */
#define MBEDTLS_HAVE_TIME
#define MBEDTLS_TIMING_C
#define MBEDTLS_NO_PLATFORM_ENTROPY

/* Alternative implementations on CNG. */
#define MBEDTLS_AES_ALT
#define MBEDTLS_GCM_ALT
#define MBEDTLS_SHA1_ALT
#define MBEDTLS_SHA256_ALT
#define MBEDTLS_ECP_ALT
#define MBEDTLS_ECDH_GEN_PUBLIC_ALT
#define MBEDTLS_ECDH_COMPUTE_SHARED_ALT
#define MBEDTLS_ECDSA_SIGN_ALT
#define MBEDTLS_ECDSA_VERIFY_ALT
#define MBEDTLS_ECDSA_GENKEY_ALT

/* Ciphers and digests. AES-192/256 key schedules come from CNG too; no AES tables are built. */
#define MBEDTLS_AES_C
#define MBEDTLS_CIPHER_MODE_CTR
#define MBEDTLS_GCM_C
#define MBEDTLS_CIPHER_C
#define MBEDTLS_MD_C
#define MBEDTLS_SHA1_C
#define MBEDTLS_SHA256_C

/* Public-key cryptography: secp256r1 only. No deterministic ECDSA (it needs HMAC-DRBG), no
 * compressed or extended curve parsing (they need the curve constants, which are not loaded). */
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_ECP_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECDH_C
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_OID_C
#define MBEDTLS_PK_C
#define MBEDTLS_PK_PARSE_C

/* X.509: the own certificate and the peer's are parsed; the peer is checked by fingerprint. */
#define MBEDTLS_X509_USE_C
#define MBEDTLS_X509_CRT_PARSE_C

/* DTLS 1.2 server. No HelloVerifyRequest: ICE consent already proves the peer's address
 * (RFC 8842 section 5), and the library's default cookie check would fail every handshake
 * without a cookie callback. */
#define MBEDTLS_SSL_TLS_C
#define MBEDTLS_SSL_SRV_C
#define MBEDTLS_SSL_PROTO_TLS1_2
#define MBEDTLS_SSL_PROTO_DTLS
#define MBEDTLS_SSL_DTLS_ANTI_REPLAY
#define MBEDTLS_SSL_DTLS_SRTP
#define MBEDTLS_SSL_EXTENDED_MASTER_SECRET
#define MBEDTLS_SSL_KEEP_PEER_CERTIFICATE
#define MBEDTLS_SSL_ALL_ALERT_MESSAGES
#define MBEDTLS_KEY_EXCHANGE_ECDHE_ECDSA_ENABLED
#define MBEDTLS_SSL_CIPHERSUITES MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256

#endif /* BRINDLE_MBEDTLS_CONFIG_H */
