// Folder windows of the shell model on the X display, read over the shared connection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/shell32/shell_windows_backend.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {

// Walks the list from TopLevelXWindows back to front, so the folder windows come out in the
// reverse of that order. A window whose names cannot be read is skipped.
std::vector<XWindowId> XShellFolderWindows() {
  std::vector<XWindowId> folders;
  const std::vector<XWindowId> windows = TopLevelXWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto names = XWindowNamesOf(*it);
    if (names && (names->className == "CabinetWClass" || names->className == "ExploreWClass")) folders.push_back(*it);
  }
  return folders;
}

std::optional<std::string> XShellFolderOf(XWindowId window) {
  ::Display* display = x11::SharedDisplay(x11::ConsoleDisplayName());
  if (display == nullptr) return std::nullopt;
  x11::InstallXErrorHandler();
  // Declared before the trap, so that the trap is destroyed first, while the display is still
  // locked.
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> folder;
  // 1040 characters of UTF-8 at most 4 bytes each.
  if (XGetWindowProperty(display, static_cast<Window>(window), XInternAtom(display, "_BRINDLE_SHELL_FOLDER", False),
                         0, 1040, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    // With format 8 the count is in bytes, and the length asked for is in 32-bit units, so a
    // longer value is cut at 1040 * 4 = 4160 bytes. An empty property gives no folder.
    if (format == 8 && count > 0) folder = std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  // The window may be destroyed before it is read; a trapped X error outweighs anything read.
  if (trap.Failed()) return std::nullopt;
  return folder;
}

}  // namespace brindle::platform
