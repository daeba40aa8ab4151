// SetCursor: the pointer's shape over the window the last WM_SETCURSOR went to.
#include "platform/user32/cursor_image.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_cursor.h"

namespace brindle::platform {
namespace {

thread_local HWND cursorWindow = nullptr;
thread_local HCURSOR currentCursor = nullptr;
thread_local HWND shapedWindow = nullptr;  // the window the current cursor was put on

}  // namespace

void NoteCursorWindow(HWND window) { cursorWindow = window; }

}  // namespace brindle::platform

using namespace brindle::platform;

HCURSOR SetCursor(HCURSOR hCursor) {
  const HCURSOR previous = currentCursor;
  if (hCursor == previous && cursorWindow == shapedWindow) return previous;
  currentCursor = hCursor;
  if (cursorWindow != nullptr && IsOwnWindow(cursorWindow)) {
    shapedWindow = cursorWindow;
    const std::string name = hCursor == nullptr ? std::string() : SystemCursorName(hCursor);
    DefineXCursor(static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(cursorWindow)), name);
  }
  return previous;
}
