#include "host/host_stop.h"

#include <gtest/gtest.h>

#include <vector>

namespace brindle {
namespace {

TEST(StopHostThreadsTest, OrderAndResult) {
  struct Case {
    const char* name;
    bool stopRequested;
    std::vector<std::string> order;
    bool result;
    std::string error;
  } cases[] = {
      {"orderly stop", true, {"direct", "maintenance"}, true, ""},
      // The maintenance retry could otherwise bring a Direct listener back after it was stopped.
      {"run ended on its own", false, {"maintenance", "direct"}, false, "The host server stopped unexpectedly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> order;
    const HostStopSteps steps{[&] { order.push_back("direct"); }, [&] { order.push_back("maintenance"); }};
    std::string error;
    EXPECT_EQ(StopHostThreads(steps, c.stopRequested, &error), c.result);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace brindle
