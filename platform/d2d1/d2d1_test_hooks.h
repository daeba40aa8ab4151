// What tests may ask of the Direct2D stand-in beyond Direct2D itself: the last frame an HWND
// target put to its window, and failures on demand.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace brindle::platform {

// Writes the surface of the live HWND render target of the window as a PNG file (its pixels as
// last drawn); false when the window has no target or the file cannot be written.
bool SaveHwndTargetFrame(HWND window, const std::string& pngPath);
// The next EndDraw of any target reports D2DERR_RECREATE_TARGET, and its target stays lost.
void FailNextEndDraw();
// The next creation call of the factory or a render target fails with E_OUTOFMEMORY.
void FailNextCreation();

}  // namespace brindle::platform
