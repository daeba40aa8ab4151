// Stopping running copies before an install: only this machine model's "Brindle.exe" processes
// end; another model's (another test run, a developer's own host) and the waiting setup survive.
#include "setup/install/running_instances.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/windows.h"
#include "setup/install/install_sleep.h"
#include "setup/setup_options.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

// Copies one helper program under two names, so the processes differ in file name, machine model
// and process id but not in what they do.
class RunningInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSetupOptions();
    SetInstallSleepForTesting([](std::uint32_t) {});
    fs::copy_file(TestChildPath(), program_);
    fs::copy_file(TestChildPath(), other_);
  }
  void TearDown() override {
    SetInstallSleepForTesting({});
    ResetSetupOptions();
  }
  std::unique_ptr<RunningTestChild> Start(const fs::path& program) {
    // Thirty seconds is far longer than the test takes, so a child that ends early was stopped.
    return std::make_unique<RunningTestChild>(ChildStart{.arguments = u"sleep 30000", .program = program});
  }
  // A wait of zero just asks: a timeout means that the process has not ended.
  static bool Running(const RunningTestChild& child) { return WaitForSingleObject(child.process(), 0) == WAIT_TIMEOUT; }

  ScopedMachineRoot machine_;
  ScopedTempDir dir_;
  fs::path program_ = dir_.path() / "Brindle.exe";
  fs::path other_ = dir_.path() / "Other.exe";
};

TEST_F(RunningInstancesTest, EndsOwnModelsCopiesOnly) {
  const auto own = Start(program_);
  const auto parent = Start(program_);
  const auto unrelated = Start(other_);
  std::unique_ptr<RunningTestChild> foreign;
  {
    // The child takes over the environment at its start. The variable is restored straight after,
    // so the stop below runs in this test's own model.
    ScopedVariable otherModel("BRINDLE_MACHINE_ROOT", (machine_.path() / "other").string());
    foreign = Start(program_);
  }
  // The parent has the same name and model as the first child; its process id is the sole reason
  // it is spared.
  CurrentSetupOptions().parentPid = parent->pid();
  StopRunningInstances();
  EXPECT_EQ(WaitForSingleObject(own->process(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(*parent));
  EXPECT_TRUE(Running(*unrelated));
  EXPECT_TRUE(Running(*foreign));
}

}  // namespace
}  // namespace brindle::test
