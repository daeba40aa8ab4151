// The popups' owner-drawn buttons: which one the pointer is over (the hot button), kept by a
// window subclass on each.
#pragma once

#include "platform/windows.h"

namespace brindle {

LRESULT HoverButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                DWORD_PTR data);
// The button the pointer is over; null when none.
HWND HotPopupButton();
// Subclasses a popup's button with HoverButtonSubclassProc.
void TrackButtonHover(HWND button);

}  // namespace brindle
