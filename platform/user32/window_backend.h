// Between the window core (window_core.cpp) and its X back end (window_x11.cpp): windows are
// X window ids of the session's display, named by plain UTF-8 texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindle::platform {

using XWindowId = std::uint64_t;

struct PostedWindowMessage {
  XWindowId window;
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
};

struct XWindowPlacement {
  XWindowId parent = 0;           // 0: a top-level window
  bool overrideRedirect = false;  // popups no window manager places
  bool topLevel = true;           // takes focus changes and the window manager's close request
};
// An unmapped window on the calling thread's own connection, so that the messages other
// processes send to it arrive at this thread; 0 when the display cannot be reached.
XWindowId CreateXWindow(const std::string& className, const std::string& title, const XWindowPlacement& placement);
void SetXWindowTitle(XWindowId window, const std::string& title);
// Raises a top-level window of any client and gives it the keyboard focus; false when it is
// gone or not viewable (window_events_x11.cpp).
bool RaiseAndFocusXWindow(XWindowId window);
// The top-level window that has the keyboard focus; 0 for none (or the pointer's root).
XWindowId FocusedXWindow();
// Gives the window the X cursor of that name (the core cursor font's shape, named through XFixes
// as a theme would name it); the arrow for a name the font does not have.
void DefineXCursor(XWindowId window, const std::string& name);
// The character a key of the keyboard gives with or without Shift; 0 when it gives none.
char16_t XKeyCharacter(unsigned keycode, bool shift);
void DestroyXWindow(XWindowId window);
bool XWindowExists(XWindowId window);
// Whether the window is mapped and viewable (another process's window included).
bool XWindowViewable(XWindowId window);
// Top-level windows in stacking order, bottom first.
std::vector<XWindowId> TopLevelXWindows();
// The class (WM_CLASS) and title (_NET_WM_NAME) of a window; nothing when it is gone.
struct XWindowNames {
  std::string className;
  std::string title;
};
std::optional<XWindowNames> XWindowNamesOf(XWindowId window);
// The process that created the window, from the server's client records; 0 when unknown.
std::uint32_t XWindowProcess(XWindowId window);
// The pointer's position on the display's root window; nothing without a display.
std::optional<std::pair<int, int>> XPointerPosition();
// Sends the message as a ClientMessage to the window's creator; false when the window is gone.
bool SendXWindowMessage(const PostedWindowMessage& message);
// Blocks until `wakeDescriptor` becomes readable, messages for this thread's windows arrive on its
// connection (each handed to `deliver`; Expose events go to NoteWindowExposed), or timeoutMs
// passes (-1: no limit).
void WaitForThreadMessages(int wakeDescriptor, int timeoutMs,
                           const std::function<void(const PostedWindowMessage&)>& deliver);

}  // namespace brindle::platform
