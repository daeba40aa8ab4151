/*
 * Checks how HevcProbe shares one encoder probe among its callers. The fixture replaces the global
 * probe function with a slow fake that counts its calls and gives a set answer. Callers that meet
 * during a failing probe share its result, a later caller probes again, and a success is kept.
 */
#include "session/hevc_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "session/session_seams.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;

class HevcProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSessionSeams().probeHevcEncoderSupport = [this] {
      ++probes_;
      std::this_thread::sleep_for(probeTime_);
      return works_.load();
    };
  }
  // The seam is global and its lambda holds this fixture, so it must not outlive the test.
  void TearDown() override { GetSessionSeams() = SessionSeams{}; }

  std::atomic<int> probes_{0};
  std::atomic<bool> works_{false};
  std::chrono::milliseconds probeTime_{500};
};

TEST_F(HevcProbeTest, CallersDuringAFailingProbeTakeItsResult) {
  HevcProbe probe;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> callers;
  std::atomic<int> trueAnswers{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (probe.EncodingWorks()) ++trueAnswers;
    });
  }
  for (auto& caller : callers) caller.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(probes_.load(), 1);
  EXPECT_EQ(trueAnswers.load(), 0);
  EXPECT_LT(elapsed, 1500ms);  // one probe of 500 ms, not eight in a row

  EXPECT_FALSE(probe.EncodingWorks());  // a later caller probes again
  EXPECT_EQ(probes_.load(), 2);
}

TEST_F(HevcProbeTest, ASuccessIsKept) {
  // Duration and answer are set before Start, since the probe's thread reads both.
  probeTime_ = 10ms;
  works_ = true;
  HevcProbe probe;
  probe.Start();
  probe.Start();  // the thread starts once
  probe.Join();
  EXPECT_TRUE(probe.Works());
  EXPECT_TRUE(probe.EncodingWorks());
  EXPECT_EQ(probes_.load(), 1);
}

}  // namespace
}  // namespace brindle
