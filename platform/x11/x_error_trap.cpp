#include "platform/x11/x_error_trap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace x11 {
namespace {

thread_local XErrorTrap* tCurrentTrap = nullptr;

int HandleXError(::Display*, XErrorEvent*) {
  if (tCurrentTrap != nullptr) tCurrentTrap->Record();
  return 0;
}

}  // namespace

void InstallXErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(HandleXError); });
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(tCurrentTrap) {
  InstallXErrorHandler();
  tCurrentTrap = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  tCurrentTrap = outer_;
}

bool XErrorTrap::Failed() {
  XSync(display_, False);
  return failed_;
}

}  // namespace x11
