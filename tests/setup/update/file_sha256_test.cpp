// File digests through CNG's opened SHA-256 provider, judged by sha256sum, at the sizes around the
// 64 KiB read; a missing file or a folder gives the empty text.
#include "setup/update/file_sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/base/path_mapping.h"
#include "platform/bcrypt/bcrypt.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

TEST(ComputeFileSha256HexTest, MatchesSha256sumAcrossReadBoundaries) {
  test::ScopedTempDir temp;
  // The sizes sit around the 65536 byte read: nothing, one byte, one short of a full read, exactly
  // one, one over, and three reads plus 17 bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                           std::size_t{65537}, std::size_t{3 * 65536 + 17}}) {
    SCOPED_TRACE(size);
    const auto path = temp.path() / ("file-" + std::to_string(size));
    std::string bytes(size, '\0');
    // The pattern repeats every 251 bytes, which does not divide 65536, so a block read twice or
    // out of order changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    std::ofstream(path, std::ios::binary) << bytes;
    // The first 64 characters are the hex digest; the file name after it is cut off.
    const std::string oracle = CommandOutput("sha256sum " + path.string() + " | head -c 64");
    EXPECT_EQ(ComputeFileSha256Hex(platform::WindowsPathFromLinux(path.string())), oracle);
  }
  EXPECT_EQ(ComputeFileSha256Hex(platform::WindowsPathFromLinux((temp.path() / "absent").string())), "");
  EXPECT_EQ(ComputeFileSha256Hex(platform::WindowsPathFromLinux(temp.path().string())), "");
}

TEST(BcryptProviderTest, PropertiesAnswerSizeQueriesAndUnknownNamesFail) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  ULONG value = 0, size = 0;
  // A null buffer asks for the size alone.
  EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, nullptr, 0, &size, 0), STATUS_SUCCESS);
  EXPECT_EQ(size, sizeof(ULONG));
  // Two bytes cannot hold a four-byte ULONG.
  EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<UCHAR*>(&value), 2, &size, 0),
            STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<UCHAR*>(&value), sizeof(value), &size,
                              0),
            STATUS_SUCCESS);
  // One byte less than the length just reported, so creating the hash has to refuse the buffer.
  std::string object(value - 1, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  EXPECT_EQ(BCryptCreateHash(algorithm, &hash, reinterpret_cast<UCHAR*>(object.data()), value - 1, nullptr, 0, 0),
            STATUS_BUFFER_TOO_SMALL);
  // Names outside the answered ones fail, whether of a property or, further down, of an algorithm.
  EXPECT_EQ(BCryptGetProperty(algorithm, u"BlockLength", reinterpret_cast<UCHAR*>(&value), sizeof(value), &size, 0),
            STATUS_NOT_SUPPORTED);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
  BCRYPT_ALG_HANDLE other = nullptr;
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, u"MD5", nullptr, 0), STATUS_NOT_FOUND);
  // A failed open leaves the handle null.
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace brindle
