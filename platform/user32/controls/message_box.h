// The message box the system draws: a window with the caption, the text and the type's buttons,
// modal to its owner until a button, Enter, Escape or a close ends it.
#pragma once

#include <string>

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

// The id of the button that ended the box (IDCANCEL or IDOK when closed); 0 when the window
// cannot be made or a WM_QUIT arrived (posted again for the caller's loop).
int RunMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
// The id of the type's first button, which answers when no box is drawn.
int FirstMessageBoxButton(UINT type);

}  // namespace brindle::platform
