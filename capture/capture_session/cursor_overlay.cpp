// The pointer: its CSS name for the browser, and drawing it into frames when the viewer asked to
// see it.
#include <array>
#include <utility>

#include "capture/capture_session/capture_session.h"

namespace brindle {

namespace {

// Matched by handle value alone. LoadCursorW with a null instance returns shared cursors, so the
// table owns nothing and destroys nothing.
struct CursorName {
  HCURSOR handle;
  const char* css;
};

// Built once per process: the system cursors' handles never change.
const std::array<CursorName, 12>& CursorNames() {
  static const std::array<CursorName, 12> names = [] {
    const std::pair<LPCWSTR, const char*> ids[] = {
        {IDC_IBEAM, "text"},           {IDC_HAND, "pointer"},
        {IDC_SIZEWE, "ew-resize"},     {IDC_SIZENS, "ns-resize"},
        {IDC_SIZENWSE, "nwse-resize"}, {IDC_SIZENESW, "nesw-resize"},
        {IDC_SIZEALL, "move"},         {IDC_WAIT, "wait"},
        {IDC_APPSTARTING, "progress"}, {IDC_CROSS, "crosshair"},
        {IDC_NO, "not-allowed"},       {IDC_ARROW, "default"},
    };
    std::array<CursorName, 12> table{};
    // The loop runs over the table's 12 slots, not over ids, so both must have the same length: a
    // shorter ids would be read past its end.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {LoadCursorW(nullptr, ids[i].first), ids[i].second};
    return table;
  }();
  return names;
}

}  // namespace

const char* CursorCssName(HCURSOR cursor) {
  // Tested before the search because a cursor that failed to load leaves a null handle in the
  // table, which would match here.
  if (cursor == nullptr) return "default";
  for (const CursorName& name : CursorNames()) {
    if (name.handle == cursor) return name.css;
  }
  return "default";
}

const char* CurrentCursorCssName() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0 || info.hCursor == nullptr) return "default";
  return CursorCssName(info.hCursor);
}

void DrawCursorOnDc(const CaptureSession& session, HDC dc, int width, int height) {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0 || info.hCursor == nullptr) return;
  int hotX = 0;
  int hotY = 0;
  ICONINFO icon{};
  if (GetIconInfo(info.hCursor, &icon)) {
    hotX = static_cast<int>(icon.xHotspot);
    hotY = static_cast<int>(icon.yHotspot);
    // GetIconInfo creates new bitmaps for the caller; without these deletes each drawn pointer
    // would leak GDI objects.
    if (icon.hbmMask != nullptr) DeleteObject(icon.hbmMask);
    if (icon.hbmColor != nullptr) DeleteObject(icon.hbmColor);
  }
  // Screen position to display position, then back by the hotspot: a pointer at 2000 on a display
  // starting at 1920, with hotspot 5, is drawn from x = 75.
  const int x = info.ptScreenPos.x - session.desktopRect.left - hotX;
  const int y = info.ptScreenPos.y - session.desktopRect.top - hotY;
  // Cursor images are at most 256 pixels: one further off cannot reach the display.
  if (x < -255 || y < -255 || x >= width || y >= height) return;
  // Zero sizes without DI_DEFAULTSIZE draw the cursor at its own size.
  DrawIconEx(dc, x, y, info.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}

ID3D11Texture2D* CaptureSession::OverlayCursor(ID3D11Texture2D* frame) {
  D3D11_TEXTURE2D_DESC desc{};
  frame->GetDesc(&desc);
  ID3D11Texture2D* composed = ToCompositionTexture(frame, desc);
  if (composed == nullptr) return frame;
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING) != 0) {
    HDC dc = nullptr;
    // FALSE keeps the texture's contents, so the pointer lands on top of the frame instead of on
    // undefined pixels.
    if (SUCCEEDED(compositionSurface->GetDC(FALSE, &dc)) && dc != nullptr) {
      DrawCursorOnDc(*this, dc, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
      compositionSurface->ReleaseDC(nullptr);
    }
  }
  return composed;
}

}  // namespace brindle
