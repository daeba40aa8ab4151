/* GCM context of the CNG back end: one AES-GCM key handle (BCRYPT_KEY_HANDLE, null = no key). */
#ifndef BRINDLE_GCM_ALT_H
#define BRINDLE_GCM_ALT_H

typedef struct mbedtls_gcm_context {
    void *keyHandle;
} mbedtls_gcm_context;

#endif
