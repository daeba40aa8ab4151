/*
 * Makes one program serve as both the tests and the elevated copy they start: main looks at the
 * first argument before Google Test does, and "--setup" leads to the played copy, whose return
 * value becomes the process's exit code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "setup/run_setup.h"
#include "tests/setup/support/elevated_copy.h"

namespace brindle::test {
namespace {

int PlayElevatedCopy() {
  if (const char* log = std::getenv(kElevatedCopyLog)) {
    std::ofstream(log, std::ios::app) << platform::Utf16ToUtf8(GetCommandLineW()) << "\n";
  }
  const char* script = std::getenv(kElevatedCopyScript);
  if (script == nullptr || *script == '\0') return RunSetup(nullptr, SW_HIDE);
  const std::string command(script);
  if (command.starts_with("exit ")) return std::atoi(command.c_str() + 5);
  if (command.starts_with("sleep ")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(command.c_str() + 6)));
    return 0;
  }
  // A script of neither form ends in failure rather than passing as a success.
  return 100;
}

}  // namespace
}  // namespace brindle::test

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--setup") == 0) return brindle::test::PlayElevatedCopy();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
