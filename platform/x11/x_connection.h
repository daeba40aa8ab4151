// The one owner of this process's connections to X servers. Every stand-in that speaks to X
// (power, input, displays, capture, windows) takes its connection here and never calls
// XOpenDisplay itself, so that Xlib is made thread-safe before its first use and each connection
// has one owner.
#pragma once

#include <cstdint>
#include <string>

// Xlib's Display, declared without Xlib.h so that its macros (None, Bool, Status...) stay inside
// the files that speak X.
struct _XDisplay;

namespace x11 {

using Display = ::_XDisplay;

// The X display that shows the console session's desktops: DISPLAY, or empty when it is not set.
std::string ConsoleDisplayName();

// The process's shared connection to one display (empty name: DISPLAY), opened on first use and
// kept until the process ends, for short requests from any thread. Callers hold a
// SharedDisplayLock for every use. Null when the server cannot be reached; the next call tries
// again. A connection the server closed is replaced, and losing a server never ends the process.
Display* SharedDisplay(const std::string& name);

class SharedDisplayLock {
 public:
  explicit SharedDisplayLock(Display* display);
  ~SharedDisplayLock();
  SharedDisplayLock(const SharedDisplayLock&) = delete;
  SharedDisplayLock& operator=(const SharedDisplayLock&) = delete;

 private:
  Display* display_;
};

// A connection of the calling thread's own to one display (empty name: DISPLAY), for event loops
// and capture: taken on first use, given up when the thread ends. Null when the server cannot be
// reached. No connection is closed while the process runs (a close races with other threads'
// extension calls inside Xlib): a given-up connection loses the windows and root-window events
// its thread left and goes to the next thread that asks for one to the same display.
Display* ThreadDisplay(const std::string& name);
// A number of the calling thread's connection `display` that no other hand-over of a connection
// ever has, or 0 when it is not (or no longer) the thread's: a connection is replaced once its
// server went away, and a connection given up by one thread is handed to another. Owners of
// server-side state (shared-memory segments, damage objects) keep it to know whether their
// connection still stands.
std::uint64_t ThreadDisplayId(Display* display);

}  // namespace x11
