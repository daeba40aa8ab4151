/*
 * Scoped fixtures that change this process's environment or the disk and undo it in their
 * destructors. The folder fixtures share one maker of randomly named folders, and the machine root
 * couples such a folder with a variable holding its path.
 */
#include "tests/support/test_environment.h"

#include <cstdlib>
#include <random>
#include <system_error>

namespace brindle::test {
namespace {

std::filesystem::path MakeUniqueTempDir(const char* prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / (std::string(prefix) + std::to_string(random()));
    std::error_code error;
    // A name that already exists makes create_directory return false, so another run's folder is
    // never taken over and the next number is tried.
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  std::abort();
}

}  // namespace

std::filesystem::path BinDir() { return BRINDLE_TEST_BIN_DIR; }
std::filesystem::path SourceDir() { return BRINDLE_TEST_SOURCE_DIR; }

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  value ? setenv(name_.c_str(), value->c_str(), 1) : unsetenv(name_.c_str());
}

ScopedVariable::~ScopedVariable() {
  previous_ ? setenv(name_.c_str(), previous_->c_str(), 1) : unsetenv(name_.c_str());
}

ScopedVariable ScopedAccountMark(const char* variable, bool set) {
  return {variable, set ? std::optional<std::string>("1") : std::nullopt};
}

ScopedMachineRoot::ScopedMachineRoot()
    : path_(MakeUniqueTempDir("brindle-machine-")), variable_("BRINDLE_MACHINE_ROOT", path_.string()) {}

// The folder goes first; variable_ restores the old value after this body, as members do.
ScopedMachineRoot::~ScopedMachineRoot() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

ScopedTempDir::ScopedTempDir() : path_(MakeUniqueTempDir("brindle-test-")) {}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace brindle::test
