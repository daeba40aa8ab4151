/*
 * Computes the SHA-256 of a file with the Windows CNG functions and returns it as lowercase hex.
 * The file is read in pieces of 64 KiB, so the memory needed does not grow with its size. Each
 * failure gives an empty string, which callers must tell apart from a digest of 64 characters.
 */
#include "setup/update/file_sha256.h"

#include <array>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/bcrypt/bcrypt.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kReadBytes = 65536;
constexpr ULONG kSha256Bytes = 32;

using ScopedAlgorithm = platform::UniqueResource<void, [](void* handle) { BCryptCloseAlgorithmProvider(handle, 0); }>;
using ScopedHash = platform::UniqueResource<void, &BCryptDestroyHash>;

bool ReadUlongProperty(BCRYPT_ALG_HANDLE algorithm, const WCHAR* name, ULONG& value) {
  ULONG size = 0;
  return BCryptGetProperty(algorithm, name, reinterpret_cast<UCHAR*>(&value), sizeof(value), &size, 0) ==
             STATUS_SUCCESS &&
         size == sizeof(value);
}

}  // namespace

std::string ComputeFileSha256Hex(const std::u16string& path) {
  // Sharing only for reading keeps others from opening the file for writing while it is hashed; if
  // it is already open for writing, this open fails.
  ScopedHandle file(ValidHandleOrNull(CreateFileW(reinterpret_cast<const WCHAR*>(path.c_str()), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
  if (!file) return {};
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != STATUS_SUCCESS) return {};
  ScopedAlgorithm algorithm(opened);
  ULONG objectLength = 0, digestLength = 0;
  // The hash object's size is known only at run time, and its memory is supplied here. The digest
  // length must fit the fixed 32-byte array below.
  if (!ReadUlongProperty(algorithm.get(), BCRYPT_OBJECT_LENGTH, objectLength) ||
      !ReadUlongProperty(algorithm.get(), BCRYPT_HASH_LENGTH, digestLength) || digestLength != kSha256Bytes) {
    return {};
  }
  std::vector<UCHAR> hashObject(objectLength);
  BCRYPT_HASH_HANDLE created = nullptr;
  if (BCryptCreateHash(algorithm.get(), &created, hashObject.data(), objectLength, nullptr, 0, 0) != STATUS_SUCCESS) {
    return {};
  }
  // Declared after the algorithm and hashObject, so it is destroyed before them; the hash works
  // inside that buffer.
  ScopedHash hash(created);
  std::vector<UCHAR> buffer(kReadBytes);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), kReadBytes, &read, nullptr)) return {};
    // A successful read of 0 bytes is the end of the file. An empty file gets here at once and
    // yields the digest of no data, not an empty string.
    if (read == 0) break;
    if (BCryptHashData(hash.get(), buffer.data(), read, 0) != STATUS_SUCCESS) return {};
  }
  std::array<UCHAR, kSha256Bytes> digest{};
  if (BCryptFinishHash(hash.get(), digest.data(), kSha256Bytes, 0) != STATUS_SUCCESS) return {};
  return LowerHex(digest.data(), digest.size());
}

}  // namespace brindle
