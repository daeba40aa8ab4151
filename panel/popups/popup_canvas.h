// How the panel's popups draw: the kit's DC render target bound to a memory bitmap of the area,
// then copied to the window's DC in one piece (double-buffered).
#pragma once

#include <functional>

#include "platform/windows.h"

namespace brindle {

// Runs `draw` (width and height in pixels) on CurrentRenderTarget over a buffer of the
// rectangle's size, then copies the buffer to `target` at the rectangle. Nothing is drawn
// without the kit's resources.
void DrawBuffered(HDC target, const RECT& rect, const std::function<void(float width, float height)>& draw);

}  // namespace brindle
