// The panel window's painting: every WM_PAINT draws the whole panel from scratch on one HWND
// render target: background, the two cards with their shadows, the scroll band and its thumb,
// the tab selector, then every visible control.
#pragma once

#include "panel/drawing/drawing_resources.h"

namespace brindle {

// The WM_PAINT handler.
void PanelOnPaint();
// Draws one control in its own coordinates (the target translated to its top-left corner).
void DrawPanelControl(int id);
// Releases the four shadow bitmaps and the HWND render target; the next paint recreates them.
void DiscardPanelRenderTarget();
// A rectangle with exactly one rounded corner (0 top-left, 1 top-right, 2 bottom-left); null when
// the path cannot be built. The caller releases it.
ID2D1PathGeometry* RoundedSideRectGeometry(float left, float top, float right, float bottom, int corner, float radius);
// The QR code of control 10 or 27 in a w x h box.
void DrawQrControl(int id, float w, float h);

}  // namespace brindle
