// A client that repaints the whole root window of an X server at 60 Hz, alternating two colours,
// while it lives: a full-screen video or game as capture sees it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace brindle::test {

class RootRedrawer {
 public:
  RootRedrawer(const std::string& display, int width, int height);
  ~RootRedrawer();
  RootRedrawer(const RootRedrawer&) = delete;
  RootRedrawer& operator=(const RootRedrawer&) = delete;

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace brindle::test
