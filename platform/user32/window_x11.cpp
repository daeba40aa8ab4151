// The X back end of the window core. Windows are created on the creating thread's own
// connection (x11::ThreadDisplay), so that ClientMessage events other clients send with an empty
// event mask reach that thread, as the X protocol delivers them to the window's creator. Queries
// about any window go through the shared connection under its lock and an error trap, since the
// window may belong to another client and vanish at any time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <poll.h>

#include <cerrno>

#include "platform/user32/window_backend.h"
#include "platform/user32/window_display_change_x11.h"
#include "platform/user32/window_input_x11.h"
#include "platform/user32/window_show_state_x11.h"
#include "platform/user32/window_state.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

// Carries the window core's requests to the X server and turns the X events that come back into
// PostedWindowMessage records. A window made by CreateXWindow belongs to the calling thread's
// connection, so a message that SendXWindowMessage sends from the shared connection arrives in the
// creating thread's event queue. There WaitForThreadMessages drains the queue, hands each
// translated event to its callback, and sleeps only when the drain produced nothing. Sender and
// receiver recognise each other's messages by this atom name, which the server maps to the same
// number on both connections.
constexpr const char* kMessageAtomName = "_BRINDLE_WINDOW_MESSAGE";

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }
::Display* OwnConnection() { return x11::ThreadDisplay(x11::ConsoleDisplayName()); }

Atom MessageAtom(::Display* display) { return XInternAtom(display, kMessageAtomName, False); }

// Gives an empty string for a missing property, one of another type and an empty one alike. The
// length 4096 counts 32-bit units, so at most 16384 bytes are read.
std::string ReadUtf8Property(::Display* display, Window window, const char* name) {
  Atom property = XInternAtom(display, name, False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, utf8, &actualType, &actualFormat, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    if (actualType == utf8 && actualFormat == 8) text.assign(reinterpret_cast<const char*>(data), count);
    // Xlib allocates the buffer, so it is freed even when the type check above rejected its
    // content.
    XFree(data);
  }
  return text;
}

// Any client's window, which may vanish at any time; nothing when it is gone.
std::optional<XWindowAttributes> WindowAttributes(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XWindowAttributes attributes;
  const Status status = XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
  // A failed request shows as a zero status, an X error caught by the trap, or both; in either
  // case the attributes are not filled in.
  if (trap.Failed() || status == 0) return std::nullopt;
  return attributes;
}

}  // namespace

// Returns 0 on failure. The window starts unmapped and belongs to this connection, so the calling
// thread is the one that must run WaitForThreadMessages for it.
XWindowId CreateXWindow(const std::string& className, const std::string& title, const XWindowPlacement& placement) {
  ::Display* display = OwnConnection();
  if (display == nullptr) return 0;
  x11::InstallXErrorHandler();
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  const Window parent = placement.parent != 0 ? static_cast<Window>(placement.parent) : DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  // Override-redirect makes the window manager leave the window alone: it neither frames nor
  // places it.
  attributes.override_redirect = placement.overrideRedirect ? True : False;
  // Exposed content is painted again through WM_PAINT; pointer and keys become input messages;
  // a top-level window learns when it gains or loses the keyboard focus (activation) and when
  // another client changes its show state.
  attributes.event_mask =
      ExposureMask | kWindowInputMask | (placement.topLevel ? FocusChangeMask | kShowStateEventMask : 0);
  // X rejects a zero width or height with BadValue, so the window starts as 1 by 1 at the parent's
  // origin; the placement's rectangle is not applied here.
  Window window = XCreateWindow(display, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
  if (window == 0 || trap.Failed()) return 0;
  PrepareXInput(display);
  XClassHint hint;
  // The casts only satisfy XClassHint's non-const fields, as XSetClassHint just reads the strings.
  // XWindowNamesOf later reads the class name back from res_class.
  hint.res_name = const_cast<char*>(className.c_str());
  hint.res_class = const_cast<char*>(className.c_str());
  XSetClassHint(display, window, &hint);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  if (placement.topLevel) {
    // Paired with ForgetThreadTopLevelWindow in DestroyXWindow.
    NoteThreadTopLevelWindow(display, window);
    // ICCCM: a window manager's close (Alt+F4, the frame's button) arrives as a message, which
    // becomes WM_CLOSE, instead of the connection being killed.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
  }
  // Makes the window known to the server before another client looks for it.
  XSync(display, False);
  // XSync has waited for the server's answers, so errors from the property requests above are
  // counted too.
  return trap.Failed() ? 0 : window;
}

void SetXWindowTitle(XWindowId window, const std::string& title) {
  ::Display* display = Shared();
  if (display == nullptr) return;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XChangeProperty(display, static_cast<Window>(window), XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // Waits until the server has handled the change, so that an error for a vanished window arrives
  // while the trap is still in place.
  XSync(display, False);
}

void DestroyXWindow(XWindowId window) {
  // Comes before the display check, so the bookkeeping is dropped even when no display can be
  // reached.
  ForgetThreadTopLevelWindow(window);
  ::Display* display = Shared();
  if (display == nullptr) return;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XDestroyWindow(display, static_cast<Window>(window));
}

bool XWindowExists(XWindowId window) { return WindowAttributes(window).has_value(); }

// IsViewable needs every ancestor mapped as well: a mapped child of an unmapped parent gives
// false.
bool XWindowViewable(XWindowId window) {
  const auto attributes = WindowAttributes(window);
  return attributes && attributes->map_state == IsViewable;
}

// The root's direct children in stacking order, bottom first. Under a window manager that
// reparents, these are its frames rather than the clients inside them.
std::vector<XWindowId> TopLevelXWindows() {
  std::vector<XWindowId> windows;
  ::Display* display = Shared();
  if (display == nullptr) return windows;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    windows.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return windows;
}

// A window without WM_CLASS still yields a value, with an empty className; nothing is returned
// only without a display or after an X error.
std::optional<XWindowNames> XWindowNamesOf(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XClassHint hint{};
  XWindowNames names;
  if (XGetClassHint(display, static_cast<Window>(window), &hint) != 0) {
    if (hint.res_class != nullptr) names.className = hint.res_class;
    // Xlib allocates the two strings separately, so each needs its own XFree, after className has
    // taken its copy.
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  names.title = ReadUtf8Property(display, static_cast<Window>(window), "_NET_WM_NAME");
  if (trap.Failed()) return std::nullopt;
  return names;
}

// The server itself reports the process behind the window's connection, so no property set by the
// client is needed. 0 means unknown.
std::uint32_t XWindowProcess(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr) return 0;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XResClientIdSpec spec{static_cast<XID>(window), XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::uint32_t pid = 0;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
        const pid_t found = XResGetClientPid(&values[i]);
        if (found > 0) pid = static_cast<std::uint32_t>(found);
      }
    }
    XResClientIdsDestroy(count, values);
  }
  return trap.Failed() ? 0 : pid;
}

std::optional<std::pair<int, int>> XPointerPosition() {
  ::Display* display = Shared();
  if (display == nullptr) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int buttons = 0;
  // Zero means the pointer is on another screen than this root, where the coordinates would have
  // no meaning.
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                    &buttons) == 0) {
    return std::nullopt;
  }
  return std::make_pair(rootX, rootY);
}

bool SendXWindowMessage(const PostedWindowMessage& message) {
  ::Display* display = Shared();
  if (display == nullptr) return false;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(message.window);
  event.xclient.message_type = MessageAtom(display);
  // Format 32 sends only the low 32 bits of each long. An lParam of -1 travels as 0xFFFFFFFF and
  // the receiver's signed cast restores -1, while the same bits in wParam come out as 4294967295.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message.message);
  event.xclient.data.l[1] = static_cast<long>(message.wParam);
  event.xclient.data.l[2] = static_cast<long>(message.lParam);
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected.
  const Status sent = XSendEvent(display, static_cast<Window>(message.window), False, NoEventMask, &event);
  return sent != 0 && !trap.Failed();
}

// Returns nothing about why it woke: events, the wake descriptor and the timeout look the same, so
// the caller has to check its own queues afterwards.
void WaitForThreadMessages(int wakeDescriptor, int timeoutMs,
                           const std::function<void(const PostedWindowMessage&)>& deliver) {
  ::Display* display = OwnConnection();
  if (display != nullptr) {
    Atom atom = 0;
    bool delivered = false;
    // One display change for the events of one wake-up: a mode switch comes as several.
    std::vector<PostedWindowMessage> displayChange;
    {
      x11::SharedDisplayLock lock(display);
      atom = MessageAtom(display);
      // Must run dry before the poll below: events Xlib has already read into its queue no longer
      // make the socket readable. XPending also flushes pending requests.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) {
          // Nothing is passed to deliver here, but the flag still ends the wait, so the caller
          // gets a chance to paint.
          NoteWindowExposed(event.xexpose.window);
          delivered = true;
          continue;
        }
        if (auto changes = TranslateXDisplayChange(display, event); !changes.empty()) {
          // Replaces the earlier set: if three such events arrive in one drain, only the third
          // one's messages are delivered.
          displayChange = std::move(changes);
          continue;
        }
        if (NoteXShowStateEvent(display, event)) {
          delivered = true;
          continue;
        }
        if (auto input = TranslateXInput(event)) {
          deliver(*input);
          delivered = true;
          continue;
        }
        if (auto window = TranslateXWindowEvent(display, event)) {
          deliver(*window);
          delivered = true;
          continue;
        }
        // Anything no translator above has taken is dropped without setting the flag, so an
        // unrelated event does not end the wait.
        if (event.type != ClientMessage || event.xclient.message_type != atom) continue;
        // The wire carries 32 bits per item: the message and wParam are unsigned, lParam signed.
        deliver({event.xclient.window, static_cast<std::uint32_t>(event.xclient.data.l[0]),
                 static_cast<std::uint32_t>(event.xclient.data.l[1]),
                 static_cast<std::int32_t>(event.xclient.data.l[2])});
        delivered = true;
      }
    }
    // Runs after the lock's scope has closed, unlike the deliver calls inside the loop.
    for (const PostedWindowMessage& change : displayChange) deliver(change);
    if (delivered || !displayChange.empty()) return;
  }
  // A negative timeoutMs waits without limit and 0 only checks. Without a display, poll is given
  // just the first entry.
  pollfd descriptors[2] = {{wakeDescriptor, POLLIN, 0}, {-1, POLLIN, 0}};
  if (display != nullptr) descriptors[1].fd = ConnectionNumber(display);
  while (poll(descriptors, display != nullptr ? 2 : 1, timeoutMs) < 0 && errno == EINTR) {
  }
}

}  // namespace brindle::platform
