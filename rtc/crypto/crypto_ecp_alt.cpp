// mbedTLS's elliptic-curve module, ECDH and ECDSA on CNG, for secp256r1 only. CNG holds the
// curve: points travel as X and Y in ECC key blobs, scalars as the d of a private blob. The
// caller's random generator is never used; CNG draws its own.
#define MBEDTLS_ALLOW_PRIVATE_ACCESS
#include "platform/bcrypt/bcrypt.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>
#include <mbedtls/platform_util.h>

#include <cstring>

namespace {

// secp256r1 coordinates and scalars are 256-bit numbers, so X, Y, d, r and s each take 32 bytes
// here.
constexpr std::size_t kCoordinateBytes = 32;
// The 0x04 format byte, then X and Y: 65 bytes.
constexpr std::size_t kUncompressedPointBytes = 1 + 2 * kCoordinateBytes;
// The header is two ULONGs, 8 bytes, so a public blob with X and Y has 72.
constexpr std::size_t kPublicBlobBytes = sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateBytes;
// A private blob appends d to X and Y: 104 bytes, with d starting at offset 72.
constexpr std::size_t kPrivateBlobBytes = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinateBytes;
// RFC 8422 section 5.4: ECParameters of a named curve, and secp256r1's NamedCurve value.
constexpr unsigned char kCurveTypeNamed = 3;
constexpr std::uint16_t kTlsIdSecp256r1 = 0x0017;

// Owns one CNG key handle.
class CngKey {
 public:
  CngKey() = default;
  // Runs on each return path, so the functions below can leave early without releasing keys
  // themselves.
  ~CngKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  // A copy would destroy the same handle twice.
  CngKey(const CngKey&) = delete;
  CngKey& operator=(const CngKey&) = delete;
  // For the CNG calls that create a key and write its handle here. Whatever was held before is
  // overwritten without being released, so fill an object only once.
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// Wipes a stack buffer on every path out of the scope.
class WipeOnExit {
 public:
  // Keeps only the pointer, so the buffer must outlive this object. Declaring it right after the
  // buffer achieves that, and covers early returns too.
  WipeOnExit(void* p, std::size_t n) : p_(p), n_(n) {}
  ~WipeOnExit() { mbedtls_platform_zeroize(p_, n_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* p_;
  std::size_t n_;
};

// A null group and one that was initialised but never loaded both give false, so callers need no
// separate check for them.
bool IsP256(const mbedtls_ecp_group* grp) { return grp != nullptr && grp->id == MBEDTLS_ECP_DP_SECP256R1; }

// A non-negative number of at most 32 bytes, written big-endian into 32.
bool ToCoordinate(const mbedtls_mpi* value, unsigned char out[kCoordinateBytes]) {
  // The sign is tested separately because the binary form carries only the magnitude. Short
  // numbers are padded in front: 1 becomes 31 zero bytes and 01. Numbers above 32 bytes fail.
  // Whether the value suits the curve is left to CNG.
  return mbedtls_mpi_cmp_int(value, 0) >= 0 && mbedtls_mpi_write_binary(value, out, kCoordinateBytes) == 0;
}

// The magic tells CNG the curve, whether the key is for ECDH or ECDSA, and whether it is public or
// private, so it must match the algorithm handle and blob type of the import. The numbers follow
// right after this header.
void PutHeader(unsigned char* blob, ULONG magic) {
  BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(kCoordinateBytes)};
  std::memcpy(blob, &header, sizeof(header));
}

// Imports Q as a public key; CNG refuses points off the curve. -0x4C80 for anything unusable.
int ImportPublic(BCRYPT_ALG_HANDLE algorithm, ULONG magic, const mbedtls_ecp_point* Q, CngKey* key) {
  if (Q == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  unsigned char blob[kPublicBlobBytes];
  PutHeader(blob, magic);
  // Only Z = 1 lets X and Y be used directly as coordinates. This also turns away the point at
  // infinity, which has Z = 0 and no place in a blob.
  if (mbedtls_mpi_cmp_int(&Q->Z, 1) != 0 || !ToCoordinate(&Q->X, blob + sizeof(BCRYPT_ECCKEY_BLOB)) ||
      !ToCoordinate(&Q->Y, blob + sizeof(BCRYPT_ECCKEY_BLOB) + kCoordinateBytes))
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  if (!NT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, key->out(), blob, sizeof(blob), 0)))
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  return 0;
}

// Imports d as a private key; X and Y stay zero and CNG derives the public point.
int ImportPrivate(BCRYPT_ALG_HANDLE algorithm, ULONG magic, const mbedtls_mpi* d, CngKey* key) {
  if (d == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // The zero fill matters: X and Y are never written, and zeros there are what makes CNG compute
  // the point.
  unsigned char blob[kPrivateBlobBytes] = {};
  WipeOnExit wipe(blob, sizeof(blob));
  PutHeader(blob, magic);
  // d comes after the header, X and Y, at offset 8 + 64 = 72.
  if (!ToCoordinate(d, blob + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateBytes)) return MBEDTLS_ERR_ECP_INVALID_KEY;
  if (!NT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPRIVATE_BLOB, key->out(), blob, sizeof(blob), 0)))
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  return 0;
}

// Reads X and Y of an exported blob (public or private) into Q with Z = 1.
int PointFromBlob(const unsigned char* blob, mbedtls_ecp_point* Q) {
  // Both blob kinds place X and Y straight after the header, so one reader serves exported public
  // and private keys.
  const unsigned char* x = blob + sizeof(BCRYPT_ECCKEY_BLOB);
  if (mbedtls_mpi_read_binary(&Q->X, x, kCoordinateBytes) != 0 ||
      mbedtls_mpi_read_binary(&Q->Y, x + kCoordinateBytes, kCoordinateBytes) != 0 || mbedtls_mpi_lset(&Q->Z, 1) != 0)
    return MBEDTLS_ERR_ECP_ALLOC_FAILED;
  return 0;
}

// A fresh key pair from CNG: d and Q = d x G.
int GenerateKeyPair(const mbedtls_ecp_group* grp, mbedtls_mpi* d, mbedtls_ecp_point* Q) {
  if (grp == nullptr || d == nullptr || Q == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // A group for another curve gets a different code from a null argument, so the caller can tell
  // an unsupported curve from a bad call.
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE;
  CngKey key;
  // CNG creates a key pair in two steps; the key cannot be exported or used until it has been
  // finalized.
  if (!NT_SUCCESS(BCryptGenerateKeyPair(BCRYPT_ECDH_P256_ALG_HANDLE, key.out(), 256, 0)) ||
      !NT_SUCCESS(BCryptFinalizeKeyPair(key.get(), 0)))
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  unsigned char blob[kPrivateBlobBytes];
  WipeOnExit wipe(blob, sizeof(blob));
  ULONG written = 0;
  // The blob must fill the buffer exactly, since the fixed offsets used to read it hold only for
  // 32-byte numbers.
  if (!NT_SUCCESS(BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof(blob), &written, 0)) ||
      written != sizeof(blob))
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  // Q is written before d, so after a failure neither output may be used.
  if (PointFromBlob(blob, Q) != 0 ||
      mbedtls_mpi_read_binary(d, blob + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateBytes, kCoordinateBytes) != 0)
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  return 0;
}

// ECDSA takes the leftmost bits of a longer hash (SEC 1 section 4.1.3 step 5): 32 bytes here.
ULONG HashBytesUsed(std::size_t length) {
  // A 48-byte SHA-384 digest is cut to its first 32 bytes, while a 20-byte SHA-1 digest goes
  // through whole. Signing and verifying must both use this, or they would disagree on longer
  // hashes.
  return static_cast<ULONG>(length > kCoordinateBytes ? kCoordinateBytes : length);
}

// Callers walk the list until the MBEDTLS_ECP_DP_NONE entry, so that one must stay last. The
// lookups below return entry 0, so secp256r1 must stay first.
const mbedtls_ecp_curve_info kCurveList[] = {
    {MBEDTLS_ECP_DP_SECP256R1, kTlsIdSecp256r1, 256, "secp256r1"},
    {MBEDTLS_ECP_DP_NONE, 0, 0, nullptr},
};
// Same order as kCurveList and also ended by MBEDTLS_ECP_DP_NONE.
const mbedtls_ecp_group_id kGroupIdList[] = {MBEDTLS_ECP_DP_SECP256R1, MBEDTLS_ECP_DP_NONE};

}  // namespace

const mbedtls_ecp_curve_info* mbedtls_ecp_curve_list(void) { return kCurveList; }
const mbedtls_ecp_group_id* mbedtls_ecp_grp_id_list(void) { return kGroupIdList; }

// The result points into a static table: it stays valid for the whole run and must not be freed.
// Null means the curve is not supported.
const mbedtls_ecp_curve_info* mbedtls_ecp_curve_info_from_grp_id(mbedtls_ecp_group_id grp_id) {
  return grp_id == MBEDTLS_ECP_DP_SECP256R1 ? &kCurveList[0] : nullptr;
}

const mbedtls_ecp_curve_info* mbedtls_ecp_curve_info_from_tls_id(uint16_t tls_id) {
  return tls_id == kTlsIdSecp256r1 ? &kCurveList[0] : nullptr;
}

mbedtls_ecp_curve_type mbedtls_ecp_get_type(const mbedtls_ecp_group* grp) {
  return IsP256(grp) ? MBEDTLS_ECP_TYPE_SHORT_WEIERSTRASS : MBEDTLS_ECP_TYPE_NONE;
}

// Sets the numbers up without releasing anything, so it is for new or already freed points only.
void mbedtls_ecp_point_init(mbedtls_ecp_point* pt) {
  mbedtls_mpi_init(&pt->X);
  mbedtls_mpi_init(&pt->Y);
  mbedtls_mpi_init(&pt->Z);
}

void mbedtls_ecp_point_free(mbedtls_ecp_point* pt) {
  if (pt == nullptr) return;
  mbedtls_mpi_free(&pt->X);
  mbedtls_mpi_free(&pt->Y);
  mbedtls_mpi_free(&pt->Z);
}

// The curve constants are initialised so that they can be freed, but nothing here gives them
// values, because CNG knows the curve. Code that reads P, N or G from a group will find zeros.
void mbedtls_ecp_group_init(mbedtls_ecp_group* grp) {
  grp->id = MBEDTLS_ECP_DP_NONE;
  mbedtls_mpi_init(&grp->P);
  mbedtls_mpi_init(&grp->A);
  mbedtls_mpi_init(&grp->B);
  mbedtls_ecp_point_init(&grp->G);
  mbedtls_mpi_init(&grp->N);
  grp->pbits = 0;
  grp->nbits = 0;
}

void mbedtls_ecp_group_free(mbedtls_ecp_group* grp) {
  if (grp == nullptr) return;
  mbedtls_mpi_free(&grp->P);
  mbedtls_mpi_free(&grp->A);
  mbedtls_mpi_free(&grp->B);
  mbedtls_ecp_point_free(&grp->G);
  mbedtls_mpi_free(&grp->N);
  // Initialising again resets the id, so a freed group no longer passes IsP256 and can be loaded
  // or freed once more.
  mbedtls_ecp_group_init(grp);
}

void mbedtls_ecp_keypair_init(mbedtls_ecp_keypair* key) {
  mbedtls_ecp_group_init(&key->grp);
  mbedtls_mpi_init(&key->d);
  mbedtls_ecp_point_init(&key->Q);
}

// Releasing d through mbedtls_mpi_free also wipes it, so the private scalar does not linger on the
// heap.
void mbedtls_ecp_keypair_free(mbedtls_ecp_keypair* key) {
  if (key == nullptr) return;
  mbedtls_ecp_group_free(&key->grp);
  mbedtls_mpi_free(&key->d);
  mbedtls_ecp_point_free(&key->Q);
}

// Frees the old contents first, so the group must have been initialised. An unsupported id leaves
// it empty, not with its previous curve.
int mbedtls_ecp_group_load(mbedtls_ecp_group* grp, mbedtls_ecp_group_id id) {
  if (grp == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  mbedtls_ecp_group_free(grp);
  if (id != MBEDTLS_ECP_DP_SECP256R1) return MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE;
  // The id and the two bit sizes are all a loaded group carries.
  grp->id = id;
  grp->pbits = 256;
  grp->nbits = 256;
  return 0;
}

int mbedtls_ecp_group_copy(mbedtls_ecp_group* dst, const mbedtls_ecp_group* src) {
  if (dst == nullptr || src == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // The id determines everything in a group, so copying is loading again. It is passed by value,
  // so dst and src may be the same group even though loading resets it first.
  return mbedtls_ecp_group_load(dst, src->id);
}

// Stops at the first failed copy, which can leave P with a mix of old and new coordinates; after
// an error P must not be used.
int mbedtls_ecp_copy(mbedtls_ecp_point* P, const mbedtls_ecp_point* Q) {
  if (P == nullptr || Q == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  int ret = mbedtls_mpi_copy(&P->X, &Q->X);
  if (ret == 0) ret = mbedtls_mpi_copy(&P->Y, &Q->Y);
  if (ret == 0) ret = mbedtls_mpi_copy(&P->Z, &Q->Z);
  return ret;
}

int mbedtls_ecp_set_zero(mbedtls_ecp_point* pt) {
  if (pt == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // Z = 0 marks the point at infinity. X and Y carry no meaning then, but fixed values let
  // mbedtls_ecp_point_cmp find two such points equal.
  int ret = mbedtls_mpi_lset(&pt->X, 1);
  if (ret == 0) ret = mbedtls_mpi_lset(&pt->Y, 1);
  if (ret == 0) ret = mbedtls_mpi_lset(&pt->Z, 0);
  return ret;
}

int mbedtls_ecp_is_zero(mbedtls_ecp_point* pt) { return mbedtls_mpi_cmp_int(&pt->Z, 0) == 0; }

// Compares the stored numbers, not the points they stand for. That is enough for points made here,
// which have Z = 1 or are exactly 1, 1, 0. Unequal points give an error code, not an ordering.
int mbedtls_ecp_point_cmp(const mbedtls_ecp_point* P, const mbedtls_ecp_point* Q) {
  if (mbedtls_mpi_cmp_mpi(&P->X, &Q->X) == 0 && mbedtls_mpi_cmp_mpi(&P->Y, &Q->Y) == 0 &&
      mbedtls_mpi_cmp_mpi(&P->Z, &Q->Z) == 0)
    return 0;
  return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
}

int mbedtls_ecp_point_read_binary(const mbedtls_ecp_group* grp, mbedtls_ecp_point* pt, const unsigned char* buf,
                                  size_t ilen) {
  if (pt == nullptr || buf == nullptr || !IsP256(grp)) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // A single zero byte is the standard encoding of the point at infinity.
  if (ilen == 1 && buf[0] == 0) return mbedtls_ecp_set_zero(pt);
  // Uncompressed only (SEC 1 section 2.3.4): compressed points would need the curve constants.
  if (ilen != kUncompressedPointBytes || buf[0] != 0x04) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // X occupies bytes 1 to 32 and Y bytes 33 to 64. Only the format is checked here; whether the
  // point lies on the curve is settled when it is imported into CNG, as mbedtls_ecp_check_pubkey
  // does.
  int ret = mbedtls_mpi_read_binary(&pt->X, buf + 1, kCoordinateBytes);
  if (ret == 0) ret = mbedtls_mpi_read_binary(&pt->Y, buf + 1 + kCoordinateBytes, kCoordinateBytes);
  if (ret == 0) ret = mbedtls_mpi_lset(&pt->Z, 1);
  return ret;
}

int mbedtls_ecp_point_write_binary(const mbedtls_ecp_group* grp, const mbedtls_ecp_point* P, int format, size_t* olen,
                                   unsigned char* buf, size_t buflen) {
  if (P == nullptr || olen == nullptr || (buf == nullptr && buflen > 0) || !IsP256(grp) ||
      format != MBEDTLS_ECP_PF_UNCOMPRESSED)
    return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // In both branches *olen is set before the room is checked, so a caller that gets the too-small
  // error still learns the size needed.
  if (mbedtls_mpi_cmp_int(&P->Z, 0) == 0) {
    *olen = 1;
    if (buflen < 1) return MBEDTLS_ERR_ECP_BUFFER_TOO_SMALL;
    buf[0] = 0x00;
    return 0;
  }
  *olen = kUncompressedPointBytes;
  // 65 bytes are needed; with less room nothing is written to buf.
  if (buflen < kUncompressedPointBytes) return MBEDTLS_ERR_ECP_BUFFER_TOO_SMALL;
  buf[0] = 0x04;
  int ret = mbedtls_mpi_write_binary(&P->X, buf + 1, kCoordinateBytes);
  if (ret == 0) ret = mbedtls_mpi_write_binary(&P->Y, buf + 1 + kCoordinateBytes, kCoordinateBytes);
  return ret;
}

// RFC 8422 section 5.4: ECPoint is a one-byte length and the point.
int mbedtls_ecp_tls_read_point(const mbedtls_ecp_group* grp, mbedtls_ecp_point* pt, const unsigned char** buf,
                               size_t buf_len) {
  // The smallest valid input is the length byte and one byte of point. This also keeps buf_len - 1
  // below from wrapping around.
  if (buf == nullptr || *buf == nullptr || buf_len < 2) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  std::size_t length = **buf;
  // The announced length must lie within what follows the length byte. A full point announces 65,
  // so 66 bytes are consumed.
  if (length < 1 || length > buf_len - 1) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  const unsigned char* point = *buf + 1;
  *buf += 1 + length;
  // *buf already stands behind the point, so the caller's position has moved even when the point
  // itself is refused.
  return mbedtls_ecp_point_read_binary(grp, pt, point, length);
}

int mbedtls_ecp_tls_write_point(const mbedtls_ecp_group* grp, const mbedtls_ecp_point* pt, int format, size_t* olen,
                                unsigned char* buf, size_t blen) {
  if (buf == nullptr || olen == nullptr || blen < 1) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // The point goes in one byte further on, leaving room for its length, which is known only after
  // this call.
  int ret = mbedtls_ecp_point_write_binary(grp, pt, format, olen, buf + 1, blen - 1);
  if (ret != 0) return ret;
  // At most 65, so it fits the single byte. *olen then grows by one to count that byte too: 66 for
  // a full point.
  buf[0] = static_cast<unsigned char>(*olen);
  ++*olen;
  return 0;
}

int mbedtls_ecp_tls_read_group_id(mbedtls_ecp_group_id* grp, const unsigned char** buf, size_t len) {
  if (grp == nullptr || buf == nullptr || *buf == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  if (len < 3) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  const unsigned char* p = *buf;
  // Any other curve type is an error, and *buf stays where it was.
  if (p[0] != kCurveTypeNamed) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  // The bytes 03 00 17 give 0x0017, which is secp256r1.
  std::uint16_t tlsId = static_cast<std::uint16_t>((p[1] << 8) | p[2]);
  *buf += 3;
  // The three bytes count as read even for an unsupported curve, so the caller can tell a
  // well-formed but unusable curve from malformed input, where *buf does not move.
  if (tlsId != kTlsIdSecp256r1) return MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE;
  *grp = MBEDTLS_ECP_DP_SECP256R1;
  return 0;
}

int mbedtls_ecp_tls_read_group(mbedtls_ecp_group* grp, const unsigned char** buf, size_t len) {
  mbedtls_ecp_group_id id;
  int ret = mbedtls_ecp_tls_read_group_id(&id, buf, len);
  // id has a value only when the read succeeded, so the group is loaded only in that case.
  return ret != 0 ? ret : mbedtls_ecp_group_load(grp, id);
}

int mbedtls_ecp_tls_write_group(const mbedtls_ecp_group* grp, size_t* olen, unsigned char* buf, size_t blen) {
  if (olen == nullptr || !IsP256(grp)) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  *olen = 3;
  // *olen is already 3 here, telling the caller the room needed.
  if (buf == nullptr || blen < 3) return MBEDTLS_ERR_ECP_BUFFER_TOO_SMALL;
  buf[0] = kCurveTypeNamed;
  buf[1] = static_cast<unsigned char>(kTlsIdSecp256r1 >> 8);
  buf[2] = static_cast<unsigned char>(kTlsIdSecp256r1 & 0xFF);
  return 0;
}

// A trial import: CNG does the curve check and the key is dropped at once. Every refusal, a null
// point included, is reported as an invalid key.
int mbedtls_ecp_check_pubkey(const mbedtls_ecp_group* grp, const mbedtls_ecp_point* pt) {
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_INVALID_KEY;
  CngKey key;
  return ImportPublic(BCRYPT_ECDH_P256_ALG_HANDLE, BCRYPT_ECDH_PUBLIC_P256_MAGIC, pt, &key) == 0
             ? 0
             : MBEDTLS_ERR_ECP_INVALID_KEY;
}

// The same trial import for a private scalar, which passes when it fits 32 bytes and CNG accepts
// it.
int mbedtls_ecp_check_privkey(const mbedtls_ecp_group* grp, const mbedtls_mpi* d) {
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_INVALID_KEY;
  CngKey key;
  return ImportPrivate(BCRYPT_ECDH_P256_ALG_HANDLE, BCRYPT_ECDH_PRIVATE_P256_MAGIC, d, &key) == 0
             ? 0
             : MBEDTLS_ERR_ECP_INVALID_KEY;
}

// Computes the public point from the private side's d and compares it with the public side's Q.
// The private side's own Q is not consulted, so a wrong value there goes unnoticed.
int mbedtls_ecp_check_pub_priv(const mbedtls_ecp_keypair* pub, const mbedtls_ecp_keypair* prv,
                               mbedtls_f_rng_t*, void*) {
  if (pub == nullptr || prv == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  if (!IsP256(&pub->grp) || !IsP256(&prv->grp) || mbedtls_mpi_cmp_int(&pub->Q.Z, 1) != 0)
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  CngKey key;
  if (ImportPrivate(BCRYPT_ECDH_P256_ALG_HANDLE, BCRYPT_ECDH_PRIVATE_P256_MAGIC, &prv->d, &key) != 0)
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  unsigned char blob[kPublicBlobBytes];
  ULONG written = 0;
  // Exporting as a public blob makes CNG hand out the derived X and Y without d, so this buffer
  // needs no wiping.
  if (!NT_SUCCESS(BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof(blob), &written, 0)) ||
      written != sizeof(blob))
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  mbedtls_ecp_point derived;
  mbedtls_ecp_point_init(&derived);
  int ret = PointFromBlob(blob, &derived);
  // Z needs no comparison: it was checked to be 1 in the public key above, and PointFromBlob sets
  // it to 1.
  if (ret == 0 && (mbedtls_mpi_cmp_mpi(&derived.X, &pub->Q.X) != 0 || mbedtls_mpi_cmp_mpi(&derived.Y, &pub->Q.Y) != 0))
    ret = MBEDTLS_ERR_ECP_INVALID_KEY;
  mbedtls_ecp_point_free(&derived);
  return ret;
}

int mbedtls_ecp_gen_keypair(mbedtls_ecp_group* grp, mbedtls_mpi* d, mbedtls_ecp_point* Q, mbedtls_f_rng_t*, void*) {
  return GenerateKeyPair(grp, d, Q);
}

// Loading the group releases what it held, so the key must have been initialised with
// mbedtls_ecp_keypair_init.
int mbedtls_ecp_gen_key(mbedtls_ecp_group_id grp_id, mbedtls_ecp_keypair* key, mbedtls_f_rng_t*, void*) {
  if (key == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  int ret = mbedtls_ecp_group_load(&key->grp, grp_id);
  return ret != 0 ? ret : GenerateKeyPair(&key->grp, &key->d, &key->Q);
}

int mbedtls_ecdh_gen_public(mbedtls_ecp_group* grp, mbedtls_mpi* d, mbedtls_ecp_point* Q, mbedtls_f_rng_t*, void*) {
  return GenerateKeyPair(grp, d, Q);
}

int mbedtls_ecdsa_genkey(mbedtls_ecdsa_context* ctx, mbedtls_ecp_group_id gid, mbedtls_f_rng_t* f_rng, void* p_rng) {
  // An ECDSA context is a key pair under another name in mbedTLS, so it can be passed on as it is.
  return mbedtls_ecp_gen_key(gid, ctx, f_rng, p_rng);
}

// Imports both sides into CNG, lets it agree on the secret and returns the x-coordinate of the
// shared point in z. Importing the peer's Q doubles as its validation, so no separate
// mbedtls_ecp_check_pubkey call is needed here.
int mbedtls_ecdh_compute_shared(mbedtls_ecp_group* grp, mbedtls_mpi* z, const mbedtls_ecp_point* Q,
                                const mbedtls_mpi* d, mbedtls_f_rng_t*, void*) {
  if (grp == nullptr || z == nullptr || Q == nullptr || d == nullptr) return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_INVALID_KEY;
  CngKey privateKey;
  CngKey publicKey;
  if (ImportPrivate(BCRYPT_ECDH_P256_ALG_HANDLE, BCRYPT_ECDH_PRIVATE_P256_MAGIC, d, &privateKey) != 0 ||
      ImportPublic(BCRYPT_ECDH_P256_ALG_HANDLE, BCRYPT_ECDH_PUBLIC_P256_MAGIC, Q, &publicKey) != 0)
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  BCRYPT_SECRET_HANDLE secret = nullptr;
  if (!NT_SUCCESS(BCryptSecretAgreement(privateKey.get(), publicKey.get(), &secret, 0)))
    return MBEDTLS_ERR_ECP_INVALID_KEY;
  unsigned char littleEndian[kCoordinateBytes];
  unsigned char bigEndian[kCoordinateBytes];
  // Both copies of the secret are wiped on each return from here on.
  WipeOnExit wipeLittle(littleEndian, sizeof(littleEndian));
  WipeOnExit wipeBig(bigEndian, sizeof(bigEndian));
  ULONG written = 0;
  // The raw secret is requested because mbedTLS runs its own key derivation on z.
  NTSTATUS status =
      BCryptDeriveKey(secret, BCRYPT_KDF_RAW_SECRET, nullptr, littleEndian, sizeof(littleEndian), &written, 0);
  // Destroyed before the status is looked at, so success and failure both release it.
  BCryptDestroySecret(secret);
  if (!NT_SUCCESS(status) || written != kCoordinateBytes) return MBEDTLS_ERR_ECP_INVALID_KEY;
  // "TRUNCATE" hands the x-coordinate out least significant byte first.
  for (std::size_t i = 0; i < kCoordinateBytes; ++i) bigEndian[i] = littleEndian[kCoordinateBytes - 1 - i];
  return mbedtls_mpi_read_binary(z, bigEndian, kCoordinateBytes) == 0 ? 0 : MBEDTLS_ERR_ECP_INVALID_KEY;
}

// Signs a finished hash, not a message, and returns r and s as separate numbers. Encoding them for
// the wire is up to the caller.
int mbedtls_ecdsa_sign(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* s, const mbedtls_mpi* d,
                       const unsigned char* buf, size_t blen, mbedtls_f_rng_t*, void*) {
  if (grp == nullptr || r == nullptr || s == nullptr || d == nullptr || buf == nullptr || blen == 0)
    return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_INVALID_KEY;
  CngKey key;
  // ECDSA has its own algorithm handle and magic; a key imported for ECDH would not do for
  // signing.
  if (ImportPrivate(BCRYPT_ECDSA_P256_ALG_HANDLE, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, d, &key) != 0)
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  unsigned char signature[2 * kCoordinateBytes];
  ULONG written = 0;
  // CNG writes r and s as two 32-byte big-endian numbers, 64 bytes with no DER wrapping, so they
  // can be split at a fixed position. ECDSA has no padding, hence the null argument.
  if (!NT_SUCCESS(BCryptSignHash(key.get(), nullptr, const_cast<PUCHAR>(buf), HashBytesUsed(blen), signature,
                                 sizeof(signature), &written, 0)) ||
      written != sizeof(signature))
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  if (mbedtls_mpi_read_binary(r, signature, kCoordinateBytes) != 0 ||
      mbedtls_mpi_read_binary(s, signature + kCoordinateBytes, kCoordinateBytes) != 0)
    return MBEDTLS_ERR_ECP_RANDOM_FAILED;
  return 0;
}

int mbedtls_ecdsa_verify(mbedtls_ecp_group* grp, const unsigned char* buf, size_t blen, const mbedtls_ecp_point* Q,
                         const mbedtls_mpi* r, const mbedtls_mpi* s) {
  if (grp == nullptr || buf == nullptr || blen == 0 || Q == nullptr || r == nullptr || s == nullptr)
    return MBEDTLS_ERR_ECP_BAD_INPUT_DATA;
  if (!IsP256(grp)) return MBEDTLS_ERR_ECP_VERIFY_FAILED;
  unsigned char signature[2 * kCoordinateBytes];
  // Rebuilds the fixed 64-byte form CNG expects. A negative or oversized r or s cannot belong to a
  // valid signature, so it counts as a failed verification, not as a bad argument.
  if (!ToCoordinate(r, signature) || !ToCoordinate(s, signature + kCoordinateBytes))
    return MBEDTLS_ERR_ECP_VERIFY_FAILED;
  CngKey key;
  // A key that cannot be imported keeps its own error code, separate from a signature that does
  // not match.
  if (int ret = ImportPublic(BCRYPT_ECDSA_P256_ALG_HANDLE, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, Q, &key); ret != 0)
    return ret;
  // The hash is shortened by the same rule as in signing. Any failure status means the signature
  // is not accepted, whatever the cause.
  if (!NT_SUCCESS(BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(buf), HashBytesUsed(blen), signature,
                                        sizeof(signature), 0)))
    return MBEDTLS_ERR_ECP_VERIFY_FAILED;
  return 0;
}

// Link-only: point arithmetic and private-key parsing serve mbedTLS paths the program never
// takes (deriving a public key from a parsed private key); CNG does its own arithmetic.
int mbedtls_ecp_mul(mbedtls_ecp_group*, mbedtls_ecp_point*, const mbedtls_mpi*, const mbedtls_ecp_point*,
                    mbedtls_f_rng_t*, void*) {
  return MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE;
}

int mbedtls_ecp_read_key(mbedtls_ecp_group_id, mbedtls_ecp_keypair*, const unsigned char*, size_t) {
  return MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE;
}
