// Between the window core and the pieces built on it (the system classes, input, placement):
// which windows are this process's, and what happens around creation and teardown.
#pragma once

#include <string>

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

// Whether the window was created by this process and still exists.
bool IsOwnWindow(HWND window);
// What the core knows of this process's windows, ahead of the X tree: the parent of a child,
// the owner of an owned popup, the top-level window above a child (the window itself for a
// top-level one, or a window of another process), the registered class name. False when the
// window is not this process's.
bool OwnWindowFamily(HWND window, HWND& parent, HWND& owner);
HWND OwnRootWindow(HWND window);
bool OwnClassName(HWND window, std::u16string& name);
// Registers "BUTTON", "EDIT" and "STATIC" once per process, as the system provides them to every
// program (system_classes.cpp).
void EnsureSystemClasses();
// Clears what the input side keeps of a window being destroyed (capture, leave tracking, the
// move and size loop, the focus).
void NoteWindowDestroyed(HWND window);
// The window whose WM_SETCURSOR runs: SetCursor shapes the pointer over it (set_cursor.cpp).
void NoteCursorWindow(HWND window);

}  // namespace brindle::platform
