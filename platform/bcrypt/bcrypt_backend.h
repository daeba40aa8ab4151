// Between the Windows-facing CNG functions and their OpenSSL back end: plain operations on raw
// bytes, each reporting only success or failure (the Windows side picks the NTSTATUS).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcrypt_backend {

bool FillRandom(std::uint8_t* buffer, std::size_t length);

// AES with a fixed key. ECB encrypts whole blocks; GCM takes a 12-byte nonce.
struct AesKey;
AesKey* AesEcbCreate(const std::uint8_t* key, std::size_t keyLength);
AesKey* AesGcmCreate(const std::uint8_t* key, std::size_t keyLength);
void AesFree(AesKey* key);
bool AesEcbEncrypt(AesKey* key, const std::uint8_t* input, std::uint8_t* output, std::size_t length);
struct GcmRequest {
  const std::uint8_t* nonce;
  std::size_t nonceLength;
  const std::uint8_t* authData;
  std::size_t authDataLength;
  std::uint8_t* tag;
  std::size_t tagLength;
};
bool AesGcmEncrypt(AesKey* key, const GcmRequest& request, const std::uint8_t* input, std::uint8_t* output,
                   std::size_t length);
enum class GcmDecryptResult { kOk, kTagMismatch, kFailed };
GcmDecryptResult AesGcmDecrypt(AesKey* key, const GcmRequest& request, const std::uint8_t* input,
                               std::uint8_t* output, std::size_t length);

// Message digests, plain or as an HMAC keyed once. Finishing leaves the state ready for the next
// message (with the same key).
enum class HashKind { kSha1, kSha256 };
std::size_t HashLength(HashKind kind);
struct HashState;
HashState* HashCreate(HashKind kind);
HashState* HmacSha1Create(const std::uint8_t* key, std::size_t keyLength);
HashState* HashDuplicate(const HashState* state);
void HashFree(HashState* state);
bool HashUpdate(HashState* state, const std::uint8_t* data, std::size_t length);
bool HashFinish(HashState* state, std::uint8_t* output);

// P-256: coordinates and scalars are 32 big-endian bytes.
constexpr std::size_t kP256Bytes = 32;
struct P256Point {
  std::uint8_t x[kP256Bytes];
  std::uint8_t y[kP256Bytes];
};
// A new random private scalar d in [1, n-1] and its public point.
bool P256Generate(std::uint8_t d[kP256Bytes], P256Point* publicPoint);
// d x G; false when d is 0 or not below the group order.
bool P256PublicFromPrivate(const std::uint8_t d[kP256Bytes], P256Point* publicPoint);
bool P256IsOnCurve(const P256Point& point);
// The x-coordinate (big-endian) of d x Q.
bool P256SharedX(const std::uint8_t d[kP256Bytes], const P256Point& peer, std::uint8_t x[kP256Bytes]);
// ECDSA with r and s as 2 x 32 bytes.
bool P256Sign(const std::uint8_t d[kP256Bytes], const P256Point& publicPoint, const std::uint8_t* hash,
              std::size_t hashLength, std::uint8_t signature[2 * kP256Bytes]);
bool P256Verify(const P256Point& publicPoint, const std::uint8_t* hash, std::size_t hashLength,
                const std::uint8_t signature[2 * kP256Bytes]);

}  // namespace bcrypt_backend
