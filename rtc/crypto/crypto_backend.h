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
