/* SHA-1 context of the CNG back end: a reusable CNG hash object (BCRYPT_HASH_HANDLE) and
 * whether it has just been finished (a finished object is ready for the next message). */
#ifndef BRINDLE_SHA1_ALT_H
#define BRINDLE_SHA1_ALT_H

typedef struct mbedtls_sha1_context {
    void *hashHandle;
    unsigned char finished;
} mbedtls_sha1_context;

#endif
