// A fixture whose tests share one Xvfb of the program's own, named by DISPLAY during each test.
// One X server for the program: the X back end keeps its shared connection to a display name for
// the life of the process.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {

template <int kWidth, int kHeight>
class SharedXvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XvfbServer({.width = kWidth, .height = kHeight}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->started()); }

  inline static XvfbServer* server_ = nullptr;
  ScopedVariable display_{"DISPLAY", server_->displayName()};
};

}  // namespace brindle::test
