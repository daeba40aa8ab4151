// The pointer of the calling thread's desktop as system cursors: GetCursorInfo, GetIconInfo,
// LoadCursorW and DrawIconEx over the X pointer that XFixes shows (cursor_image.h).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/cursor_image.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/winuser_cursor.h"

namespace brindle::platform {
namespace {

// A cursor handle: one of the system cursors (by its IDC_ id) or an X image of its own. Its image
// is the last one GetCursorInfo saw under it.
class CursorObject final : public KernelObject {
 public:
  explicit CursorObject(WORD systemId) : KernelObject(ObjectType::kOther), systemId(systemId) {}
  const WORD systemId;  // 0: not a system cursor
  // Guards hasImage and image, because one handle can be used from several threads at once.
  std::mutex mutex;
  // LoadCursorW can hand out a cursor before it was ever on screen. Until GetCursorInfo has stored
  // a picture, GetIconInfo and DrawIconEx refuse the handle.
  bool hasImage = false;
  CursorImage image;
};

struct SystemCursorNames {
  WORD id;
  std::initializer_list<const char*> names;  // X cursor names, the theme's and the CSS ones
};

// Read in both directions: SystemIdForName accepts any name of a row, while SystemCursorName gives
// back the first one, so the order within a row matters. "pointer" leads to 32649, and that handle
// is named "hand2". A name belongs in one row only, as the first match wins.
const SystemCursorNames kSystemCursors[] = {
    {32512, {"left_ptr", "default", "arrow", "top_left_arrow"}},
    {32513, {"xterm", "text", "ibeam"}},
    {32649, {"hand2", "hand1", "pointer", "hand"}},
    {32644, {"sb_h_double_arrow", "h_double_arrow", "ew-resize", "col-resize", "size_hor"}},
    {32645, {"sb_v_double_arrow", "v_double_arrow", "ns-resize", "row-resize", "size_ver"}},
    {32642, {"top_left_corner", "bottom_right_corner", "nwse-resize", "size_fdiag"}},
    {32643, {"top_right_corner", "bottom_left_corner", "nesw-resize", "size_bdiag"}},
    {32646, {"fleur", "move", "all-scroll", "size_all"}},
    {32514, {"watch", "wait"}},
    {32650, {"left_ptr_watch", "progress"}},
    {32515, {"crosshair", "cross", "tcross"}},
    {32648, {"not-allowed", "crossed_circle", "circle", "no-drop", "forbidden"}},
};

// The match is exact and case-sensitive. An empty or unlisted name gives 0, which sends
// GetCursorInfo to a handle by serial.
WORD SystemIdForName(const std::string& name) {
  for (const auto& cursor : kSystemCursors) {
    for (const char* candidate : cursor.names) {
      if (name == candidate) return cursor.id;
    }
  }
  return 0;
}

// Handles live for the process: one per system cursor, one per unnamed X image (by its serial).
class CursorHandles {
 public:
  HCURSOR System(WORD id) {
    std::lock_guard lock(mutex_);
    // operator[] adds a null entry that is filled under the same lock, so threads asking for one
    // id get the same handle and callers can compare handles to compare cursors.
    HCURSOR& handle = system_[id];
    if (handle == nullptr) handle = InsertHandle(std::make_shared<CursorObject>(id));
    return handle;
  }
  // Serves unnamed cursors and named ones the table lacks. The object gets system id 0, for which
  // SystemCursorName returns an empty string.
  HCURSOR ForImage(unsigned long serial) {
    std::lock_guard lock(mutex_);
    HCURSOR& handle = images_[serial];
    if (handle == nullptr) handle = InsertHandle(std::make_shared<CursorObject>(0));
    return handle;
  }

 private:
  std::mutex mutex_;
  std::map<WORD, HCURSOR> system_;
  std::map<unsigned long, HCURSOR> images_;
};

CursorHandles& Handles() {
  static auto* handles = new CursorHandles();
  return *handles;
}

std::shared_ptr<CursorObject> FindCursor(HANDLE handle) {
  // Other objects, desktops among them, are also kOther, so the cast is what tells a cursor from
  // them. The error is set here and callers just return.
  auto cursor = std::dynamic_pointer_cast<CursorObject>(LookupHandle(handle, ObjectType::kOther));
  if (!cursor) SetLastError(ERROR_INVALID_CURSOR_HANDLE);
  return cursor;
}

// Alpha is the top byte. A fully transparent or empty image counts as a hidden pointer.
bool AnyVisiblePixel(const CursorImage& image) {
  return std::any_of(image.argb.begin(), image.argb.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

HBITMAP NewBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  // The negative height makes the rows run from the top, as in CursorImage::argb, and 32-bit
  // pixels need no row padding, so GetIconInfo can copy the image in one piece.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

std::string SystemCursorName(HANDLE cursor) {
  auto object = FindCursor(cursor);
  if (!object || object->systemId == 0) return {};
  for (const auto& system : kSystemCursors) {
    if (system.id == object->systemId) return *system.names.begin();
  }
  return {};
}

}  // namespace brindle::platform

using namespace brindle::platform;

// Goes from the thread's desktop to its X display, reads the pointer there and stores the picture
// under the handle. GetIconInfo and DrawIconEx later use that stored picture, not whatever the
// pointer looks like by then.
BOOL GetCursorInfo(PCURSORINFO pci) {
  if (pci == nullptr || pci->cbSize != sizeof(CURSORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string display = DesktopDisplayName(ThreadDesktopName());
  CursorImage image;
  // A desktop shown on no display and a failed read give the caller the same error.
  if (display.empty() || !ReadCursorImage(display, image)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const WORD id = SystemIdForName(image.name);
  const HCURSOR handle = id != 0 ? Handles().System(id) : Handles().ForImage(image.serial);
  if (auto cursor = FindCursor(handle)) {
    std::lock_guard lock(cursor->mutex);
    // Replaced on each call, since a system cursor keeps its handle while its picture may change.
    cursor->image = image;
    cursor->hasImage = true;
  }
  // A hidden pointer is still a success: the handle and the position are filled in as usual.
  pci->flags = AnyVisiblePixel(image) ? CURSOR_SHOWING : 0;
  pci->hCursor = handle;
  pci->ptScreenPos = image.position;
  return TRUE;
}

BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  if (piconinfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto cursor = FindCursor(hIcon);
  if (!cursor) return FALSE;
  // Held until the pixels are copied, so that GetCursorInfo on another thread cannot replace them
  // midway.
  std::lock_guard lock(cursor->mutex);
  // A system cursor that was never on screen here has no image to describe.
  if (!cursor->hasImage || cursor->image.width <= 0 || cursor->image.height <= 0) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  const CursorImage& image = cursor->image;
  void* colourBits = nullptr;
  void* maskBits = nullptr;
  HBITMAP colour = NewBitmap(image.width, image.height, &colourBits);
  HBITMAP mask = NewBitmap(image.width, image.height, &maskBits);
  if (colour == nullptr || mask == nullptr) {
    // One bitmap may exist without the other, so each is checked before it is deleted.
    if (colour != nullptr) DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // B, G, R, A in memory is ARGB in a little-endian word.
  std::copy(image.argb.begin(), image.argb.end(), static_cast<std::uint32_t*>(colourBits));
  *piconinfo = ICONINFO{FALSE, static_cast<DWORD>(image.hotX), static_cast<DWORD>(image.hotY), mask, colour};
  // Both bitmaps now belong to the caller, who has to delete them.
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  // A system cursor is named by a small integer in the pointer's place. The cast keeps the low 16
  // bits, so a real string address could match an id by chance; the test against 0xFFFF below
  // rules that out.
  const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpCursorName));
  const bool known = std::any_of(std::begin(kSystemCursors), std::end(kSystemCursors),
                                 [id](const SystemCursorNames& cursor) { return cursor.id == id; });
  if (hInstance != nullptr || reinterpret_cast<std::uintptr_t>(lpCursorName) > 0xFFFF || !known) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return Handles().System(id);
}

BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH hbrFlickerFreeDraw,
                UINT diFlags) {
  // Only the plain form is accepted: natural size, no background brush, image and mask together.
  // Scaling or flags fail instead of being ignored.
  if (cxWidth != 0 || cyWidth != 0 || hbrFlickerFreeDraw != nullptr || diFlags != DI_NORMAL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcPixels target;
  // The blend writes straight into the memory of the DC's selected bitmap, so a DC that yields no
  // pixels fails here.
  if (!SelectedBitmapPixels(hdc, target)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto cursor = FindCursor(hIcon);
  if (!cursor) return FALSE;
  std::lock_guard lock(cursor->mutex);
  if (!cursor->hasImage) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  // Blends at (xLeft, yTop) without subtracting the hot spot; a caller drawing the pointer at its
  // screen position does that first.
  BlendCursorImage(cursor->image, xLeft, yTop, target.bits, target.width, target.height,
                   static_cast<std::size_t>(target.stride));
  return TRUE;
}
