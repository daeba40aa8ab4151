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
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  std::abort();
}

}  // namespace

std::filesystem::path BinDir() { return BRINDLE_TEST_BIN_DIR; }
std::filesystem::path SourceDir() { return BRINDLE_TEST_SOURCE_DIR; }

ScopedMachineRoot::ScopedMachineRoot() : path_(MakeUniqueTempDir("brindle-machine-")) {
  if (const char* old = std::getenv("BRINDLE_MACHINE_ROOT")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  setenv("BRINDLE_MACHINE_ROOT", path_.c_str(), 1);
}

ScopedMachineRoot::~ScopedMachineRoot() {
  if (hadPrevious_) {
    setenv("BRINDLE_MACHINE_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("BRINDLE_MACHINE_ROOT");
  }
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

ScopedTempDir::ScopedTempDir() : path_(MakeUniqueTempDir("brindle-test-")) {}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace brindle::test
