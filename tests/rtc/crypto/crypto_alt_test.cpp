// Known-answer tests of mbedTLS's primitives as the program builds them: every one runs on the
// CNG hooks in rtc/.
#define MBEDTLS_ALLOW_PRIVATE_ACCESS
#include <gtest/gtest.h>
#include <mbedtls/aes.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>
#include <mbedtls/gcm.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rtc/crypto/crypto_backend.h"
#include "tests/rtc/command_output.h"
#include "tests/support/hex.h"
#include "tests/support/test_environment.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using brindle::test::HexToBytes;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Aes {
  Aes() { mbedtls_aes_init(&ctx); }
  ~Aes() { mbedtls_aes_free(&ctx); }
  mbedtls_aes_context ctx;
};

// RFC 3686 section 6.
struct CtrCase {
  const char* name;
  const char* key;
  const char* counter;
  Bytes plain;
  const char* cipher;
};

TEST(AesCtrTest, MatchesRfc3686) {
  Bytes counting;
  for (int i = 0; i < 32; ++i) counting.push_back(static_cast<std::uint8_t>(i));
  const CtrCase cases[] = {
      {"vector 1", "AE6852F8121067CC4BF7A5765577F39E", "00000030000000000000000000000001", Text("Single block msg"),
       "E4095D4FB7A7B3792D6175A3261311B8"},
      {"vector 2", "7E24067817FAE0D743D6CE1F32539163", "006CB6DBC0543B59DA48D90B00000001", counting,
       "5104A106168A72D9790D41EE8EDAD388EB2E1EFC46DA57C8FCE630DF9141BE28"},
      {"vector 4 (AES-192)", "16AF5B145FC9F579C175F93E3BFB0EED863D06CCFDB78515", "0000004836733C147D6D93CB00000001",
       Text("Single block msg"), "4B55384FE259C9C84E7935A003CBE928"},
      {"vector 7 (AES-256)", "776BEFF2851DB06F4C8A0542C8696F6C6A81AF1EEC96B4D37FC1D689E6C1C104",
       "00000060DB5672C97AA8F0B200000001", Text("Single block msg"), "145AD01DBF824EC7560863DC71E3E0C0"},
  };
  for (const CtrCase& c : cases) {
    SCOPED_TRACE(c.name);
    Aes aes;
    Bytes key = HexToBytes(c.key);
    ASSERT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), static_cast<unsigned>(key.size() * 8)), 0);
    Bytes counter = HexToBytes(c.counter);
    unsigned char stream[16];
    size_t offset = 0;
    Bytes out(c.plain.size());
    ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, c.plain.size(), &offset, counter.data(), stream, c.plain.data(),
                                    out.data()),
              0);
    EXPECT_EQ(out, HexToBytes(c.cipher));
  }
}

TEST(AesCtrTest, SplitCallsContinueTheKeystream) {
  Aes aes;
  Bytes key = HexToBytes("7E24067817FAE0D743D6CE1F32539163");
  ASSERT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), 128), 0);
  Bytes plain(32);
  for (int i = 0; i < 32; ++i) plain[i] = static_cast<std::uint8_t>(i);
  Bytes counter = HexToBytes("006CB6DBC0543B59DA48D90B00000001");
  unsigned char stream[16];
  size_t offset = 0;
  Bytes out(32);
  ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 5, &offset, counter.data(), stream, plain.data(), out.data()), 0);
  EXPECT_EQ(offset, 5u);
  ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 27, &offset, counter.data(), stream, plain.data() + 5, out.data() + 5), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(out, HexToBytes("5104A106168A72D9790D41EE8EDAD388EB2E1EFC46DA57C8FCE630DF9141BE28"));
  // A long run crosses several CNG calls and still matches block-by-block use, also where the
  // counter's carry leaves its low 64 bits.
  for (const char* start : {"00000000000000000000000000FFFFF0", "0000000000000000FFFFFFFFFFFFFFC0"}) {
    SCOPED_TRACE(start);
    Bytes longPlain(3000, 0x42);
    Bytes one(3000);
    Bytes pieces(3000);
    Bytes c1 = HexToBytes(start);
    Bytes c2 = c1;
    size_t o1 = 0;
    size_t o2 = 0;
    ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 3000, &o1, c1.data(), stream, longPlain.data(), one.data()), 0);
    unsigned char stream2[16];
    for (size_t at = 0; at < 3000; at += 7) {
      size_t n = at + 7 > 3000 ? 3000 - at : 7;
      ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, n, &o2, c2.data(), stream2, longPlain.data() + at, pieces.data() + at),
                0);
    }
    EXPECT_EQ(one, pieces);
    EXPECT_EQ(c1, c2);
  }
}

TEST(AesCtrTest, CounterCarriesAcrossBytes) {
  Aes aes;
  Bytes key(16, 0x01);
  ASSERT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), 128), 0);
  Bytes counter = HexToBytes("0000000000000000000000000000FFFF");
  unsigned char stream[16];
  size_t offset = 0;
  Bytes data(16);
  ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 16, &offset, counter.data(), stream, data.data(), data.data()), 0);
  EXPECT_EQ(counter, HexToBytes("00000000000000000000000000010000"));
  Bytes all = HexToBytes("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  ASSERT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 16, &offset, all.data(), stream, data.data(), data.data()), 0);
  EXPECT_EQ(all, Bytes(16, 0));
}

TEST(AesTest, KeyLengthsAndModes) {
  Aes aes;
  Bytes key(40, 0x11);
  EXPECT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), 320), -0x0020);
  EXPECT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), 100), -0x0020);
  EXPECT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, key.data(), 192), 0);
  unsigned char block[16] = {};
  EXPECT_EQ(mbedtls_aes_crypt_ecb(&aes.ctx, MBEDTLS_AES_DECRYPT, block, block), -0x0021);
  // FIPS 197 appendix C.1.
  Bytes fipsKey = HexToBytes("000102030405060708090A0B0C0D0E0F");
  Bytes fipsPlain = HexToBytes("00112233445566778899AABBCCDDEEFF");
  ASSERT_EQ(mbedtls_aes_setkey_enc(&aes.ctx, fipsKey.data(), 128), 0);
  ASSERT_EQ(mbedtls_aes_crypt_ecb(&aes.ctx, MBEDTLS_AES_ENCRYPT, fipsPlain.data(), block), 0);
  EXPECT_EQ(Bytes(block, block + 16), HexToBytes("69C4E0D86A7B0430D8CDB78070B4C55A"));
  size_t badOffset = 16;
  unsigned char counter[16] = {};
  EXPECT_EQ(mbedtls_aes_crypt_ctr(&aes.ctx, 4, &badOffset, counter, block, block, block), -0x0021);
}

struct Gcm {
  Gcm() { mbedtls_gcm_init(&ctx); }
  ~Gcm() { mbedtls_gcm_free(&ctx); }
  mbedtls_gcm_context ctx;
};

// The GCM specification's test cases 3 and 4 (McGrew and Viega).
TEST(GcmTest, MatchesPublishedCasesAndRejectsAFlippedTagBit) {
  const std::string plain =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
      "ba637b391aafd255";
  const std::string cipher =
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac97"
      "3d58e091473f5985";
  struct Case {
    const char* name;
    std::size_t length;
    const char* aad;
    const char* tag;
  };
  const Case cases[] = {{"case 3", 64, "", "4d5c2af327cd64a62cf35abd2ba6fab4"},
                        {"case 4", 60, "feedfacedeadbeeffeedfacedeadbeefabaddad2", "5bc94fbc3221a5db94fae95ae7121a47"}};
  Bytes key = HexToBytes("feffe9928665731c6d6a8f9467308308");
  Bytes iv = HexToBytes("cafebabefacedbaddecaf888");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gcm gcm;
    ASSERT_EQ(mbedtls_gcm_setkey(&gcm.ctx, MBEDTLS_CIPHER_ID_AES, key.data(), 128), 0);
    Bytes p = HexToBytes(plain);
    p.resize(c.length);
    Bytes expected = HexToBytes(cipher);
    expected.resize(c.length);
    Bytes aad = HexToBytes(c.aad);
    Bytes out(c.length);
    unsigned char tag[16];
    ASSERT_EQ(mbedtls_gcm_crypt_and_tag(&gcm.ctx, MBEDTLS_GCM_ENCRYPT, c.length, iv.data(), iv.size(), aad.data(),
                                        aad.size(), p.data(), out.data(), 16, tag),
              0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Bytes(tag, tag + 16), HexToBytes(c.tag));

    Bytes decrypted(c.length);
    ASSERT_EQ(mbedtls_gcm_auth_decrypt(&gcm.ctx, c.length, iv.data(), iv.size(), aad.data(), aad.size(), tag, 16,
                                       out.data(), decrypted.data()),
              0);
    EXPECT_EQ(decrypted, p);
    tag[5] ^= 0x10;
    EXPECT_EQ(mbedtls_gcm_auth_decrypt(&gcm.ctx, c.length, iv.data(), iv.size(), aad.data(), aad.size(), tag, 16,
                                       out.data(), decrypted.data()),
              -0x0012);
    EXPECT_EQ(decrypted, Bytes(c.length, 0));
  }
}

TEST(GcmTest, RefusesBadParameters) {
  Gcm gcm;
  Bytes key(16, 0x22);
  EXPECT_EQ(mbedtls_gcm_setkey(&gcm.ctx, MBEDTLS_CIPHER_ID_AES, key.data(), 100), -0x0014);
  ASSERT_EQ(mbedtls_gcm_setkey(&gcm.ctx, MBEDTLS_CIPHER_ID_AES, key.data(), 128), 0);
  Bytes iv(16, 0);
  unsigned char data[8] = {};
  unsigned char tag[16] = {};
  EXPECT_EQ(mbedtls_gcm_crypt_and_tag(&gcm.ctx, MBEDTLS_GCM_ENCRYPT, 8, iv.data(), 16, nullptr, 0, data, data, 16, tag),
            -0x0014);
  EXPECT_EQ(mbedtls_gcm_auth_decrypt(&gcm.ctx, 8, iv.data(), 16, nullptr, 0, tag, 16, data, data), -0x0014);
  EXPECT_EQ(mbedtls_gcm_crypt_and_tag(&gcm.ctx, MBEDTLS_GCM_ENCRYPT, 8, iv.data(), 12, nullptr, 0, data, data, 11, tag),
            -0x0014);
  EXPECT_EQ(mbedtls_gcm_crypt_and_tag(&gcm.ctx, MBEDTLS_GCM_ENCRYPT, 8, iv.data(), 12, nullptr, 0, data, data, 12, tag),
            0);
}

// FIPS 180-4 examples (the NIST example values), on one reused context and a clone.
TEST(ShaTest, MatchesFips180AcrossReuseAndClone) {
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  struct Case {
    std::string message;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  mbedtls_sha1_context sha1;
  mbedtls_sha256_context sha256;
  mbedtls_sha1_init(&sha1);
  mbedtls_sha256_init(&sha256);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message + " round " + std::to_string(round));
      const auto* m = reinterpret_cast<const unsigned char*>(c.message.data());
      unsigned char out1[20];
      unsigned char out256[32];
      ASSERT_EQ(mbedtls_sha1_starts(&sha1), 0);
      ASSERT_EQ(mbedtls_sha1_update(&sha1, m, c.message.size()), 0);
      ASSERT_EQ(mbedtls_sha1_finish(&sha1, out1), 0);
      EXPECT_EQ(Bytes(out1, out1 + 20), HexToBytes(c.sha1));
      ASSERT_EQ(mbedtls_sha256_starts(&sha256, 0), 0);
      ASSERT_EQ(mbedtls_sha256_update(&sha256, m, c.message.size()), 0);
      ASSERT_EQ(mbedtls_sha256_finish(&sha256, out256), 0);
      EXPECT_EQ(Bytes(out256, out256 + 32), HexToBytes(c.sha256));
    }
  }
  // A clone taken mid-message finishes independently of its source.
  const auto* abc = reinterpret_cast<const unsigned char*>("abc");
  mbedtls_sha256_context copy;
  mbedtls_sha256_init(&copy);
  ASSERT_EQ(mbedtls_sha256_starts(&sha256, 0), 0);
  ASSERT_EQ(mbedtls_sha256_update(&sha256, abc, 2), 0);
  mbedtls_sha256_clone(&copy, &sha256);
  ASSERT_EQ(mbedtls_sha256_update(&sha256, abc + 2, 1), 0);
  ASSERT_EQ(mbedtls_sha256_update(&copy, abc + 2, 1), 0);
  unsigned char a[32];
  unsigned char b[32];
  ASSERT_EQ(mbedtls_sha256_finish(&sha256, a), 0);
  ASSERT_EQ(mbedtls_sha256_finish(&copy, b), 0);
  EXPECT_EQ(Bytes(a, a + 32), HexToBytes(cases[0].sha256));
  EXPECT_EQ(Bytes(b, b + 32), HexToBytes(cases[0].sha256));
  // A restart in the middle of a message starts afresh.
  ASSERT_EQ(mbedtls_sha1_starts(&sha1), 0);
  ASSERT_EQ(mbedtls_sha1_update(&sha1, abc, 1), 0);
  ASSERT_EQ(mbedtls_sha1_starts(&sha1), 0);
  ASSERT_EQ(mbedtls_sha1_update(&sha1, abc, 3), 0);
  unsigned char again[20];
  ASSERT_EQ(mbedtls_sha1_finish(&sha1, again), 0);
  EXPECT_EQ(Bytes(again, again + 20), HexToBytes(cases[0].sha1));
  EXPECT_EQ(mbedtls_sha256_starts(&sha256, 1), -0x0074);  // SHA-224 is not built
  mbedtls_sha256_free(&copy);
  mbedtls_sha1_free(&sha1);
  mbedtls_sha256_free(&sha256);
}

struct Mpi {
  Mpi() { mbedtls_mpi_init(&v); }
  explicit Mpi(const std::string& hex) : Mpi() {
    Bytes b = HexToBytes(hex);
    EXPECT_EQ(mbedtls_mpi_read_binary(&v, b.data(), b.size()), 0);
  }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Bytes Get() const {
    Bytes b(32);
    EXPECT_EQ(mbedtls_mpi_write_binary(&v, b.data(), b.size()), 0);
    return b;
  }
  mbedtls_mpi v;
};

struct Point {
  Point() { mbedtls_ecp_point_init(&p); }
  Point(const std::string& x, const std::string& y) : Point() {
    Bytes raw = HexToBytes("04" + x + y);
    mbedtls_ecp_group grp;
    mbedtls_ecp_group_init(&grp);
    EXPECT_EQ(mbedtls_ecp_group_load(&grp, MBEDTLS_ECP_DP_SECP256R1), 0);
    EXPECT_EQ(mbedtls_ecp_point_read_binary(&grp, &p, raw.data(), raw.size()), 0);
    mbedtls_ecp_group_free(&grp);
  }
  ~Point() { mbedtls_ecp_point_free(&p); }
  mbedtls_ecp_point p;
};

class EcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mbedtls_ecp_group_init(&grp_);
    ASSERT_EQ(mbedtls_ecp_group_load(&grp_, MBEDTLS_ECP_DP_SECP256R1), 0);
  }
  void TearDown() override { mbedtls_ecp_group_free(&grp_); }
  mbedtls_ecp_group grp_;
};

// RFC 5903 section 8.1.
TEST_F(EcTest, EcdhMatchesRfc5903) {
  Mpi i("C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433");
  Mpi r("C6EF9C5D78AE012A011164ACB397CE2088685D8F06BF9BE0B283AB46476BEE53");
  Point gi("DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180",
           "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3");
  Point gr("D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
           "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB");
  const Bytes expected = HexToBytes("D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE");
  Mpi z1;
  Mpi z2;
  ASSERT_EQ(mbedtls_ecdh_compute_shared(&grp_, &z1.v, &gr.p, &i.v, nullptr, nullptr), 0);
  ASSERT_EQ(mbedtls_ecdh_compute_shared(&grp_, &z2.v, &gi.p, &r.v, nullptr, nullptr), 0);
  EXPECT_EQ(z1.Get(), expected);
  EXPECT_EQ(z2.Get(), expected);

  mbedtls_ecp_keypair pub;
  mbedtls_ecp_keypair prv;
  mbedtls_ecp_keypair_init(&pub);
  mbedtls_ecp_keypair_init(&prv);
  ASSERT_EQ(mbedtls_ecp_group_load(&pub.grp, MBEDTLS_ECP_DP_SECP256R1), 0);
  ASSERT_EQ(mbedtls_ecp_group_load(&prv.grp, MBEDTLS_ECP_DP_SECP256R1), 0);
  ASSERT_EQ(mbedtls_ecp_copy(&pub.Q, &gi.p), 0);
  ASSERT_EQ(mbedtls_mpi_copy(&prv.d, &i.v), 0);
  EXPECT_EQ(mbedtls_ecp_check_pub_priv(&pub, &prv, nullptr, nullptr), 0);
  ASSERT_EQ(mbedtls_ecp_copy(&pub.Q, &gr.p), 0);
  EXPECT_EQ(mbedtls_ecp_check_pub_priv(&pub, &prv, nullptr, nullptr), -0x4C80);
  mbedtls_ecp_keypair_free(&pub);
  mbedtls_ecp_keypair_free(&prv);
}

TEST_F(EcTest, GeneratedKeysAgree) {
  Mpi d1, d2, z1, z2;
  Point q1, q2;
  ASSERT_EQ(mbedtls_ecdh_gen_public(&grp_, &d1.v, &q1.p, CngRandom, nullptr), 0);
  ASSERT_EQ(mbedtls_ecdh_gen_public(&grp_, &d2.v, &q2.p, CngRandom, nullptr), 0);
  EXPECT_EQ(mbedtls_ecp_check_pubkey(&grp_, &q1.p), 0);
  ASSERT_EQ(mbedtls_ecdh_compute_shared(&grp_, &z1.v, &q2.p, &d1.v, nullptr, nullptr), 0);
  ASSERT_EQ(mbedtls_ecdh_compute_shared(&grp_, &z2.v, &q1.p, &d2.v, nullptr, nullptr), 0);
  EXPECT_EQ(z1.Get(), z2.Get());
}

// RFC 6979 appendix A.2.5, P-256 with SHA-256.
TEST_F(EcTest, EcdsaVerifiesRfc6979Signatures) {
  Point q("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6",
          "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  struct Case {
    const char* message;
    const char* r;
    const char* s;
  };
  const Case cases[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    unsigned char hash[32];
    std::string m = c.message;
    ASSERT_EQ(mbedtls_sha256(reinterpret_cast<const unsigned char*>(m.data()), m.size(), hash, 0), 0);
    Mpi r(c.r);
    Mpi s(c.s);
    EXPECT_EQ(mbedtls_ecdsa_verify(&grp_, hash, sizeof(hash), &q.p, &r.v, &s.v), 0);
    hash[0] ^= 1;
    EXPECT_EQ(mbedtls_ecdsa_verify(&grp_, hash, sizeof(hash), &q.p, &r.v, &s.v), -0x4E00);
  }
}

TEST_F(EcTest, EcdsaSignatureVerifiesWithOpensslDgst) {
  brindle::test::ScopedTempDir dir;
  const std::string message = "Brindle signs this with CNG";
  Mpi d("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
  unsigned char hash[32];
  ASSERT_EQ(mbedtls_sha256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), hash, 0), 0);
  Mpi r;
  Mpi s;
  ASSERT_EQ(mbedtls_ecdsa_sign(&grp_, &r.v, &s.v, &d.v, hash, sizeof(hash), CngRandom, nullptr), 0);
  // DER ECDSA-Sig-Value and a DER SubjectPublicKeyInfo for openssl.
  Bytes rb = r.Get();
  Bytes sb = s.Get();
  // A DER INTEGER is minimal: the fixed-width value loses its leading zero bytes (about one
  // signature in 128 has one, and openssl refuses it), then gains one when its top bit is set.
  auto integer = [](Bytes v) {
    while (v.size() > 1 && v[0] == 0 && (v[1] & 0x80) == 0) v.erase(v.begin());
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    Bytes out = {0x02, static_cast<std::uint8_t>(v.size())};
    out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  Bytes body = integer(rb);
  Bytes sPart = integer(sb);
  body.insert(body.end(), sPart.begin(), sPart.end());
  Bytes signature = {0x30, static_cast<std::uint8_t>(body.size())};
  signature.insert(signature.end(), body.begin(), body.end());
  Bytes spki = HexToBytes(
      "3059301306072A8648CE3D020106082A8648CE3D03010703420004"
      "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
      "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  std::string d0 = dir.path().string();
  std::ofstream(d0 + "/msg", std::ios::binary) << message;
  std::ofstream(d0 + "/sig.der", std::ios::binary).write(reinterpret_cast<const char*>(signature.data()), signature.size());
  std::ofstream(d0 + "/pub.der", std::ios::binary).write(reinterpret_cast<const char*>(spki.data()), spki.size());
  std::string result = CommandOutput("openssl dgst -sha256 -keyform DER -verify " + d0 + "/pub.der -signature " + d0 +
                                     "/sig.der " + d0 + "/msg");
  EXPECT_NE(result.find("Verified OK"), std::string::npos) << result;
}

TEST_F(EcTest, PointFormatsAndErrors) {
  Point point;
  Bytes compressed(33, 0x11);
  compressed[0] = 0x02;
  EXPECT_EQ(mbedtls_ecp_point_read_binary(&grp_, &point.p, compressed.data(), compressed.size()), -0x4F80);
  unsigned char zero = 0;
  ASSERT_EQ(mbedtls_ecp_point_read_binary(&grp_, &point.p, &zero, 1), 0);
  EXPECT_EQ(mbedtls_mpi_cmp_int(&point.p.Z, 0), 0);
  size_t length = 0;
  unsigned char out[80];
  EXPECT_EQ(mbedtls_ecp_point_write_binary(&grp_, &point.p, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, out, 0), -0x4F00);
  ASSERT_EQ(mbedtls_ecp_point_write_binary(&grp_, &point.p, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, out, 1), 0);
  EXPECT_EQ(length, 1u);

  Point g("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
          "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
  EXPECT_EQ(mbedtls_ecp_point_write_binary(&grp_, &g.p, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, out, 64), -0x4F00);
  EXPECT_EQ(mbedtls_ecp_point_write_binary(&grp_, &g.p, MBEDTLS_ECP_PF_COMPRESSED, &length, out, 80), -0x4F80);
  ASSERT_EQ(mbedtls_ecp_point_write_binary(&grp_, &g.p, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, out, 65), 0);
  EXPECT_EQ(length, 65u);
  EXPECT_EQ(mbedtls_ecp_check_pubkey(&grp_, &g.p), 0);

  ASSERT_EQ(mbedtls_ecp_tls_write_point(&grp_, &g.p, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, out, sizeof(out)), 0);
  EXPECT_EQ(length, 66u);
  EXPECT_EQ(out[0], 65);
  Point back;
  const unsigned char* cursor = out;
  ASSERT_EQ(mbedtls_ecp_tls_read_point(&grp_, &back.p, &cursor, length), 0);
  EXPECT_EQ(cursor, out + 66);
  EXPECT_EQ(mbedtls_ecp_point_cmp(&back.p, &g.p), 0);
  EXPECT_EQ(mbedtls_ecp_tls_write_group(&grp_, &length, out, 2), -0x4F00);
  ASSERT_EQ(mbedtls_ecp_tls_write_group(&grp_, &length, out, 3), 0);
  EXPECT_EQ(Bytes(out, out + 3), HexToBytes("030017"));

  // The generator with y + 1 is off the curve.
  Point off("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
            "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F6");
  EXPECT_EQ(mbedtls_ecp_check_pubkey(&grp_, &off.p), -0x4C80);
  Mpi d("01");
  Mpi z;
  EXPECT_EQ(mbedtls_ecdh_compute_shared(&grp_, &z.v, &off.p, &d.v, nullptr, nullptr), -0x4C80);
  unsigned char hash[32] = {1};
  EXPECT_EQ(mbedtls_ecdsa_verify(&grp_, hash, sizeof(hash), &off.p, &d.v, &d.v), -0x4C80);

  mbedtls_ecp_group other;
  mbedtls_ecp_group_init(&other);
  EXPECT_EQ(mbedtls_ecp_group_load(&other, MBEDTLS_ECP_DP_SECP384R1), -0x4E80);
  EXPECT_EQ(mbedtls_ecp_group_load(nullptr, MBEDTLS_ECP_DP_SECP256R1), -0x4F80);
  mbedtls_ecp_group_free(&other);
}

}  // namespace
