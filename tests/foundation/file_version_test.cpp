// The program's version from its version resource, and another program's from its resource
// section; "1.0.0" before any resource exists.
#include "foundation/file_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/path_identity.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/embedded_resources.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

std::vector<BYTE> VersionBlock(const std::u16string& path) {
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  if (size > 0) {
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  }
  return block;
}

void PutLittle32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Runs first (ctest runs each test in a process of its own; gtest in the order written): nothing
// is registered yet.
TEST(FileVersionTest, A_WithoutAVersionResourceTheVersionIs100) {
  EXPECT_EQ(GetFileVersionString(), "1.0.0");
  EXPECT_EQ(GetFileVersionInfoSizeW(GetModulePath().c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(FileVersionTest, B_TheRegisteredResourceGivesThreeOfItsFourNumbers) {
  ASSERT_TRUE(platform::RegisterVersionResource(2, 31, 4005, 7));
  EXPECT_EQ(GetFileVersionString(), "2.31.4005");
  const std::vector<BYTE> block = VersionBlock(GetModulePath());
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed{};
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, (2u << 16) | 31u);
  EXPECT_EQ(fixed.dwFileVersionLS, (4005u << 16) | 7u);
  EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName", &value, &length));
  // Windows' block layout: wLength covers it all, the key is "VS_VERSION_INFO".
  EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(block.size()));
  EXPECT_EQ(std::memcmp(block.data() + 6, u"VS_VERSION_INFO", 30), 0);
}

TEST(FileVersionTest, C_AnotherProgramsVersionComesFromItsResourceSection) {
  test::ScopedTempDir temp;
  ASSERT_TRUE(platform::RegisterVersionResource(2, 31, 4005, 7));
  const std::vector<BYTE> block = VersionBlock(GetModulePath());
  ASSERT_FALSE(block.empty());
  std::vector<BYTE> section;
  PutLittle32(section, 16);  // RT_VERSION
  PutLittle32(section, 1);
  PutLittle32(section, static_cast<std::uint32_t>(block.size()));
  PutLittle32(section, 0);
  section.insert(section.end(), block.begin(), block.end());
  section.resize((section.size() + 3) / 4 * 4, 0);
  std::ofstream(temp.path() / "section.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(section.data()), static_cast<std::streamsize>(section.size()));
  const fs::path versioned = temp.path() / "versioned.exe";
  ASSERT_EQ(std::system(("objcopy --add-section .brindle_rsrc='" + (temp.path() / "section.bin").string() + "' '" +
                         test::TestChildPath().string() + "' '" + versioned.string() + "'")
                            .c_str()),
            0);
  EXPECT_EQ(VersionBlock(platform::WindowsPathFromLinux(versioned.string())), block);

  const std::u16string plain = platform::WindowsPathFromLinux(test::TestChildPath().string());
  EXPECT_EQ(GetFileVersionInfoSizeW(plain.c_str(), nullptr), 0u);
  const std::u16string missing = platform::WindowsPathFromLinux((temp.path() / "missing.exe").string());
  EXPECT_EQ(GetFileVersionInfoSizeW(missing.c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::vector<BYTE> small(8);
  EXPECT_FALSE(GetFileVersionInfoW(GetModulePath().c_str(), 0, 8, small.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
}  // namespace brindle
