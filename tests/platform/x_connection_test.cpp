#include "platform/x11/x_connection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/xvfb_server.h"

// After gtest: their macros clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xproto.h>
extern "C" {  // the header declares libXext's helpers without C linkage
#include <X11/extensions/extutil.h>
}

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

// The first extension queries of a thread's connection, as a capture worker makes them.
bool QueryCaptureExtensions(Display* display) {
  int event = 0, error = 0;
  return XRRQueryExtension(display, &event, &error) && XFixesQueryExtension(display, &event, &error) &&
         XDamageQueryExtension(display, &event, &error);
}

// Xlib's extension libraries keep a last-used display entry per extension and read it without
// their lock on every call, on any connection; XCloseDisplay frees the closed connection's
// entries. So a connection closed on one thread while another queried an extension was read after
// it was freed (ASan: heap-use-after-free in XextFindDisplay, seen under load). Threads that end
// with connections of their own meet queries on other connections, with the window between the
// unlocked read and the read through it held open (XextFindDisplay below).
TEST(XConnectionTest, ThreadsEndingBesideExtensionQueriesOnOtherConnections) {
  XvfbServer server({.width = 640, .height = 480});
  ASSERT_TRUE(server.started());
  Display* shared = x11::SharedDisplay(server.displayName());
  ASSERT_NE(shared, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  std::thread reader([&] {
    while (!done) {
      x11::SharedDisplayLock lock(shared);
      if (!QueryCaptureExtensions(shared)) ++failed;
    }
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        std::thread([&] {
          Display* own = x11::ThreadDisplay(server.displayName());
          if (own == nullptr || !QueryCaptureExtensions(own)) ++failed;
        }).join();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
}

TEST(XConnectionTest, AnEndedThreadsConnectionGoesToTheNextThreadWithoutWhatItLeft) {
  XvfbServer server({.width = 640, .height = 480});
  ASSERT_TRUE(server.started());
  Display* first = nullptr;
  std::uint64_t firstId = 0;
  Window left = 0;
  std::thread([&] {
    first = x11::ThreadDisplay(server.displayName());
    ASSERT_NE(first, nullptr);
    firstId = x11::ThreadDisplayId(first);
    left = XCreateSimpleWindow(first, DefaultRootWindow(first), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(first, left);
    XSelectInput(first, DefaultRootWindow(first), SubstructureNotifyMask);
    XSync(first, False);
  }).join();
  Display* observer = x11::SharedDisplay(server.displayName());
  ASSERT_NE(observer, nullptr);
  std::thread([&] {
    Display* next = x11::ThreadDisplay(server.displayName());
    EXPECT_EQ(next, first) << "taken over, not opened again";
    EXPECT_NE(x11::ThreadDisplayId(next), firstId) << "a new connection to its owners";
    EXPECT_EQ(XPending(next), 0) << "no events of the first thread's";
    // The window the first thread left went with it, as it would have with the connection.
    x11::SharedDisplayLock lock(observer);
    XWindowAttributes attributes;
    XSync(observer, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_EQ(XGetWindowAttributes(observer, left, &attributes), 0);
    XSetErrorHandler(previous);
  }).join();
}

TEST(XConnectionTest, UnreachableServerGivesNull) {
  EXPECT_EQ(x11::SharedDisplay(":987654"), nullptr);
  EXPECT_EQ(x11::ThreadDisplay(":987654"), nullptr);
}

}  // namespace

// libXext's lookup of a display's entry, with a pause between its unlocked read of the last-used
// entry and the read through it, so that a close on another thread lands inside that window.
extern "C" XExtDisplayInfo* XextFindDisplay(XExtensionInfo* extinfo, Display* display) {
  using Find = XExtDisplayInfo* (*)(XExtensionInfo*, Display*);
  static const Find library = reinterpret_cast<Find>(dlsym(RTLD_NEXT, "XextFindDisplay"));
  if (XExtDisplayInfo* last = extinfo->cur) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (last->display == display) return last;
  }
  return library(extinfo, display);
}
