/*
 * Builds small executables at run time and opens them through the resource API as data, checking
 * which records are found, which files are refused and what error code a refusal leaves.
 * ProgramWithResources packs the records into a section and has objcopy add it to a copy of the
 * test child. The tests turn the resulting Linux path into a Windows path for LoadLibraryExW, and
 * the returned handle serves the Find, Sizeof, Load and Lock calls until FreeLibrary. GetLastError
 * is read directly after the failing call, because a later call may replace the code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::WindowsPathFromLinux;

// Writes the lowest byte first whatever the host's byte order: 201 (0xC9) becomes C9 00 00 00.
void PutLittle32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// A copy of the test child with a resource section of the given records, added by objcopy.
fs::path ProgramWithResources(const fs::path& folder, const std::vector<std::pair<std::pair<WORD, WORD>, std::string>>& records) {
  // A record is four 32-bit words (type, id, data size, zero) followed by its data and padding.
  std::vector<BYTE> section;
  for (const auto& [key, data] : records) {
    PutLittle32(section, key.first);
    PutLittle32(section, key.second);
    // The size leaves out the padding, which is how SizeofResource can report 13 for data that
    // takes up 16 bytes.
    PutLittle32(section, static_cast<std::uint32_t>(data.size()));
    PutLittle32(section, 0);
    section.insert(section.end(), data.begin(), data.end());
    // Pads to a multiple of four so the next header starts aligned: "payload bytes" ends at 16 +
    // 13 = 29 and the section grows to 32.
    section.resize((section.size() + 3) / 4 * 4, 0);
  }
  const fs::path sectionFile = folder / "section.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // objcopy reads them.
  std::ofstream(sectionFile, std::ios::binary).write(reinterpret_cast<const char*>(section.data()),
                                                     static_cast<std::streamsize>(section.size()));
  const fs::path program = folder / "program.exe";
  const std::string command = "objcopy --add-section .brindle_rsrc='" + sectionFile.string() + "' '" +
                              brindle::test::TestChildPath().string() + "' '" + program.string() + "'";
  // ASSERT_EQ would not compile in a function that returns a value, so a failed objcopy is
  // recorded and the path is returned anyway.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return program;
}

TEST(DataFileModuleTest, ResourcesOfAnotherProgram) {
  brindle::test::ScopedTempDir temp;
  const fs::path program = ProgramWithResources(temp.path(), {{{10, 201}, "payload bytes"}, {{10, 7}, "odd"}, {{3, 1}, ""}});
  HMODULE module = LoadLibraryExW(WindowsPathFromLinux(program.string()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module, GetModuleHandleW(nullptr));

  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(201), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(module, found), 13u);
  const void* bytes = LockResource(LoadResource(module, found));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "payload bytes", 13), 0);
  HRSRC odd = FindResourceW(module, MAKEINTRESOURCEW(7), RT_RCDATA);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(module, odd)), "odd", 3), 0);
  // A record without data is still found; its size of zero must not be mistaken for a missing
  // resource.
  HRSRC empty = FindResourceW(module, MAKEINTRESOURCEW(1), RT_ICON);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(module, empty), 0u);

  // Type 10 (RT_RCDATA) has records but none with id 202, so the name is at fault. RT_GROUP_ICON
  // has no record at all, so there the type is.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(202), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(201), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // The program's own resources are not the other file's.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(201), RT_RCDATA), nullptr);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A freed handle gives the same code as a module that has no resources.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(201), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

TEST(DataFileModuleTest, WhatLoadsAndWhatDoesNot) {
  brindle::test::ScopedTempDir temp;
  auto load = [](const fs::path& path, DWORD flags = LOAD_LIBRARY_AS_DATAFILE) {
    return LoadLibraryExW(WindowsPathFromLinux(path.string()).c_str(), nullptr, flags);
  };
  EXPECT_EQ(load(temp.path() / "missing.exe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The file starts with the right two letters, so the loader has to look past the signature to
  // refuse it.
  std::ofstream(temp.path() / "text.exe") << "MZ but not really a program";
  EXPECT_EQ(load(temp.path() / "text.exe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  std::ofstream(temp.path() / "empty.exe");
  EXPECT_EQ(load(temp.path() / "empty.exe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(load(temp.path()), nullptr);  // A folder.
  // This same file loads as data further down, so the refusal comes from the flags value of 0.
  EXPECT_EQ(load(brindle::test::TestChildPath(), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A program without resources loads and has none.
  HMODULE plain = load(brindle::test::TestChildPath());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(FindResourceW(plain, MAKEINTRESOURCEW(201), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(plain));

  // A record that claims more bytes than the section holds makes the file malformed.
  fs::create_directories(temp.path() / "bad");
  const fs::path bad = ProgramWithResources(temp.path() / "bad", {{{10, 201}, "abcd"}});
  std::vector<BYTE> corrupted;
  {
    // The inner block closes the reader before the file is truncated and rewritten.
    std::ifstream file(bad, std::ios::binary);
    corrupted.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::string needle = "abcd";
  // The size word sits 8 bytes into the 16-byte header, hence 8 bytes before the data. Setting its
  // lowest byte to 0xFF turns the size 4 into 255, while the section holds 4 bytes of data.
  auto at = std::search(corrupted.begin(), corrupted.end(), needle.begin(), needle.end());
  ASSERT_NE(at, corrupted.end());
  *(at - 8) = 0xFF;  // The size field before the data.
  std::ofstream(bad, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(corrupted.data()), static_cast<std::streamsize>(corrupted.size()));
  EXPECT_EQ(load(bad), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

}  // namespace
