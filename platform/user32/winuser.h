// Windows user interface (winuser.h): SetProcessDpiAwarenessContext.
#pragma once

#include "platform/base/win_types.h"

using DPI_AWARENESS_CONTEXT = HANDLE;
// A marker value, not a pointer to anything: it may be compared or passed on, but never
// dereferenced. The cast through LONG_PTR widens -4 with its sign to the pointer's size, giving
// 0xFFFFFFFFFFFFFFFC on a 64-bit build, so it equals the same cast made elsewhere. It cannot be
// constexpr, because a reinterpret_cast from an integer to a pointer is not a constant expression;
// inline lets every source file that includes this header share one definition. The const applies
// to the handle itself.
inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<LONG_PTR>(-4));

// Records the awareness; a second call fails with ERROR_ACCESS_DENIED, as on Windows.
BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);

#include "platform/user32/winuser_appearance.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_clipboard.h"
#include "platform/user32/winuser_desktop.h"
#include "platform/user32/winuser_display_config.h"
#include "platform/user32/winuser_display_settings.h"
#include "platform/user32/winuser_input.h"
#include "platform/user32/winuser_input_codes.h"
#include "platform/user32/winuser_virtual_keys.h"
#include "platform/user32/winuser_monitor.h"
#include "platform/user32/winuser_power.h"
#include "platform/user32/winuser_interaction.h"
#include "platform/user32/winuser_menu.h"
#include "platform/user32/winuser_message_window.h"
#include "platform/user32/winuser_window.h"
#include "platform/user32/winuser_cursor.h"
#include "platform/user32/winuser_screen_dc.h"
#include "platform/user32/winuser_window_enum.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_styles.h"
#include "platform/user32/winuser_broadcast.h"
#include "platform/user32/winuser_window_tree.h"
#include "platform/user32/winuser_window_family.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/winuser_rect.h"
#include "platform/user32/winuser_controls.h"
#include "platform/user32/winuser_monitor_window.h"
#include "platform/user32/winuser_menu_ex.h"
#include "platform/user32/winuser_map_window_points.h"
