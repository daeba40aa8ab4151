/*
 * Repaints the root window from a thread with its own X connection until the destructor clears the
 * flag. If the display cannot be opened, the thread simply ends.
 */
#include "tests/support/root_redrawer.h"

#include <X11/Xlib.h>

#include <chrono>

namespace brindle::test {

RootRedrawer::RootRedrawer(const std::string& display, int width, int height)
    : thread_([this, display, width, height] {
        Display* client = XOpenDisplay(display.c_str());
        if (client == nullptr) return;
        GC gc = XCreateGC(client, DefaultRootWindow(client), 0, nullptr);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; running_; ++i) {
          XSetForeground(client, gc, (i % 2) ? 0x305070 : 0x507030);
          XFillRectangle(client, DefaultRootWindow(client), gc, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
          XSync(client, False);
          // Counted from the last due time rather than from now, so drawing time does not add up.
          // After a late frame the sleep returns at once until the schedule is met again.
          next += std::chrono::microseconds(16667);
          std::this_thread::sleep_until(next);
        }
        XFreeGC(client, gc);
        XCloseDisplay(client);
      }) {}

RootRedrawer::~RootRedrawer() {
  running_ = false;
  thread_.join();
}

}  // namespace brindle::test
