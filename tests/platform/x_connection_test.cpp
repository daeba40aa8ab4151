#include "platform/x11/x_connection.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace {

using brindle::test::XvfbServer;

TEST(XConnectionTest, SharedConnectionIsOnePerDisplayAndUsableFromThreads) {
  XvfbServer server({.width = 800, .height = 600});
  ASSERT_TRUE(server.started());
  Display* shared = x11::SharedDisplay(server.displayName());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(x11::SharedDisplay(server.displayName()), shared);

  std::thread other([&] {
    Display* again = x11::SharedDisplay(server.displayName());
    EXPECT_EQ(again, shared);
    x11::SharedDisplayLock lock(again);
    EXPECT_EQ(DisplayWidth(again, DefaultScreen(again)), 800);
  });
  other.join();
}

TEST(XConnectionTest, ThreadConnectionsAreTheThreadsOwn) {
  XvfbServer server({.width = 640, .height = 480});
  ASSERT_TRUE(server.started());
  // Both threads end before the server does, so their connections close while it still answers.
  Display* first = nullptr;
  Display* second = nullptr;
  std::thread one([&] {
    first = x11::ThreadDisplay(server.displayName());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(x11::ThreadDisplay(server.displayName()), first);
    std::thread two([&] {
      second = x11::ThreadDisplay(server.displayName());
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(DisplayHeight(second, DefaultScreen(second)), 480);
    });
    two.join();
  });
  one.join();
  EXPECT_NE(first, second);
}

TEST(XConnectionTest, AServerThatWentAwayIsNotReused) {
  std::string name;
  Display* first = nullptr;
  {
    XvfbServer server({.width = 320, .height = 240});
    ASSERT_TRUE(server.started());
    name = server.displayName();
    first = x11::SharedDisplay(name);
    ASSERT_NE(first, nullptr);
  }
  // Null, or a connection to another server that took the free number meanwhile (tests run in
  // parallel): never the dead one.
  EXPECT_NE(x11::SharedDisplay(name), first);
}

TEST(XConnectionTest, UnreachableServerGivesNull) {
  EXPECT_EQ(x11::SharedDisplay(":987654"), nullptr);
  EXPECT_EQ(x11::ThreadDisplay(":987654"), nullptr);
}

}  // namespace
