/* Elliptic-curve group of the CNG back end. Only secp256r1 exists; CNG holds the curve, so the
 * constant fields that mbedTLS may read (P, A, B, G, N) stay empty and only the id and the sizes
 * are set by mbedtls_ecp_group_load. */
#ifndef BRINDLE_ECP_ALT_H
#define BRINDLE_ECP_ALT_H

typedef struct mbedtls_ecp_group {
    mbedtls_ecp_group_id id;
    mbedtls_mpi P;
    mbedtls_mpi A;
    mbedtls_mpi B;
    mbedtls_ecp_point G;
    mbedtls_mpi N;
    size_t pbits;
    size_t nbits;
} mbedtls_ecp_group;

#endif
