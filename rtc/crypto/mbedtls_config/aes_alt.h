/* AES context of the CNG back end: one CNG key handle (BCRYPT_KEY_HANDLE, null = no key). */
#ifndef BRINDLE_AES_ALT_H
#define BRINDLE_AES_ALT_H

typedef struct mbedtls_aes_context {
    void *keyHandle;
} mbedtls_aes_context;

#endif
