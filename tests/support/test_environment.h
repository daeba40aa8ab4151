// Test helpers shared by every test folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brindle::test {

// The build's bin/ folder (Brindle.exe, the test helpers, "Web").
std::filesystem::path BinDir();
// The repository's root.
std::filesystem::path SourceDir();

// Sets (a value) or clears (nothing) one environment variable of this process for one scope; the
// previous state comes back on destruction. The account marks of platform/advapi32
// (BRINDLE_ELEVATED, BRINDLE_LOCAL_SYSTEM) are set to "1" so.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const std::string name_;
  std::optional<std::string> previous_;
};

// One account mark of platform/advapi32 (kElevatedVariable, kLocalSystemVariable) set to "1" or
// cleared for one scope.
ScopedVariable ScopedAccountMark(const char* variable, bool set);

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
  ScopedVariable variable_;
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
