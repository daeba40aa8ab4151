/*
 * Checks the HMAC, random and wipe helpers of the crypto backend against known answers and edge
 * arguments. HmacCases supplies a table that one test walks, running SHA-1, SHA-256 or both for a
 * row as its expected digests allow. The other tests fix what callers may rely on: 0 on success,
 * -1 for a null buffer given to the HMAC or random functions, and repeated calls that do not
 * affect one another.
 */
#include "rtc/crypto/crypto_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/hex.h"

namespace {

using brindle::test::BytesToHex;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct HmacCase {
  const char* name;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
  const char* sha1;    // RFC 2202, or null
  const char* sha256;  // RFC 4231, or null
};

std::vector<HmacCase> HmacCases() {
  // The two keys used with this text, 80 and 131 bytes, exceed the 64-byte block of SHA-1 and
  // SHA-256, so HMAC has to hash the key down first. The shorter keys are zero-padded instead.
  const std::string largeKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
  return {
      {"case 1", std::vector<std::uint8_t>(20, 0x0b), Bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", Bytes("Jefe"), Bytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3", "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"rfc2202 case 6", std::vector<std::uint8_t>(80, 0xaa), Bytes(largeKeyText),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112", nullptr},
      {"rfc4231 case 6", std::vector<std::uint8_t>(131, 0xaa), Bytes(largeKeyText), nullptr,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
}

TEST(CryptoBackendTest, HmacMatchesPublishedVectors) {
  for (const HmacCase& c : HmacCases()) {
    SCOPED_TRACE(c.name);
    if (c.sha1 != nullptr) {
      std::uint8_t out[20];
      ASSERT_EQ(HmacSha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out), 0);
      EXPECT_EQ(BytesToHex(out, sizeof(out)), c.sha1);
    }
    if (c.sha256 != nullptr) {
      std::uint8_t out[32];
      ASSERT_EQ(HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out), 0);
      EXPECT_EQ(BytesToHex(out, sizeof(out)), c.sha256);
    }
  }
}

TEST(CryptoBackendTest, HmacRepeatsIdenticallyOnReusedHashObjects) {
  const std::vector<std::uint8_t> key(20, 0x0b);
  const std::vector<std::uint8_t> data = Bytes("Hi There");
  // State left over from one call would change the next digest, so the same input must give the
  // same answer three times.
  for (int i = 0; i < 3; ++i) {
    std::uint8_t out[20];
    ASSERT_EQ(HmacSha1(key.data(), key.size(), data.data(), data.size(), out), 0);
    EXPECT_EQ(BytesToHex(out, sizeof(out)), "b617318655057264e28bc0b6fb378c8ef146be00");
  }
}

TEST(CryptoBackendTest, HmacRefusesNullArguments) {
  std::uint8_t key[4] = {1, 2, 3, 4};
  std::uint8_t out[32];
  // A null key or data pointer is refused even with length 0: an empty input still needs a valid
  // pointer.
  EXPECT_EQ(HmacSha1(nullptr, 0, key, 4, out), -1);
  EXPECT_EQ(HmacSha1(key, 4, nullptr, 0, out), -1);
  EXPECT_EQ(HmacSha1(key, 4, key, 4, nullptr), -1);
  EXPECT_EQ(HmacSha256(nullptr, 0, key, 4, out), -1);
  EXPECT_EQ(HmacSha256(key, 4, key, 4, nullptr), -1);
}

TEST(CryptoBackendTest, RandomBytesFillsAndDiffers) {
  std::array<std::uint8_t, 64> a{};
  std::array<std::uint8_t, 64> b{};
  ASSERT_EQ(RandomBytes(a.data(), a.size()), 0);
  ASSERT_EQ(RandomBytes(b.data(), b.size()), 0);
  // Both arrays start as zeros, so a call that reported success without writing would leave them
  // equal and fail here.
  EXPECT_NE(a, b);
  EXPECT_EQ(RandomBytes(nullptr, 4), -1);
  EXPECT_EQ(RandomBytes(a.data(), 0), 0);
  unsigned char c[16];
  EXPECT_EQ(CngRandom(nullptr, c, sizeof(c)), 0);
}

TEST(CryptoBackendTest, SecureZeroWipesAndIgnoresNull) {
  std::array<std::uint8_t, 16> secret;
  secret.fill(0x5a);
  SecureZero(secret.data(), secret.size());
  EXPECT_EQ(secret, (std::array<std::uint8_t, 16>{}));
  // Null with a non-zero length must return without writing; getting past this call is the whole
  // check.
  SecureZero(nullptr, 16);
}

}  // namespace
