// mbedTLS's AES (ECB encryption and counter mode) and GCM on CNG keys. Only what the DTLS suite
// (AES-128-GCM) and SRTP (AES-128 counter mode, RFC 3711 section 4.1.1) use; the rest answers
// with an error so that the library links.
#include "platform/bcrypt/bcrypt.h"

#include <mbedtls/aes.h>
#include <mbedtls/gcm.h>
#include <mbedtls/error.h>
#include <mbedtls/platform_util.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// AES works on 16-byte blocks whatever the key length, so this is also the size of the counter and
// of stream_block.
constexpr std::size_t kBlock = 16;
// Counter blocks encrypted per CNG call: a whole SRTP packet's keystream (up to 1,536 bytes) in one.
constexpr std::size_t kCounterBlocksPerCall = 96;
// Keeps lengths within what a ULONG holds, so the casts in the GCM functions cannot cut a size_t
// short.
constexpr std::size_t kMaxGcmLength = static_cast<std::size_t>(INT_MAX);

// Takes the handle by reference so that the context's own field becomes null. A second free then
// does nothing, and the cipher functions recognise a context without a key by that null.
void DestroyKey(void*& handle) {
  if (handle != nullptr) BCryptDestroyKey(handle);
  handle = nullptr;
}

// memcpy instead of a pointer cast, because packet data need not be aligned to eight bytes. Byte
// order does not matter to XorWords, which loads and stores the same way.
std::uint64_t LoadNative64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool ValidAesBits(unsigned int bits) { return bits == 128 || bits == 192 || bits == 256; }

// The old key goes first, so a failed call leaves the context with no key instead of the previous
// one. The handle must therefore be null or live on entry, which the init functions ensure. CNG
// takes the key length in bytes: 128 bits become 16.
int MakeKey(BCRYPT_ALG_HANDLE algorithm, void*& handle, const unsigned char* key, unsigned int bits) {
  DestroyKey(handle);
  BCRYPT_KEY_HANDLE created = nullptr;
  if (!NT_SUCCESS(BCryptGenerateSymmetricKey(algorithm, &created, nullptr, 0, const_cast<PUCHAR>(key), bits / 8, 0)))
    return -1;
  handle = created;
  return 0;
}

// The swap turns the stored big-endian bytes into a native number on a little-endian machine:
// seven zero bytes followed by 01 load as 1.
std::uint64_t LoadBe64(const unsigned char* p) { return __builtin_bswap64(LoadNative64(p)); }

void StoreBe64(unsigned char* p, std::uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// out = in XOR keystream, eight bytes at a time; length is a multiple of the block.
void XorWords(unsigned char* out, const unsigned char* in, const unsigned char* keystream, std::size_t length) {
  // Each word is loaded from both sources before it is stored, so out may be the same buffer as
  // in.
  for (std::size_t i = 0; i < length; i += 8) {
    std::uint64_t v = LoadNative64(in + i) ^ LoadNative64(keystream + i);
    std::memcpy(out + i, &v, 8);
  }
}

// The 128-bit counter is one big-endian number: the carry runs towards the first byte.
void IncrementCounter(unsigned char counter[kBlock]) {
  // Stops at the first byte that does not wrap: a counter ending in 00 FF becomes 01 00, and
  // sixteen FF bytes become all zeros. The test comes before the decrement takes effect in the
  // body, so the unsigned index ends after byte 0 without running below it.
  for (std::size_t i = kBlock; i-- > 0;) {
    if (++counter[i] != 0) break;
  }
}

// Encrypts in place with an ECB key. No IV and no padding flag are passed, so length must be a
// multiple of 16 and the output is exactly as long as the input; a different produced count is
// treated as failure.
bool EncryptBlocks(void* key, unsigned char* data, std::size_t length) {
  ULONG produced = 0;
  return NT_SUCCESS(BCryptEncrypt(key, data, static_cast<ULONG>(length), nullptr, nullptr, 0, data,
                                  static_cast<ULONG>(length), &produced, 0)) &&
         produced == length;
}

// The checks shared by sealing and opening: a key is set, the nonce has 12 bytes, the tag has 12
// to 16, and both lengths fit CNG. Additional data may be null only when its length is 0. The
// payload and tag pointers are left to the callers.
int GcmCheck(const mbedtls_gcm_context* ctx, std::size_t length, const unsigned char* iv, std::size_t ivLength,
             const unsigned char* add, std::size_t addLength, std::size_t tagLength) {
  if (ctx == nullptr || ctx->keyHandle == nullptr || iv == nullptr || ivLength != 12 || tagLength < 12 ||
      tagLength > 16 || length > kMaxGcmLength || addLength > kMaxGcmLength || (addLength > 0 && add == nullptr))
    return MBEDTLS_ERR_GCM_BAD_INPUT;
  return 0;
}

// The result only points at the nonce, additional data and tag, so those buffers must stay alive
// until the CNG call returns. The const_casts are needed because the structure has non-const
// pointers; of the three buffers, encryption writes only the tag.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const unsigned char* iv, std::size_t ivLength, const unsigned char* add,
                                              std::size_t addLength, unsigned char* tag, std::size_t tagLength) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Sets the structure's size and version and clears the rest, so it has to come before the fields
  // are filled in.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(iv);
  info.cbNonce = static_cast<ULONG>(ivLength);
  info.pbAuthData = const_cast<PUCHAR>(add);
  info.cbAuthData = static_cast<ULONG>(addLength);
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(tagLength);
  return info;
}

}  // namespace

// Must run before the first setkey, which destroys whatever handle it finds. It releases nothing,
// so calling it on a context that holds a key would leak that key.
void mbedtls_aes_init(mbedtls_aes_context* ctx) { ctx->keyHandle = nullptr; }

void mbedtls_aes_free(mbedtls_aes_context* ctx) {
  if (ctx != nullptr) DestroyKey(ctx->keyHandle);
}

// One ECB key serves both single blocks and counter mode, since counter mode is built below from
// ECB-encrypted counter blocks.
int mbedtls_aes_setkey_enc(mbedtls_aes_context* ctx, const unsigned char* key, unsigned int keybits) {
  if (!ValidAesBits(keybits)) return MBEDTLS_ERR_AES_INVALID_KEY_LENGTH;
  return MakeKey(BCRYPT_AES_ECB_ALG_HANDLE, ctx->keyHandle, key, keybits) == 0 ? 0 : MBEDTLS_ERR_AES_INVALID_KEY_LENGTH;
}

// Link-only: nothing decrypts with AES-ECB (GCM and counter mode only encrypt the block).
int mbedtls_aes_setkey_dec(mbedtls_aes_context*, const unsigned char*, unsigned int) {
  return MBEDTLS_ERR_PLATFORM_FEATURE_UNSUPPORTED;
}

// The block is moved to output first and encrypted there, so input and output may overlap or be
// the same buffer.
int mbedtls_aes_crypt_ecb(mbedtls_aes_context* ctx, int mode, const unsigned char input[16], unsigned char output[16]) {
  if (mode != MBEDTLS_AES_ENCRYPT || ctx->keyHandle == nullptr) return MBEDTLS_ERR_AES_BAD_INPUT_DATA;
  std::memmove(output, input, kBlock);
  return EncryptBlocks(ctx->keyHandle, output, kBlock) ? 0 : MBEDTLS_ERR_AES_BAD_INPUT_DATA;
}

int mbedtls_internal_aes_encrypt(mbedtls_aes_context* ctx, const unsigned char input[16], unsigned char output[16]) {
  return mbedtls_aes_crypt_ecb(ctx, MBEDTLS_AES_ENCRYPT, input, output);
}

int mbedtls_internal_aes_decrypt(mbedtls_aes_context*, const unsigned char[16], unsigned char[16]) {
  return MBEDTLS_ERR_PLATFORM_FEATURE_UNSUPPORTED;
}

// A stream may be split over calls at any byte: nonce_counter is the next unused counter,
// stream_block the last partial keystream block and *nc_off its first unused byte, 0 meaning none
// is left. From offset 0, 40 bytes take two whole blocks and 8 bytes of a third, leaving *nc_off
// at 8; the next call starts with stream_block[8]. Encryption and decryption are the same
// operation.
int mbedtls_aes_crypt_ctr(mbedtls_aes_context* ctx, size_t length, size_t* nc_off, unsigned char nonce_counter[16],
                          unsigned char stream_block[16], const unsigned char* input, unsigned char* output) {
  if (ctx == nullptr || ctx->keyHandle == nullptr || nc_off == nullptr || *nc_off >= kBlock ||
      nonce_counter == nullptr || stream_block == nullptr || (length > 0 && (input == nullptr || output == nullptr)))
    return MBEDTLS_ERR_AES_BAD_INPUT_DATA;
  std::size_t offset = *nc_off;
  // The rest of the keystream block left by the previous call.
  while (offset != 0 && length > 0) {
    *output++ = static_cast<unsigned char>(*input++ ^ stream_block[offset]);
    // After byte 15 the offset wraps to 0, which ends the loop. Past this loop either the offset
    // is 0 or no input is left, so the whole-block path starts on a block boundary.
    offset = (offset + 1) % kBlock;
    --length;
  }
  unsigned char work[kCounterBlocksPerCall * kBlock];
  std::size_t used = 0;  // of work, to wipe
  bool ok = true;
  // The counter lives in two registers while the blocks are written: storing it byte by byte and
  // reloading it for the next block would stall on every block.
  std::uint64_t high = LoadBe64(nonce_counter);
  // The last eight bytes of the counter are the low half, the ones that change with each block.
  std::uint64_t low = LoadBe64(nonce_counter + 8);
  while (ok && length >= kBlock) {
    // 3,000 bytes make 187 whole blocks: the first pass takes 96, the second 91, and 8 bytes
    // remain for the tail below.
    std::size_t blocks = length / kBlock;
    if (blocks > kCounterBlocksPerCall) blocks = kCounterBlocksPerCall;
    for (std::size_t b = 0; b < blocks; ++b) {
      StoreBe64(work + b * kBlock, high);
      StoreBe64(work + b * kBlock + 8, low);
      // The carry into the high half happens when the low half wraps to 0, which matches what
      // IncrementCounter does byte by byte.
      if (++low == 0) ++high;
    }
    std::size_t bytes = blocks * kBlock;
    if (bytes > used) used = bytes;
    ok = EncryptBlocks(ctx->keyHandle, work, bytes);
    if (ok) {
      // work now holds keystream instead of counters. Output is touched only after the encryption
      // succeeded.
      XorWords(output, input, work, bytes);
      input += bytes;
      output += bytes;
      length -= bytes;
    }
  }
  // Stored before the tail is handled, because the tail encrypts nonce_counter itself.
  StoreBe64(nonce_counter, high);
  StoreBe64(nonce_counter + 8, low);
  // Keystream combined with the ciphertext gives the plaintext, so it must not stay on the stack.
  // Only the part that was written needs wiping.
  mbedtls_platform_zeroize(work, used);
  if (!ok) return MBEDTLS_ERR_AES_BAD_INPUT_DATA;
  if (length > 0) {
    // 1 to 15 bytes remain. A full keystream block is made for them and kept in stream_block, and
    // the counter moves on at once so that no later block repeats it.
    std::memcpy(stream_block, nonce_counter, kBlock);
    if (!EncryptBlocks(ctx->keyHandle, stream_block, kBlock)) return MBEDTLS_ERR_AES_BAD_INPUT_DATA;
    IncrementCounter(nonce_counter);
    for (std::size_t i = 0; i < length; ++i) output[i] = static_cast<unsigned char>(input[i] ^ stream_block[i]);
    offset = length;
  }
  *nc_off = offset;
  return 0;
}

void mbedtls_gcm_init(mbedtls_gcm_context* ctx) { ctx->keyHandle = nullptr; }

void mbedtls_gcm_free(mbedtls_gcm_context* ctx) {
  if (ctx != nullptr) DestroyKey(ctx->keyHandle);
}

// The cipher id is ignored: the key is set up for AES in GCM mode whatever the caller names.
int mbedtls_gcm_setkey(mbedtls_gcm_context* ctx, mbedtls_cipher_id_t, const unsigned char* key, unsigned int keybits) {
  if (ctx == nullptr || key == nullptr || !ValidAesBits(keybits)) return MBEDTLS_ERR_GCM_BAD_INPUT;
  return MakeKey(BCRYPT_AES_GCM_ALG_HANDLE, ctx->keyHandle, key, keybits) == 0 ? 0 : MBEDTLS_ERR_GCM_BAD_INPUT;
}

// Encrypts and authenticates in one CNG call, whatever the ignored mode argument says. A length of
// 0 is valid and gives a tag over the additional data alone. The caller must never repeat a nonce
// under one key.
int mbedtls_gcm_crypt_and_tag(mbedtls_gcm_context* ctx, int, size_t length, const unsigned char* iv, size_t iv_len,
                              const unsigned char* add, size_t add_len, const unsigned char* input,
                              unsigned char* output, size_t tag_len, unsigned char* tag) {
  if (int error = GcmCheck(ctx, length, iv, iv_len, add, add_len, tag_len); error != 0) return error;
  if (tag == nullptr || (length > 0 && (input == nullptr || output == nullptr))) return MBEDTLS_ERR_GCM_BAD_INPUT;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(iv, iv_len, add, add_len, tag, tag_len);
  ULONG produced = 0;
  // The nonce travels in info, so the separate IV arguments stay empty. GCM adds no padding, hence
  // produced must equal length.
  NTSTATUS status = BCryptEncrypt(ctx->keyHandle, const_cast<PUCHAR>(input), static_cast<ULONG>(length), &info, nullptr,
                                  0, output, static_cast<ULONG>(length), &produced, 0);
  return NT_SUCCESS(status) && produced == length ? 0 : MBEDTLS_ERR_GCM_BAD_INPUT;
}

int mbedtls_gcm_auth_decrypt(mbedtls_gcm_context* ctx, size_t length, const unsigned char* iv, size_t iv_len,
                             const unsigned char* add, size_t add_len, const unsigned char* tag, size_t tag_len,
                             const unsigned char* input, unsigned char* output) {
  if (int error = GcmCheck(ctx, length, iv, iv_len, add, add_len, tag_len); error != 0) return error;
  if (tag == nullptr || (length > 0 && (input == nullptr || output == nullptr))) return MBEDTLS_ERR_GCM_BAD_INPUT;
  // CNG's structure wants a writable tag pointer while the caller's tag is const, so it gets a
  // copy. GcmCheck has already limited tag_len to 16, so the copy fits.
  unsigned char tagCopy[16];
  std::memcpy(tagCopy, tag, tag_len);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(iv, iv_len, add, add_len, tagCopy, tag_len);
  ULONG produced = 0;
  // CNG decrypts and compares the tag in the same call, so the status decides whether output may
  // be kept.
  NTSTATUS status = BCryptDecrypt(ctx->keyHandle, const_cast<PUCHAR>(input), static_cast<ULONG>(length), &info, nullptr,
                                  0, output, static_cast<ULONG>(length), &produced, 0);
  mbedtls_platform_zeroize(tagCopy, sizeof(tagCopy));
  if (NT_SUCCESS(status) && produced == length) return 0;
  // No unauthenticated plaintext leaves this function.
  if (length > 0) mbedtls_platform_zeroize(output, length);
  // A wrong tag gets its own code, so callers can tell a forged or damaged message from a call
  // that could not be carried out.
  return status == STATUS_AUTH_TAG_MISMATCH ? MBEDTLS_ERR_GCM_AUTH_FAILED : MBEDTLS_ERR_GCM_BAD_INPUT;
}

// Link-only: the streaming GCM interface (used by the generic cipher layer for other modes).
int mbedtls_gcm_starts(mbedtls_gcm_context*, int, const unsigned char*, size_t) { return MBEDTLS_ERR_GCM_BAD_INPUT; }
int mbedtls_gcm_update_ad(mbedtls_gcm_context*, const unsigned char*, size_t) { return MBEDTLS_ERR_GCM_BAD_INPUT; }
int mbedtls_gcm_update(mbedtls_gcm_context*, const unsigned char*, size_t, unsigned char*, size_t, size_t*) {
  return MBEDTLS_ERR_GCM_BAD_INPUT;
}
int mbedtls_gcm_finish(mbedtls_gcm_context*, unsigned char*, size_t, size_t*, unsigned char*, size_t) {
  return MBEDTLS_ERR_GCM_BAD_INPUT;
}
