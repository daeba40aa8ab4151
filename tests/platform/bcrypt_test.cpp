/*
 * Holds the BCrypt functions to published test vectors and to the status codes their callers tell
 * apart. Keys, hashes and secrets are opaque handles that a test creates, uses and destroys
 * itself, through the destroy call of their own kind. Calls with an output buffer are often made
 * twice, first with a null buffer to learn the size and then for the data, with a buffer one byte
 * short tried as well. The elliptic curve tests build and take apart key blobs byte by byte, so
 * they also fix the blob layout.
 */
#include "platform/bcrypt/bcrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using brindle::test::HexToBytes;

// Lays out a P-256 key blob: an 8-byte header, then x, y and, for a private key, d. The header's
// key length is fixed at 32, so each part given must be 32 bytes, big-endian. A public blob is 8 +
// 32 + 32 = 72 bytes and a private one 104.
Bytes EccBlob(ULONG magic, const Bytes& x, const Bytes& y, const Bytes& d = {}) {
  Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB));
  BCRYPT_ECCKEY_BLOB header{magic, 32};
  std::memcpy(blob.data(), &header, sizeof(header));
  blob.insert(blob.end(), x.begin(), x.end());
  blob.insert(blob.end(), y.begin(), y.end());
  blob.insert(blob.end(), d.begin(), d.end());
  return blob;
}

// RFC 5903 section 8.1.
const char kI[] = "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433";
// kGix and kGiy are the public point of the private value kI, kGrx and kGry the point of the other
// side, and kGirx the x coordinate of the secret they share.
const char kGix[] = "DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180";
const char kGiy[] = "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3";
const char kGrx[] = "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63";
const char kGry[] = "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB";
const char kGirx[] = "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE";

TEST(BCryptGenRandomTest, SystemPreferredOnly) {
  UCHAR buffer[32] = {};
  EXPECT_EQ(BCryptGenRandom(nullptr, buffer, sizeof(buffer), BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
  // The buffer started as zeros, so this shows that it was filled; 32 random bytes come out all
  // zero with a chance of only 1 in 2^256.
  EXPECT_NE(Bytes(buffer, buffer + 32), Bytes(32, 0));
  // A null algorithm handle is accepted only together with the system-preferred flag, and the flag
  // only with a null handle. The two refusals have different statuses.
  EXPECT_EQ(BCryptGenRandom(nullptr, buffer, sizeof(buffer), 0), STATUS_INVALID_HANDLE);
  EXPECT_EQ(BCryptGenRandom(BCRYPT_SHA1_ALG_HANDLE, buffer, sizeof(buffer), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptGenRandom(nullptr, nullptr, 4, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_INVALID_PARAMETER);
}

TEST(BCryptSymmetricTest, AesEcbEncryptsWholeBlocksWithSizeQueries) {
  Bytes key = HexToBytes("000102030405060708090A0B0C0D0E0F");
  BCRYPT_KEY_HANDLE handle = nullptr;
  ASSERT_EQ(BCryptGenerateSymmetricKey(BCRYPT_AES_ECB_ALG_HANDLE, &handle, nullptr, 0, key.data(), 16, 0),
            STATUS_SUCCESS);
  Bytes block = HexToBytes("00112233445566778899AABBCCDDEEFF");
  ULONG result = 0;
  // A null output buffer makes this a size query: nothing is encrypted, and result receives the 16
  // bytes needed.
  EXPECT_EQ(BCryptEncrypt(handle, block.data(), 16, nullptr, nullptr, 0, nullptr, 0, &result, 0), STATUS_SUCCESS);
  EXPECT_EQ(result, 16u);
  UCHAR out[16];
  EXPECT_EQ(BCryptEncrypt(handle, block.data(), 16, nullptr, nullptr, 0, out, 15, &result, 0), STATUS_BUFFER_TOO_SMALL);
  // No padding flag is passed, so the input must be whole 16-byte blocks; 15 bytes are refused
  // although the output has room.
  EXPECT_EQ(BCryptEncrypt(handle, block.data(), 15, nullptr, nullptr, 0, out, 16, &result, 0),
            STATUS_INVALID_BUFFER_SIZE);
  ASSERT_EQ(BCryptEncrypt(handle, block.data(), 16, nullptr, nullptr, 0, out, 16, &result, 0), STATUS_SUCCESS);
  EXPECT_EQ(Bytes(out, out + 16), HexToBytes("69C4E0D86A7B0430D8CDB78070B4C55A"));  // FIPS 197 C.1
  // This ECB key only encrypts; decrypting has a status of its own rather than failing as a bad
  // parameter.
  EXPECT_EQ(BCryptDecrypt(handle, out, 16, nullptr, nullptr, 0, out, 16, &result, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(BCryptDestroyKey(handle), STATUS_SUCCESS);
  EXPECT_EQ(BCryptGenerateSymmetricKey(BCRYPT_AES_ECB_ALG_HANDLE, &handle, nullptr, 0, key.data(), 15, 0),
            STATUS_INVALID_PARAMETER);
  // The value is no known algorithm handle, so the handle is refused, whereas the 15-byte key
  // above is refused as a parameter.
  EXPECT_EQ(BCryptGenerateSymmetricKey(reinterpret_cast<BCRYPT_ALG_HANDLE>(0x999), &handle, nullptr, 0, key.data(), 16,
                                       0),
            STATUS_INVALID_HANDLE);
  EXPECT_EQ(BCryptDestroyKey(nullptr), STATUS_INVALID_HANDLE);
}

TEST(BCryptSymmetricTest, GcmTagMismatchIsItsOwnStatus) {
  Bytes key = HexToBytes("feffe9928665731c6d6a8f9467308308");
  Bytes nonce = HexToBytes("cafebabefacedbaddecaf888");
  BCRYPT_KEY_HANDLE handle = nullptr;
  ASSERT_EQ(BCryptGenerateSymmetricKey(BCRYPT_AES_GCM_ALG_HANDLE, &handle, nullptr, 0, key.data(), 16, 0),
            STATUS_SUCCESS);
  // 40 bytes are two blocks and a half: GCM takes any length without padding, and the ciphertext
  // is as long as the plaintext.
  Bytes plain(40, 0x61);
  Bytes cipher(40);
  UCHAR tag[16];
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // The macro clears the structure and sets its size and version, so it has to run before the
  // fields are filled in.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = nonce.data();
  info.cbNonce = 12;
  // Encryption writes the tag into this buffer and decryption reads it from there, so the same
  // info serves both directions.
  info.pbTag = tag;
  info.cbTag = 16;
  ULONG result = 0;
  ASSERT_EQ(BCryptEncrypt(handle, plain.data(), 40, &info, nullptr, 0, cipher.data(), 40, &result, 0), STATUS_SUCCESS);
  EXPECT_EQ(result, 40u);
  Bytes back(40);
  ASSERT_EQ(BCryptDecrypt(handle, cipher.data(), 40, &info, nullptr, 0, back.data(), 40, &result, 0), STATUS_SUCCESS);
  EXPECT_EQ(back, plain);
  // One flipped bit in the tag, with ciphertext, key and nonce unchanged, must be enough to fail
  // the decryption.
  tag[0] ^= 1;
  EXPECT_EQ(BCryptDecrypt(handle, cipher.data(), 40, &info, nullptr, 0, back.data(), 40, &result, 0),
            STATUS_AUTH_TAG_MISMATCH);
  // Only the nonce length changes here: 16 bytes are refused where 12 were accepted.
  info.cbNonce = 16;
  EXPECT_EQ(BCryptEncrypt(handle, plain.data(), 40, &info, nullptr, 0, cipher.data(), 40, &result, 0),
            STATUS_INVALID_PARAMETER);
  // Without the info there is neither nonce nor tag, so a GCM key refuses the call.
  EXPECT_EQ(BCryptEncrypt(handle, plain.data(), 40, nullptr, nullptr, 0, cipher.data(), 40, &result, 0),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptDestroyKey(handle), STATUS_SUCCESS);
}

TEST(BCryptHashTest, ReusableObjectsAndDuplicates) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ASSERT_EQ(BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG),
            STATUS_SUCCESS);
  UCHAR abc[] = {'a', 'b', 'c'};
  const Bytes expected = HexToBytes("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  UCHAR out[32];
  // The second round creates nothing anew: finishing a reusable object must return it to the empty
  // state, or the digest would differ.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(BCryptHashData(hash, abc, 3, 0), STATUS_SUCCESS);
    ASSERT_EQ(BCryptFinishHash(hash, out, 32, 0), STATUS_SUCCESS);
    EXPECT_EQ(Bytes(out, out + 32), expected);
  }
  ASSERT_EQ(BCryptHashData(hash, abc, 1, 0), STATUS_SUCCESS);
  BCRYPT_HASH_HANDLE copy = nullptr;
  // The copy takes over the state after "a" and is fed "bc", so it must reach the digest of "abc".
  // The original stays at "a", unaffected by what the copy hashes.
  ASSERT_EQ(BCryptDuplicateHash(hash, &copy, nullptr, 0, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptHashData(copy, abc + 1, 2, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptFinishHash(copy, out, 32, 0), STATUS_SUCCESS);
  EXPECT_EQ(Bytes(out, out + 32), expected);
  EXPECT_EQ(BCryptFinishHash(hash, out, 20, 0), STATUS_INVALID_PARAMETER);  // wrong digest length
  EXPECT_EQ(BCryptDestroyHash(copy), STATUS_SUCCESS);
  EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);

  // Without the reusable flag a finished object takes nothing more.
  ASSERT_EQ(BCryptCreateHash(BCRYPT_SHA1_ALG_HANDLE, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptHashData(hash, abc, 3, 0), STATUS_SUCCESS);
  UCHAR sha1[20];
  ASSERT_EQ(BCryptFinishHash(hash, sha1, 20, 0), STATUS_SUCCESS);
  EXPECT_EQ(Bytes(sha1, sha1 + 20), HexToBytes("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(BCryptHashData(hash, abc, 3, 0), STATUS_INVALID_HANDLE);
  // The finished object refuses data, but its handle is still valid and has to be destroyed.
  EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);

  // A key handle is not a hash handle.
  Bytes key(16, 1);
  BCRYPT_KEY_HANDLE aes = nullptr;
  ASSERT_EQ(BCryptGenerateSymmetricKey(BCRYPT_AES_ECB_ALG_HANDLE, &aes, nullptr, 0, key.data(), 16, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptHashData(aes, abc, 3, 0), STATUS_INVALID_HANDLE);
  // The refused call must leave the key alive, since BCryptDestroyKey succeeds on it next.
  EXPECT_EQ(BCryptDestroyHash(aes), STATUS_INVALID_HANDLE);
  EXPECT_EQ(BCryptDestroyKey(aes), STATUS_SUCCESS);
}

// RFC 2202 section 3: a reusable HMAC object keeps its key across messages, duplicates too.
TEST(BCryptHashTest, HmacSha1KeyedOnceAnswersEveryMessage) {
  struct Case {
    Bytes key;
    std::string data;
    const char* mac;
  };
  // The keys are 20, 4 and 80 bytes long. The last exceeds SHA-1's 64-byte block, so HMAC has to
  // hash the key before using it.
  const Case cases[] = {
      {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    BCRYPT_HASH_HANDLE hmac = nullptr;
    ASSERT_EQ(BCryptCreateHash(BCRYPT_HMAC_SHA1_ALG_HANDLE, &hmac, nullptr, 0, const_cast<PUCHAR>(c.key.data()),
                               static_cast<ULONG>(c.key.size()), BCRYPT_HASH_REUSABLE_FLAG),
              STATUS_SUCCESS);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(c.data.data()));
    for (int round = 0; round < 2; ++round) {
      UCHAR out[20];
      // Each message goes in as two pieces, 3 bytes and the rest ("Hi " and "There"), so the
      // result must not depend on how the data is cut. A new row needs at least 3 bytes of data.
      ASSERT_EQ(BCryptHashData(hmac, data, 3, 0), STATUS_SUCCESS);
      ASSERT_EQ(BCryptHashData(hmac, data + 3, static_cast<ULONG>(c.data.size() - 3), 0), STATUS_SUCCESS);
      ASSERT_EQ(BCryptFinishHash(hmac, out, sizeof(out), 0), STATUS_SUCCESS);
      EXPECT_EQ(Bytes(out, out + 20), HexToBytes(c.mac)) << "round " << round;
    }
    BCRYPT_HASH_HANDLE copy = nullptr;
    ASSERT_EQ(BCryptHashData(hmac, data, 3, 0), STATUS_SUCCESS);
    // Copied in the middle of a message, the duplicate needs both the key and the 3 bytes already
    // hashed to arrive at the same MAC.
    ASSERT_EQ(BCryptDuplicateHash(hmac, &copy, nullptr, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(BCryptHashData(copy, data + 3, static_cast<ULONG>(c.data.size() - 3), 0), STATUS_SUCCESS);
    UCHAR out[20];
    ASSERT_EQ(BCryptFinishHash(copy, out, sizeof(out), 0), STATUS_SUCCESS);
    EXPECT_EQ(Bytes(out, out + 20), HexToBytes(c.mac));
    EXPECT_EQ(BCryptDestroyHash(copy), STATUS_SUCCESS);
    EXPECT_EQ(BCryptDestroyHash(hmac), STATUS_SUCCESS);
  }
  // A plain hash takes no secret.
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR secret[4] = {1, 2, 3, 4};
  EXPECT_EQ(BCryptCreateHash(BCRYPT_SHA1_ALG_HANDLE, &hash, nullptr, 0, secret, 4, 0), STATUS_INVALID_PARAMETER);
}

TEST(BCryptEccTest, PrivateBlobWithZeroPointImportsFromDAndAgreesLittleEndian) {
  Bytes zeros(32, 0);
  // The point is left as zeros, so the import has to compute x and y from d instead of checking
  // them against the curve.
  Bytes priv = EccBlob(BCRYPT_ECDH_PRIVATE_P256_MAGIC, zeros, zeros, HexToBytes(kI));
  BCRYPT_KEY_HANDLE mine = nullptr;
  ASSERT_EQ(BCryptImportKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPRIVATE_BLOB, &mine, priv.data(),
                                static_cast<ULONG>(priv.size()), 0),
            STATUS_SUCCESS);
  // The exported public blob holds the point CNG derived from d.
  ULONG size = 0;
  ASSERT_EQ(BCryptExportKey(mine, nullptr, BCRYPT_ECCPUBLIC_BLOB, nullptr, 0, &size, 0), STATUS_SUCCESS);
  // 72 = 8 bytes of header + 32 of x + 32 of y; d is not part of it.
  ASSERT_EQ(size, 72u);
  Bytes exported(size);
  EXPECT_EQ(BCryptExportKey(mine, nullptr, BCRYPT_ECCPUBLIC_BLOB, exported.data(), 71, &size, 0),
            STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(BCryptExportKey(mine, nullptr, BCRYPT_ECCPUBLIC_BLOB, exported.data(), 72, &size, 0), STATUS_SUCCESS);
  EXPECT_EQ(exported, EccBlob(BCRYPT_ECDH_PUBLIC_P256_MAGIC, HexToBytes(kGix), HexToBytes(kGiy)));

  Bytes pub = EccBlob(BCRYPT_ECDH_PUBLIC_P256_MAGIC, HexToBytes(kGrx), HexToBytes(kGry));
  BCRYPT_KEY_HANDLE theirs = nullptr;
  ASSERT_EQ(BCryptImportKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPUBLIC_BLOB, &theirs, pub.data(),
                                static_cast<ULONG>(pub.size()), 0),
            STATUS_SUCCESS);
  BCRYPT_SECRET_HANDLE secret = nullptr;
  ASSERT_EQ(BCryptSecretAgreement(mine, theirs, &secret, 0), STATUS_SUCCESS);
  UCHAR derived[32];
  ULONG written = 0;
  ASSERT_EQ(BCryptDeriveKey(secret, BCRYPT_KDF_RAW_SECRET, nullptr, derived, 32, &written, 0), STATUS_SUCCESS);
  EXPECT_EQ(written, 32u);
  // The raw secret comes out with its lowest byte first, while kGirx is written highest byte
  // first, so it is reversed before the comparison.
  Bytes bigEndian(derived, derived + 32);
  std::reverse(bigEndian.begin(), bigEndian.end());
  EXPECT_EQ(bigEndian, HexToBytes(kGirx));
  // Of the derivation functions, the raw secret is accepted above and "HASH" is refused as
  // unsupported.
  EXPECT_EQ(BCryptDeriveKey(secret, u"HASH", nullptr, derived, 32, &written, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(BCryptDestroySecret(secret), STATUS_SUCCESS);
  EXPECT_EQ(BCryptDestroyKey(theirs), STATUS_SUCCESS);
  EXPECT_EQ(BCryptDestroyKey(mine), STATUS_SUCCESS);
}

TEST(BCryptEccTest, PublicImportRejectsPointsOffTheCurveAndWrongMagic) {
  Bytes y = HexToBytes(kGry);
  // One changed bit in the last byte of y moves the point off the curve. Length and magic stay
  // right, so only a check of the curve equation can refuse this blob.
  y[31] ^= 1;
  Bytes off = EccBlob(BCRYPT_ECDH_PUBLIC_P256_MAGIC, HexToBytes(kGrx), y);
  BCRYPT_KEY_HANDLE key = nullptr;
  EXPECT_EQ(BCryptImportKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, off.data(),
                                static_cast<ULONG>(off.size()), 0),
            STATUS_INVALID_PARAMETER);
  // Here the point is valid and just the magic is wrong: an ECDSA blob must not become an ECDH
  // key.
  Bytes ecdsaMagic = EccBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, HexToBytes(kGrx), HexToBytes(kGry));
  EXPECT_EQ(BCryptImportKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, ecdsaMagic.data(),
                                static_cast<ULONG>(ecdsaMagic.size()), 0),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptImportKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, ecdsaMagic.data(), 71,
                                0),
            STATUS_INVALID_PARAMETER);
}

TEST(BCryptEccTest, GeneratedEcdsaKeySignsAndVerifies) {
  BCRYPT_KEY_HANDLE key = nullptr;
  // The algorithm handle already fixes the curve, so a length other than 256 is refused.
  EXPECT_EQ(BCryptGenerateKeyPair(BCRYPT_ECDSA_P256_ALG_HANDLE, &key, 384, 0), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(BCryptGenerateKeyPair(BCRYPT_ECDSA_P256_ALG_HANDLE, &key, 256, 0), STATUS_SUCCESS);
  ULONG size = 0;
  // Until BCryptFinalizeKeyPair has run, the new pair cannot be exported, not even for a size
  // query.
  EXPECT_EQ(BCryptExportKey(key, nullptr, BCRYPT_ECCPUBLIC_BLOB, nullptr, 0, &size, 0), STATUS_INVALID_HANDLE);
  ASSERT_EQ(BCryptFinalizeKeyPair(key, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptExportKey(key, nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0), STATUS_SUCCESS);
  // 104 = 8 bytes of header + 32 each for x, y and d.
  EXPECT_EQ(size, 104u);
  Bytes privateBlob(size);
  ASSERT_EQ(BCryptExportKey(key, nullptr, BCRYPT_ECCPRIVATE_BLOB, privateBlob.data(), size, &size, 0), STATUS_SUCCESS);
  BCRYPT_ECCKEY_BLOB header;
  std::memcpy(&header, privateBlob.data(), sizeof(header));
  EXPECT_EQ(header.dwMagic, BCRYPT_ECDSA_PRIVATE_P256_MAGIC);
  EXPECT_EQ(header.cbKey, 32u);

  UCHAR hash[32];
  // Signing takes the digest as given, so any 32 bytes will do; these are 0 to 31.
  for (int i = 0; i < 32; ++i) hash[i] = static_cast<UCHAR>(i);
  UCHAR signature[64];
  ULONG written = 0;
  ASSERT_EQ(BCryptSignHash(key, nullptr, hash, 32, nullptr, 0, &written, 0), STATUS_SUCCESS);
  // The signature is r followed by s, 32 bytes each, without any further encoding.
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(BCryptSignHash(key, nullptr, hash, 32, signature, 63, &written, 0), STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(BCryptSignHash(key, nullptr, hash, 32, signature, 64, &written, 0), STATUS_SUCCESS);

  // Verification through a public key imported from the exported public half.
  Bytes publicBlob(privateBlob.begin(), privateBlob.begin() + 72);
  // The first 72 bytes of the private blob are already laid out as a public one, and only the
  // magic differs. Overwriting the header turns them into a public blob and leaves d behind.
  BCRYPT_ECCKEY_BLOB publicHeader{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(publicBlob.data(), &publicHeader, sizeof(publicHeader));
  BCRYPT_KEY_HANDLE verifier = nullptr;
  ASSERT_EQ(BCryptImportKeyPair(BCRYPT_ECDSA_P256_ALG_HANDLE, nullptr, BCRYPT_ECCPUBLIC_BLOB, &verifier,
                                publicBlob.data(), 72, 0),
            STATUS_SUCCESS);
  EXPECT_EQ(BCryptVerifySignature(verifier, nullptr, hash, 32, signature, 64, 0), STATUS_SUCCESS);
  // Byte 40 lies in the second half, bytes 32 to 63, so r is unchanged and s is wrong.
  signature[40] ^= 1;
  EXPECT_EQ(BCryptVerifySignature(verifier, nullptr, hash, 32, signature, 64, 0), STATUS_INVALID_SIGNATURE);
  EXPECT_EQ(BCryptVerifySignature(verifier, nullptr, hash, 32, signature, 63, 0), STATUS_INVALID_SIGNATURE);
  // A key imported from a public blob has no d, so it can neither export a private blob nor sign.
  EXPECT_EQ(BCryptExportKey(verifier, nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptSignHash(verifier, nullptr, hash, 32, signature, 64, &written, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptDestroyKey(verifier), STATUS_SUCCESS);
  EXPECT_EQ(BCryptDestroyKey(key), STATUS_SUCCESS);
}

}  // namespace
