// The popups' owner-drawn buttons (WM_DRAWITEM): the accent button (Apply, Install) and the
// plain one (Cancel, and Install while disabled).
#pragma once

#include "platform/windows.h"

namespace brindle {

void DrawAccentButton(const DRAWITEMSTRUCT& item);
void DrawPlainPopupButton(const DRAWITEMSTRUCT& item, bool accentCaption);

}  // namespace brindle
