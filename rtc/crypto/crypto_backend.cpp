#include "rtc/crypto/crypto_backend.h"

#include "platform/bcrypt/bcrypt.h"

#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

#include <climits>

namespace {
constexpr int kRandomFailed = -108;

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
    ULONG piece = length > static_cast<std::size_t>(INT_MAX) ? static_cast<ULONG>(INT_MAX) : static_cast<ULONG>(length);
    if (!NT_SUCCESS(BCryptGenRandom(nullptr, buffer, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return kRandomFailed;
    buffer += piece;
    length -= piece;
  }
  return 0;
}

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
