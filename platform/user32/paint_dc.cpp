/*
 * Keeps the ControlCanvas behind each open paint DC in a process-wide map keyed by that DC, so
 * that ClosePaintDc can find it again, present it if something was drawn, and destroy it.
 */
#include "platform/user32/paint_dc.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/gdi32/gdi_objects.h"
#include "platform/user32/controls/control_canvas.h"

namespace brindle::platform {
namespace {

std::mutex canvasesLock;
std::map<HDC, std::unique_ptr<ControlCanvas>>& Canvases() {
  static auto* canvases = new std::map<HDC, std::unique_ptr<ControlCanvas>>();
  return *canvases;
}

}  // namespace

HDC OpenPaintDc(HWND window) {
  auto canvas = std::make_unique<ControlCanvas>(window);
  if (!canvas->ok()) return nullptr;
  HDC dc = canvas->dc();
  std::lock_guard lock(canvasesLock);
  Canvases()[dc] = std::move(canvas);
  return dc;
}

void ClosePaintDc(HWND, HDC dc) {
  std::unique_ptr<ControlCanvas> canvas;
  {
    std::lock_guard lock(canvasesLock);
    auto found = Canvases().find(dc);
    if (found == Canvases().end()) return;
    // Moved out under the lock, so presenting and destroying the canvas do not hold up other
    // threads.
    canvas = std::move(found->second);
    Canvases().erase(found);
  }
  if (DcDrawn(dc)) canvas->Present();
}

}  // namespace brindle::platform
