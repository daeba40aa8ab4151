// How the setup window and its owner-drawn controls are drawn, on the drawing kit's DC render
// target, double-buffered. A missing resource leaves its part blank.
#pragma once

#include "platform/windows.h"

namespace brindle {

// WM_PAINT: the client area drawn into a memory bitmap, then copied to the window.
void PaintSetupWindow(HWND window);
// The client area's picture (width and height in pixels) on the kit's current render target,
// inside BeginDraw and EndDraw.
void DrawSetupClient(float width, float height);

// WM_DRAWITEM of the seven controls.
void DrawSetupControl(const DRAWITEMSTRUCT& item);

// A 16-unit box with its check mark when checked; its border turns to the accent when hovered.
void DrawSetupCheckbox(float x, float y, float size, bool checked, bool hovered);
// The program's mark: a monitor in white on the blue rounded square.
void DrawSetupLogo(float x, float y, float w, float h);

}  // namespace brindle
