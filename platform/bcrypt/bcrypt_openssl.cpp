// The CNG stand-in's cryptography on OpenSSL libcrypto.
// SHA1_Init and its kin are deprecated in OpenSSL 3 but are the only allocation-free SHA-1.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/bcrypt/bcrypt_backend.h"

#include "platform/base/unique_resource.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>
#include <memory>

namespace bcrypt_backend {
namespace {

// Turns raw byte buffers into OpenSSL objects for AES, SHA-1/SHA-256, HMAC-SHA1 and P-256, and
// reports failure as false, null or a result code. AES keys and hashes live as heap states: a
// create function sets up the contexts, each operation reuses them, and the matching free function
// ends them. The P-256 calls keep nothing between calls; they rebuild numbers, points and keys
// from 32-byte values each time. Algorithm and curve objects are shared statics. Operations change
// the contexts inside a key or hash state, so one state must not serve two operations at the same
// time.
template <typename T, auto Free>
using Owned = brindle::platform::UniqueResource<T, Free>;

using CipherCtx = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Bignum = Owned<BIGNUM, BN_clear_free>;
using BnCtx = Owned<BN_CTX, BN_CTX_free>;
using EcPoint = Owned<EC_POINT, EC_POINT_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ParamBuild = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using EcdsaSig = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// Algorithms are fetched once: an implicit fetch per operation would dominate per-packet work.
const EVP_CIPHER* AesCipher(bool gcm, std::size_t keyLength) {
  // These pointers stay for the life of the process and are never freed. A fetch that fails leaves
  // its entry null for good, so AesCreate then refuses that key size.
  static EVP_CIPHER* const ecb[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
                                     EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
                                     EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)};
  static EVP_CIPHER* const gcmCiphers[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr),
                                            EVP_CIPHER_fetch(nullptr, "AES-192-GCM", nullptr),
                                            EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr)};
  // 16, 24 and 32 bytes map to 0, 1 and 2; any other length, such as 20, becomes 3 and is refused.
  // AesCreate relies on this before it copies the key into a 32-byte array.
  std::size_t index = keyLength == 16 ? 0 : keyLength == 24 ? 1 : keyLength == 32 ? 2 : 3;
  if (index == 3) return nullptr;
  return gcm ? gcmCiphers[index] : ecb[index];
}

const EVP_MD* Digest(HashKind kind) {
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return kind == HashKind::kSha1 ? sha1 : sha256;
}

const EC_GROUP* P256Group() {
  static EC_GROUP* const group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  return group;
}

// EVP takes lengths as int, so a size_t must pass here before it is cast: 2147483647 fits,
// 2147483648 would turn negative.
bool FitsInt(std::size_t length) { return length <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// RAND_bytes also counts in int, so a large buffer is filled in pieces: 3221225472 bytes take one
// of 2147483647 and one of 1073741825. A zero length succeeds without a call. After a failure the
// buffer may be partly filled.
bool FillRandom(std::uint8_t* buffer, std::size_t length) {
  while (length > 0) {
    std::size_t piece = length > INT_MAX ? INT_MAX : length;
    if (RAND_bytes(buffer, static_cast<int>(piece)) != 1) return false;
    buffer += piece;
    length -= piece;
  }
  return true;
}

// Owned by the caller from AesCreate until AesFree. The gcm flag decides which operations accept
// the key; the ECB and GCM functions each refuse the other kind.
struct AesKey {
  bool gcm;
  std::size_t keyLength;
  std::uint8_t key[32];
  CipherCtx encrypt;  // ECB: keyed once; GCM: keyed once, re-initialised with each nonce
  CipherCtx decrypt;  // GCM only
};

namespace {
// Shared by both create functions. The key schedule is set up here, so later calls supply only
// data, or a nonce and data. Returns null for an unsupported key length or an OpenSSL failure.
AesKey* AesCreate(bool gcm, const std::uint8_t* key, std::size_t keyLength) {
  const EVP_CIPHER* cipher = AesCipher(gcm, keyLength);
  if (cipher == nullptr) return nullptr;
  auto state = std::make_unique<AesKey>();
  state->gcm = gcm;
  state->keyLength = keyLength;
  std::memcpy(state->key, key, keyLength);
  state->encrypt.reset(EVP_CIPHER_CTX_new());
  if (!state->encrypt || EVP_EncryptInit_ex(state->encrypt.get(), cipher, nullptr, key, nullptr) != 1) {
    // Release to AesFree rather than letting the unique_ptr delete the state, since only AesFree
    // wipes the copied key bytes.
    AesFree(state.release());
    return nullptr;
  }
  if (gcm) {
    state->decrypt.reset(EVP_CIPHER_CTX_new());
    if (!state->decrypt || EVP_DecryptInit_ex(state->decrypt.get(), cipher, nullptr, key, nullptr) != 1) {
      AesFree(state.release());
      return nullptr;
    }
  } else {
    // Without padding the ciphertext is as long as the input, which AesEcbEncrypt checks; it
    // passes whole blocks and makes no final call.
    EVP_CIPHER_CTX_set_padding(state->encrypt.get(), 0);
  }
  return state.release();
}

// Begins one GCM message on an already keyed context: nonce length, nonce, then additional data.
// The payload must come after this, as GCM authenticates the additional data first.
bool GcmStart(EVP_CIPHER_CTX* ctx, bool encrypt, const GcmRequest& request) {
  // The length has to be set before the nonce is passed, because the init call reads that many
  // bytes from it.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(request.nonceLength), nullptr) != 1)
    return false;
  // Null cipher and key keep those set in AesCreate; only the nonce changes.
  int ok = encrypt ? EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, request.nonce)
                   : EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, request.nonce);
  if (ok != 1) return false;
  if (request.authDataLength > 0) {
    int outLength = 0;
    // A null output pointer marks the bytes as additional data, authenticated but not encrypted.
    ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &outLength, request.authData, static_cast<int>(request.authDataLength))
                 : EVP_DecryptUpdate(ctx, nullptr, &outLength, request.authData, static_cast<int>(request.authDataLength));
    if (ok != 1) return false;
  }
  return true;
}
}  // namespace

AesKey* AesEcbCreate(const std::uint8_t* key, std::size_t keyLength) { return AesCreate(false, key, keyLength); }
AesKey* AesGcmCreate(const std::uint8_t* key, std::size_t keyLength) { return AesCreate(true, key, keyLength); }

// Accepts null. The key bytes are wiped before the delete, whose member destructors free both
// contexts.
void AesFree(AesKey* key) {
  if (key == nullptr) return;
  OPENSSL_cleanse(key->key, sizeof(key->key));
  delete key;
}

bool AesEcbEncrypt(AesKey* key, const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
  // ECB works on 16-byte blocks, so 32 bytes pass and 20 are refused rather than padded.
  if (key->gcm || length % 16 != 0 || !FitsInt(length)) return false;
  int outLength = 0;
  if (EVP_EncryptUpdate(key->encrypt.get(), output, &outLength, input, static_cast<int>(length)) != 1) return false;
  return static_cast<std::size_t>(outLength) == length;
}

bool AesGcmEncrypt(AesKey* key, const GcmRequest& request, const std::uint8_t* input, std::uint8_t* output,
                   std::size_t length) {
  if (!key->gcm || !FitsInt(length) || !FitsInt(request.authDataLength)) return false;
  EVP_CIPHER_CTX* ctx = key->encrypt.get();
  if (!GcmStart(ctx, true, request)) return false;
  int outLength = 0;
  // An empty payload skips the update, leaving a tag that covers just the additional data.
  if (length > 0 && (EVP_EncryptUpdate(ctx, output, &outLength, input, static_cast<int>(length)) != 1 ||
                     static_cast<std::size_t>(outLength) != length))
    return false;
  int finalLength = 0;
  // GCM has no partial block to flush, so this writes no bytes; it completes the tag, which can be
  // read only afterwards.
  if (EVP_EncryptFinal_ex(ctx, output + length, &finalLength) != 1 || finalLength != 0) return false;
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(request.tagLength), request.tag) == 1;
}

// Plaintext is written to output before the tag is compared, so the caller may use it only when
// the result is kOk.
GcmDecryptResult AesGcmDecrypt(AesKey* key, const GcmRequest& request, const std::uint8_t* input,
                               std::uint8_t* output, std::size_t length) {
  if (!key->gcm || !FitsInt(length) || !FitsInt(request.authDataLength)) return GcmDecryptResult::kFailed;
  EVP_CIPHER_CTX* ctx = key->decrypt.get();
  if (!GcmStart(ctx, false, request)) return GcmDecryptResult::kFailed;
  int outLength = 0;
  if (length > 0 && (EVP_DecryptUpdate(ctx, output, &outLength, input, static_cast<int>(length)) != 1 ||
                     static_cast<std::size_t>(outLength) != length))
    return GcmDecryptResult::kFailed;
  // The expected tag must be in the context before the final call, which does the comparison. A
  // failure to set it counts as kFailed, not as a mismatch.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(request.tagLength), request.tag) != 1)
    return GcmDecryptResult::kFailed;
  int finalLength = 0;
  if (EVP_DecryptFinal_ex(ctx, output + length, &finalLength) != 1) return GcmDecryptResult::kTagMismatch;
  return GcmDecryptResult::kOk;
}

// HMAC-SHA1 (RFC 2104) on SHA-1 states that are plain structures: the states after the key's
// inner and outer blocks are kept, so that a message costs two copies and no allocation (the
// EVP interfaces allocate a digest state on every copy, which dominates packet-sized messages).
struct HmacSha1 {
  // inner and outer hold SHA-1 after the padded key block and stay unchanged once created. work is
  // the running message state, meaningful between messages only after it is copied from one of
  // them.
  SHA_CTX inner;
  SHA_CTX outer;
  SHA_CTX work;
  bool started;
};

// Exactly one of ctx and hmac is set in a finished state, and the update, finish and duplicate
// functions branch on hmac.
struct HashState {
  HashKind kind;
  MdCtx ctx;                      // a plain digest
  std::unique_ptr<HmacSha1> hmac;  // or an HMAC keyed at creation
  // The HMAC states are derived from the key, so they are wiped before the memory is released;
  // MdCtx frees the plain digest by itself.
  ~HashState() {
    if (hmac) OPENSSL_cleanse(hmac.get(), sizeof(*hmac));
  }
};

std::size_t HashLength(HashKind kind) { return kind == HashKind::kSha1 ? 20 : 32; }

HashState* HashCreate(HashKind kind) {
  auto state = std::make_unique<HashState>();
  state->kind = kind;
  state->ctx.reset(EVP_MD_CTX_new());
  if (!state->ctx || EVP_DigestInit_ex(state->ctx.get(), Digest(kind), nullptr) != 1) return nullptr;
  return state.release();
}

HashState* HmacSha1Create(const std::uint8_t* key, std::size_t keyLength) {
  constexpr std::size_t kBlockBytes = 64;
  // Zero-filled because HMAC pads the key to a full block: a 20-byte key, or the 20-byte digest of
  // a 100-byte key, leaves 44 zero bytes behind it.
  std::uint8_t block[kBlockBytes] = {};
  if (keyLength > kBlockBytes) {
    SHA1(key, keyLength, block);  // longer keys are hashed first
  } else if (keyLength > 0) {
    std::memcpy(block, key, keyLength);
  }
  auto state = std::make_unique<HashState>();
  state->kind = HashKind::kSha1;
  // make_unique zero-initialises the structure, so started begins as false and the first update or
  // finish loads work from inner.
  state->hmac = std::make_unique<HmacSha1>();
  HmacSha1& h = *state->hmac;
  std::uint8_t pad[kBlockBytes];
  for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x36;
  bool ok = SHA1_Init(&h.inner) == 1 && SHA1_Update(&h.inner, pad, kBlockBytes) == 1;
  for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x5c;
  ok = ok && SHA1_Init(&h.outer) == 1 && SHA1_Update(&h.outer, pad, kBlockBytes) == 1;
  // Both buffers reveal the key, so they are wiped whether or not the setup succeeded.
  OPENSSL_cleanse(block, sizeof(block));
  OPENSSL_cleanse(pad, sizeof(pad));
  return ok ? state.release() : nullptr;
}

// Copies progress too, so a duplicate taken in the middle of a message continues from the same
// bytes, independently of its source.
HashState* HashDuplicate(const HashState* source) {
  auto state = std::make_unique<HashState>();
  state->kind = source->kind;
  if (source->hmac) {
    state->hmac = std::make_unique<HmacSha1>(*source->hmac);
    return state.release();
  }
  state->ctx.reset(EVP_MD_CTX_new());
  if (!state->ctx || EVP_MD_CTX_copy_ex(state->ctx.get(), source->ctx.get()) != 1) return nullptr;
  return state.release();
}

void HashFree(HashState* state) { delete state; }

bool HashUpdate(HashState* state, const std::uint8_t* data, std::size_t length) {
  if (HmacSha1* h = state->hmac.get()) {
    // The first piece of a message copies the keyed inner state; later pieces add to work.
    if (!h->started) h->work = h->inner;
    h->started = true;
    return SHA1_Update(&h->work, data, length) == 1;
  }
  return EVP_DigestUpdate(state->ctx.get(), data, length) == 1;
}

bool HashFinish(HashState* state, std::uint8_t* output) {
  if (HmacSha1* h = state->hmac.get()) {
    // With no update since the last finish, the message is empty and still has to start from the
    // keyed inner state.
    if (!h->started) h->work = h->inner;
    h->started = false;  // the next message starts from the key's states again
    std::uint8_t innerDigest[SHA_DIGEST_LENGTH];
    bool ok = SHA1_Final(innerDigest, &h->work) == 1;
    // work is reused for the outer pass, which hashes the 20-byte inner digest after the outer key
    // block.
    h->work = h->outer;
    ok = ok && SHA1_Update(&h->work, innerDigest, sizeof(innerDigest)) == 1 && SHA1_Final(output, &h->work) == 1;
    OPENSSL_cleanse(innerDigest, sizeof(innerDigest));
    return ok;
  }
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state->ctx.get(), output, &length) != 1 || length != HashLength(state->kind)) return false;
  // A finalised EVP context takes no more data until it is initialised again. If that fails the
  // call returns false, although output already holds the digest.
  return EVP_DigestInit_ex(state->ctx.get(), Digest(state->kind), nullptr) == 1;
}

namespace {

Bignum ToBignum(const std::uint8_t* bytes) { return Bignum(BN_bin2bn(bytes, kP256Bytes, nullptr)); }

// Returns an empty EcPoint on failure, so callers must test it. This is where P256IsOnCurve and
// P256SharedX have a point checked.
EcPoint ToEcPoint(const P256Point& point, BN_CTX* bn) {
  Bignum x = ToBignum(point.x);
  Bignum y = ToBignum(point.y);
  EcPoint result(EC_POINT_new(P256Group()));
  if (!x || !y || !result) return nullptr;
  // Fails for a point off the curve.
  if (EC_POINT_set_affine_coordinates(P256Group(), result.get(), x.get(), y.get(), bn) != 1) return nullptr;
  if (EC_POINT_is_on_curve(P256Group(), result.get(), bn) != 1) return nullptr;
  return result;
}

bool FromEcPoint(const EC_POINT* point, P256Point* out, BN_CTX* bn) {
  Bignum x(BN_new());
  Bignum y(BN_new());
  if (!x || !y || EC_POINT_get_affine_coordinates(P256Group(), point, x.get(), y.get(), bn) != 1) return false;
  // Padding keeps the width fixed: a coordinate with a leading zero byte would otherwise come out
  // as 31 bytes and shift the value.
  return BN_bn2binpad(x.get(), out->x, kP256Bytes) == static_cast<int>(kP256Bytes) &&
         BN_bn2binpad(y.get(), out->y, kP256Bytes) == static_cast<int>(kP256Bytes);
}

// Accepts 1 to n-1, where n is the group order. Zero or n would multiply a point to infinity,
// which has no coordinates.
bool ScalarInRange(const BIGNUM* d) {
  return !BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, EC_GROUP_get0_order(P256Group())) < 0;
}

// An EVP key for ECDSA from the public point and, when given, the private scalar.
Pkey MakeEcdsaKey(const std::uint8_t* d, const P256Point& publicPoint) {
  // Uncompressed point encoding, 65 bytes: the 0x04 marker, X at offsets 1 to 32, Y at 33 to 64.
  std::uint8_t encoded[1 + 2 * kP256Bytes];
  encoded[0] = 0x04;
  std::memcpy(encoded + 1, publicPoint.x, kP256Bytes);
  std::memcpy(encoded + 1 + kP256Bytes, publicPoint.y, kP256Bytes);
  ParamBuild build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  // Declared outside the block below because the builder keeps only a reference to the number
  // until OSSL_PARAM_BLD_to_param runs.
  Bignum priv;
  if (OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof(encoded)) != 1)
    return nullptr;
  if (d != nullptr) {
    priv = ToBignum(d);
    if (!priv || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1) return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  return Pkey(key);
}

}  // namespace

bool P256PublicFromPrivate(const std::uint8_t d[kP256Bytes], P256Point* publicPoint) {
  BnCtx bn(BN_CTX_new());
  Bignum scalar = ToBignum(d);
  EcPoint point(EC_POINT_new(P256Group()));
  if (!bn || !scalar || !point || !ScalarInRange(scalar.get())) return false;
  // The scalar in this position multiplies the generator; P256SharedX instead passes null here and
  // gives the peer point with its scalar.
  if (EC_POINT_mul(P256Group(), point.get(), scalar.get(), nullptr, nullptr, bn.get()) != 1) return false;
  return FromEcPoint(point.get(), publicPoint, bn.get());
}

bool P256Generate(std::uint8_t d[kP256Bytes], P256Point* publicPoint) {
  Bignum scalar(BN_new());
  if (!scalar) return false;
  // The range call yields 0 to n-1, so a zero is drawn again.
  do {
    if (BN_priv_rand_range(scalar.get(), EC_GROUP_get0_order(P256Group())) != 1) return false;
  } while (BN_is_zero(scalar.get()));
  if (BN_bn2binpad(scalar.get(), d, kP256Bytes) != static_cast<int>(kP256Bytes)) return false;
  return P256PublicFromPrivate(d, publicPoint);
}

bool P256IsOnCurve(const P256Point& point) {
  BnCtx bn(BN_CTX_new());
  return bn && ToEcPoint(point, bn.get()) != nullptr;
}

bool P256SharedX(const std::uint8_t d[kP256Bytes], const P256Point& peer, std::uint8_t x[kP256Bytes]) {
  BnCtx bn(BN_CTX_new());
  if (!bn) return false;
  EcPoint q = ToEcPoint(peer, bn.get());
  Bignum scalar = ToBignum(d);
  EcPoint shared(EC_POINT_new(P256Group()));
  if (!q || !scalar || !shared || !ScalarInRange(scalar.get())) return false;
  if (EC_POINT_mul(P256Group(), shared.get(), nullptr, q.get(), scalar.get(), bn.get()) != 1) return false;
  if (EC_POINT_is_at_infinity(P256Group(), shared.get())) return false;
  P256Point result;
  bool ok = FromEcPoint(shared.get(), &result, bn.get());
  // x is written only on success; the local copy of the shared point is wiped either way.
  if (ok) std::memcpy(x, result.x, kP256Bytes);
  OPENSSL_cleanse(&result, sizeof(result));
  return ok;
}

bool P256Sign(const std::uint8_t d[kP256Bytes], const P256Point& publicPoint, const std::uint8_t* hash,
              std::size_t hashLength, std::uint8_t signature[2 * kP256Bytes]) {
  Pkey key = MakeEcdsaKey(d, publicPoint);
  if (!key) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // The DER form needs at most 72 bytes: two integers of up to 35 (2 header bytes, a possible zero
  // byte, 32 of value) and a 2-byte sequence header.
  std::uint8_t der[80];
  std::size_t derLength = sizeof(der);
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_sign(ctx.get(), der, &derLength, hash, hashLength) != 1)
    return false;
  const std::uint8_t* cursor = der;
  EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
  if (!sig) return false;
  const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
  const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
  // DER drops leading zeros, so r and s are padded back to 32 bytes each for the fixed 64-byte
  // signature.
  return BN_bn2binpad(r, signature, kP256Bytes) == static_cast<int>(kP256Bytes) &&
         BN_bn2binpad(s, signature + kP256Bytes, kP256Bytes) == static_cast<int>(kP256Bytes);
}

// The reverse of P256Sign: r and s are packed into DER, the form EVP expects. A wrong signature
// and an OpenSSL error both give false.
bool P256Verify(const P256Point& publicPoint, const std::uint8_t* hash, std::size_t hashLength,
                const std::uint8_t signature[2 * kP256Bytes]) {
  Pkey key = MakeEcdsaKey(nullptr, publicPoint);
  if (!key) return false;
  EcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature, kP256Bytes, nullptr);
  BIGNUM* s = BN_bin2bn(signature + kP256Bytes, kP256Bytes, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. Until then they must be freed
  // here, and BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which is then released with
  // OPENSSL_free.
  std::uint8_t* der = nullptr;
  int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // Verification can return 0 or a negative value, so only exactly 1 counts as valid.
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), hash, hashLength) == 1;
  OPENSSL_free(der);
  return ok;
}

}  // namespace bcrypt_backend
