/*
 * Supplies random bytes, memory wiping and HMAC to the media transport, reducing library errors to
 * simple integer results. Random requests all end in CngRandom, which has the signature mbedTLS
 * expects of a generator and is wrapped by RandomBytes for direct callers. One-shot HMACs go
 * through mbedTLS, while the keyed HMAC-SHA1 keeps a CNG hash object between messages. That record
 * must start zeroed, be initialised before computing, and be freed at the end.
 */
#include "rtc/crypto/crypto_backend.h"

#include "platform/bcrypt/bcrypt.h"

#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

#include <climits>

namespace {
constexpr int kRandomFailed = -108;

// Looks the digest up by type and folds each mbedTLS error into -1. The output must have room for
// the whole digest: 20 bytes for SHA-1, 32 for SHA-256.
int Hmac(mbedtls_md_type_t type, const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data,
         std::size_t length, std::uint8_t* output) {
  if (key == nullptr || data == nullptr || output == nullptr) return -1;
  const mbedtls_md_info_t* info = mbedtls_md_info_from_type(type);
  if (info == nullptr) return -1;
  return mbedtls_md_hmac(info, key, keyLength, data, length, output) == 0 ? 0 : -1;
}
}  // namespace

int CngRandom(void* /*context*/, unsigned char* buffer, std::size_t length) {
  // BCryptGenRandom takes a ULONG; pieces stay within the signed range as CNG documents.
  while (length > 0) {
    // 5,000,000,000 bytes would go out as two pieces of 2,147,483,647 and one of 705,032,706.
    ULONG piece = length > static_cast<std::size_t>(INT_MAX) ? static_cast<ULONG>(INT_MAX) : static_cast<ULONG>(length);
    // The algorithm handle must be null with this flag. If a later piece fails, the earlier ones
    // are already filled, so the buffer is usable only when the result is 0.
    if (!NT_SUCCESS(BCryptGenRandom(nullptr, buffer, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return kRandomFailed;
    buffer += piece;
    length -= piece;
  }
  return 0;
}

// A null buffer is accepted with length 0, where the loop in CngRandom never runs.
int RandomBytes(void* buffer, std::size_t length) {
  if (buffer == nullptr && length > 0) return -1;
  return CngRandom(nullptr, static_cast<unsigned char*>(buffer), length) == 0 ? 0 : -1;
}

void SecureZero(void* pointer, std::size_t length) {
  if (pointer != nullptr) mbedtls_platform_zeroize(pointer, length);
}

int HmacSha1(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data, std::size_t length,
             std::uint8_t output[20]) {
  return Hmac(MBEDTLS_MD_SHA1, key, keyLength, data, length, output);
}

int HmacSha256(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data, std::size_t length,
               std::uint8_t output[32]) {
  return Hmac(MBEDTLS_MD_SHA256, key, keyLength, data, length, output);
}

// Releases the old handle first, so the record must be zeroed or hold a live key on entry; an
// uninitialised one would pass garbage to CNG.
int HmacSha1KeyInit(HmacSha1Key* key, const std::uint8_t* secret, std::size_t secretLength) {
  HmacSha1KeyFree(key);
  if (secret == nullptr || secretLength > static_cast<std::size_t>(INT_MAX)) return -1;
  BCRYPT_HASH_HANDLE handle = nullptr;
  // The reusable flag makes finishing a hash reset the object to its keyed state, which
  // HmacSha1KeyCompute relies on for the next message.
  if (!NT_SUCCESS(BCryptCreateHash(BCRYPT_HMAC_SHA1_ALG_HANDLE, &handle, nullptr, 0, const_cast<PUCHAR>(secret),
                                   static_cast<ULONG>(secretLength), BCRYPT_HASH_REUSABLE_FLAG)))
    return -1;
  key->hashHandle = handle;
  return 0;
}

// Clearing the handle makes a second free harmless and lets HmacSha1KeyCompute refuse the record.
void HmacSha1KeyFree(HmacSha1Key* key) {
  if (key->hashHandle != nullptr) BCryptDestroyHash(key->hashHandle);
  key->hashHandle = nullptr;
}

// The message builds up inside the shared hash object, so two calls on the same key must not
// overlap. Taking two pieces spares the caller from joining them in one buffer.
int HmacSha1KeyCompute(HmacSha1Key* key, const std::uint8_t* data, std::size_t length, const std::uint8_t* more,
                       std::size_t moreLength, std::uint8_t output[20]) {
  // Packets only: a single hash call takes at most a ULONG's signed range.
  if (key->hashHandle == nullptr || length > static_cast<std::size_t>(INT_MAX) ||
      moreLength > static_cast<std::size_t>(INT_MAX))
    return -1;
  // Empty pieces are skipped, so their pointers may be null.
  bool ok = length == 0 || NT_SUCCESS(BCryptHashData(key->hashHandle, const_cast<PUCHAR>(data),
                                                      static_cast<ULONG>(length), 0));
  ok = ok && (moreLength == 0 || NT_SUCCESS(BCryptHashData(key->hashHandle, const_cast<PUCHAR>(more),
                                                            static_cast<ULONG>(moreLength), 0)));
  // Finishing also readies the object for the next message, after a failure too.
  const bool finished = NT_SUCCESS(BCryptFinishHash(key->hashHandle, output, 20, 0));
  return ok && finished ? 0 : -1;
}
