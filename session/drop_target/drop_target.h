// Where a drop from the browser would land on the remote desktop, and the paste that puts
// dropped items into an application: the browser's fractions of the displayed picture become a
// pixel of the display, the window under it is classified (desktop, Explorer folder, an
// application, or none of these), and a paste is a click there followed by Ctrl+V.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

struct DropTarget {
  std::string kind = "downloads";  // "desktop", "folder", "app" or "downloads"
  std::string label = "Downloads";
  std::string path;  // the folder's absolute path for "folder", else empty
};

// The C-locale number of the whole text; false when it is empty, has anything after the number,
// or is not finite.
bool ParseStrictDouble(const std::string& text, double& out);
// The rectangle (virtual-desktop pixels) of the display with this id, else of the primary one,
// else of the first, else of the primary screen's metrics.
RECT DisplayRectFor(const std::string& displayId);
// The pixel at the fractions x (from the left) and y (from the top) of the rectangle, each
// clamped to 0..1, rounded half away from zero.
POINT DisplayPointToPixel(double x, double y, const RECT& rect);
// Runs on the calling thread, which it attaches to the input desktop; every failure gives the
// default target.
DropTarget ResolveDropTarget(double x, double y, const RECT& rect);
// A click at the point, then Ctrl+V; false for an empty rectangle or input that was not all sent.
bool PasteAtPoint(double x, double y, const RECT& rect);

}  // namespace brindle
