// Test helpers shared by every test folder.
#pragma once

#include <filesystem>
#include <string>

namespace brindle::test {

// The build's bin/ folder (Brindle.exe, the test helpers, "Web").
std::filesystem::path BinDir();
// The repository's root.
std::filesystem::path SourceDir();

// A fresh machine-model root for one test: created empty, exported as BRINDLE_MACHINE_ROOT for
// this process and its children, removed (with the variable restored) on destruction.
class ScopedMachineRoot {
 public:
  ScopedMachineRoot();
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A fresh empty temporary folder, removed on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brindle::test
