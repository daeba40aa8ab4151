// mbedTLS's SHA-1 and SHA-256 on CNG hash objects. The objects are reusable: after a finish the
// same object takes the next message, so per-packet HMACs (SRTP, STUN) create nothing.
#include "platform/bcrypt/bcrypt.h"

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include <climits>

namespace {

// 2,147,483,647 fits in a ULONG, so the piece length that Update passes to CNG can't be cut short
// by the cast from a 64-bit size_t.
constexpr ULONG kMaxPiece = static_cast<ULONG>(INT_MAX);

// Takes the handle by reference and nulls it, so a repeated call does nothing.
void DestroyHash(void*& handle) {
  if (handle != nullptr) BCryptDestroyHash(handle);
  handle = nullptr;
}

// Releases the destination's own object first, so the destination must be initialised and must not
// be the source. The duplicate carries the data hashed so far. There is no return value: if
// duplication fails, the destination has no handle, and the next Finish reports the error.
template <typename Context>
void Clone(Context* destination, const Context* source) {
  DestroyHash(destination->hashHandle);
  if (source->hashHandle != nullptr) {
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (NT_SUCCESS(BCryptDuplicateHash(source->hashHandle, &copy, nullptr, 0, 0))) destination->hashHandle = copy;
  }
  destination->finished = source->finished;
}

// Reuses the object only when its last message was finished. A null handle, or two starts without
// a finish between them, leads to a new object.
template <typename Context>
int Starts(Context* ctx, BCRYPT_ALG_HANDLE algorithm, int error) {
  if (ctx->hashHandle == nullptr || !ctx->finished) {
    // A hash in the middle of a message cannot be rewound: start a fresh object.
    DestroyHash(ctx->hashHandle);
    BCRYPT_HASH_HANDLE handle = nullptr;
    // The reusable flag makes BCryptFinishHash reset the object, which the reuse path in Starts
    // relies on. The null buffer lets CNG allocate the object's memory.
    if (!NT_SUCCESS(BCryptCreateHash(algorithm, &handle, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG)))
      return error;
    ctx->hashHandle = handle;
  }
  ctx->finished = 0;
  return 0;
}

template <typename Context>
int Update(Context* ctx, const unsigned char* input, size_t length, int error) {
  // Tested before the pointers, so an empty update with null input succeeds.
  if (length == 0) return 0;
  if (ctx->hashHandle == nullptr || input == nullptr) return error;
  // 3,000,000,000 bytes go in as 2,147,483,647 and then 852,516,353. If a later piece fails, the
  // earlier ones are already hashed and the message must be started again.
  while (length > 0) {
    ULONG piece = length > kMaxPiece ? kMaxPiece : static_cast<ULONG>(length);
    if (!NT_SUCCESS(BCryptHashData(ctx->hashHandle, const_cast<PUCHAR>(input), piece, 0))) return error;
    input += piece;
    length -= piece;
  }
  return 0;
}

// outputLength must be the exact digest size, 20 or 32 here. After a failure finished stays 0, so
// the next Starts replaces the object.
template <typename Context>
int Finish(Context* ctx, unsigned char* output, ULONG outputLength, int error) {
  if (ctx->hashHandle == nullptr || output == nullptr) return error;
  if (!NT_SUCCESS(BCryptFinishHash(ctx->hashHandle, output, outputLength, 0))) return error;
  ctx->finished = 1;
  return 0;
}

}  // namespace

// Overwrites the handle without releasing it, so the context must not hold an object yet.
void mbedtls_sha1_init(mbedtls_sha1_context* ctx) {
  ctx->hashHandle = nullptr;
  ctx->finished = 0;
}

void mbedtls_sha1_free(mbedtls_sha1_context* ctx) {
  if (ctx == nullptr) return;
  DestroyHash(ctx->hashHandle);
  ctx->finished = 0;
}

void mbedtls_sha1_clone(mbedtls_sha1_context* dst, const mbedtls_sha1_context* src) { Clone(dst, src); }

int mbedtls_sha1_starts(mbedtls_sha1_context* ctx) {
  // This is a CNG pseudo-handle, so no algorithm provider has to be opened or closed.
  return Starts(ctx, BCRYPT_SHA1_ALG_HANDLE, MBEDTLS_ERR_SHA1_BAD_INPUT_DATA);
}

int mbedtls_sha1_update(mbedtls_sha1_context* ctx, const unsigned char* input, size_t ilen) {
  return Update(ctx, input, ilen, MBEDTLS_ERR_SHA1_BAD_INPUT_DATA);
}

int mbedtls_sha1_finish(mbedtls_sha1_context* ctx, unsigned char output[20]) {
  return Finish(ctx, output, 20, MBEDTLS_ERR_SHA1_BAD_INPUT_DATA);
}

// Link-only: the block function exists solely inside mbedTLS's own SHA-1.
int mbedtls_internal_sha1_process(mbedtls_sha1_context*, const unsigned char[64]) {
  return MBEDTLS_ERR_SHA1_BAD_INPUT_DATA;
}

void mbedtls_sha256_init(mbedtls_sha256_context* ctx) {
  ctx->hashHandle = nullptr;
  ctx->finished = 0;
}

void mbedtls_sha256_free(mbedtls_sha256_context* ctx) {
  if (ctx == nullptr) return;
  DestroyHash(ctx->hashHandle);
  ctx->finished = 0;
}

void mbedtls_sha256_clone(mbedtls_sha256_context* dst, const mbedtls_sha256_context* src) { Clone(dst, src); }

int mbedtls_sha256_starts(mbedtls_sha256_context* ctx, int is224) {
  if (is224 != 0) return MBEDTLS_ERR_SHA256_BAD_INPUT_DATA;  // SHA-224 is not built
  return Starts(ctx, BCRYPT_SHA256_ALG_HANDLE, MBEDTLS_ERR_SHA256_BAD_INPUT_DATA);
}

int mbedtls_sha256_update(mbedtls_sha256_context* ctx, const unsigned char* input, size_t ilen) {
  return Update(ctx, input, ilen, MBEDTLS_ERR_SHA256_BAD_INPUT_DATA);
}

int mbedtls_sha256_finish(mbedtls_sha256_context* ctx, unsigned char output[32]) {
  return Finish(ctx, output, 32, MBEDTLS_ERR_SHA256_BAD_INPUT_DATA);
}

// Link-only, as for SHA-1.
int mbedtls_internal_sha256_process(mbedtls_sha256_context*, const unsigned char[64]) {
  return MBEDTLS_ERR_SHA256_BAD_INPUT_DATA;
}
