// The CLIPBOARD selection as this process's clipboard: ownership taken on the window's own
// connection, requests for TARGETS, UTF8_STRING, STRING and TEXT answered with the text.
#include "platform/user32/clipboard_x11.h"

#include <X11/Xatom.h>

#include <mutex>

#include "platform/x11/x_connection.h"

namespace brindle::platform {
namespace {

std::mutex textMutex;
std::string& OwnedText() {
  static auto* text = new std::string();  // lives with the process
  return *text;
}

Atom Intern(::Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace

bool OwnXClipboard(XWindowId window, const std::string& utf8) {
  ::Display* display = x11::ThreadDisplay(x11::ConsoleDisplayName());
  if (display == nullptr) return false;
  {
    std::lock_guard hold(textMutex);
    OwnedText() = utf8;
  }
  x11::SharedDisplayLock lock(display);
  const Atom clipboard = Intern(display, "CLIPBOARD");
  XSetSelectionOwner(display, clipboard, static_cast<Window>(window), CurrentTime);
  const bool owned = XGetSelectionOwner(display, clipboard) == static_cast<Window>(window);
  XFlush(display);
  return owned;
}

bool HandleXClipboardEvent(::Display* display, const XEvent& event) {
  if (event.type == SelectionClear) return true;  // another client owns it now; nothing to serve
  if (event.type != SelectionRequest) return false;
  const XSelectionRequestEvent& request = event.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Old clients name no property: the target is the property then (ICCCM 2.2).
  const Atom property = request.property == None ? request.target : request.property;
  const Atom utf8 = Intern(display, "UTF8_STRING");
  const Atom targets = Intern(display, "TARGETS");
  if (request.selection == Intern(display, "CLIPBOARD")) {
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8, XA_STRING, Intern(display, "TEXT")};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 4);
      reply.property = property;
    } else if (request.target == utf8 || request.target == XA_STRING || request.target == Intern(display, "TEXT")) {
      std::string text;
      {
        std::lock_guard hold(textMutex);
        text = OwnedText();
      }
      XChangeProperty(display, request.requestor, property, request.target == XA_STRING ? XA_STRING : utf8, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
      reply.property = property;
    }
  }
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
  return true;
}

}  // namespace brindle::platform
