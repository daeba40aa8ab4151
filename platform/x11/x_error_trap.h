// X protocol errors without ending the process. Xlib's default handler exits on any error, and a
// request about a window of another client (gone by now, or never ours) may fail at any time.
// This back end installs one handler for the process that records the error for the calling
// thread while an XErrorTrap is active there and otherwise drops it.
#pragma once

#include "platform/x11/x_connection.h"

namespace x11 {

// Catches the errors of the requests the calling thread makes on `display` during its scope.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits for the server to answer every request made so far and tells whether one failed.
  bool Failed();
  // Called by the process's handler for an error of this thread.
  void Record() { failed_ = true; }

 private:
  Display* display_;
  XErrorTrap* outer_;
  bool failed_ = false;
};

// Installs the process's handler; called by every stand-in before its first request.
void InstallXErrorHandler();

}  // namespace x11
