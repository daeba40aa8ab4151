/* SHA-256 context of the CNG back end: a reusable CNG hash object (BCRYPT_HASH_HANDLE) and
 * whether it has just been finished. SHA-224 is not supported. */
#ifndef BRINDLE_SHA256_ALT_H
#define BRINDLE_SHA256_ALT_H

typedef struct mbedtls_sha256_context {
    void *hashHandle;
    unsigned char finished;
} mbedtls_sha256_context;

#endif
