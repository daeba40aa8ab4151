// The media transport's small crypto utilities on the system generator and mbedTLS (whose
// primitives run on CNG). Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// mbedTLS's random-number callback (context ignored): the system-preferred generator.
// 0, or -108 when it fails (mbedTLS treats any nonzero result as a generator failure).
int CngRandom(void* context, unsigned char* buffer, std::size_t length);

// 0 or -1.
int RandomBytes(void* buffer, std::size_t length);

// Wipes memory in a way the compiler cannot drop; nothing for a null pointer.
void SecureZero(void* pointer, std::size_t length);

// One-shot HMAC (RFC 2104). 0 or -1 (also for a null key, data or output).
int HmacSha1(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data, std::size_t length,
             std::uint8_t output[20]);
int HmacSha256(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* data, std::size_t length,
               std::uint8_t output[32]);

// HMAC-SHA1 keyed once for many messages (a reusable CNG HMAC object), for per-packet tags: each
// message hashes only its own bytes. A zeroed record holds no key.
struct HmacSha1Key {
  void* hashHandle;
};
// 0, or -1 when the key cannot be set up (an old key is released either way).
int HmacSha1KeyInit(HmacSha1Key* key, const std::uint8_t* secret, std::size_t secretLength);
void HmacSha1KeyFree(HmacSha1Key* key);
// The HMAC of data followed by more (moreLength may be 0): 0, or -1 without a key or on failure.
int HmacSha1KeyCompute(HmacSha1Key* key, const std::uint8_t* data, std::size_t length, const std::uint8_t* more,
                       std::size_t moreLength, std::uint8_t output[20]);
