/*
 * Keeps brushes, bitmaps, fonts and DCs as shared objects in the process's handle table and
 * implements the GDI calls that create, select and delete them. Handles are resolved by Lookup,
 * which also checks the kind, or by LookupAny when several kinds will do. A DC stores the handles
 * selected into it, while a bitmap counts the DCs holding it; SelectObject, DeleteDC and
 * DeleteObject must keep that count in step. Drawing code elsewhere reaches a DC's pixels, text
 * state and drawn flag through the helper functions in the middle.
 */
#include "platform/gdi32/gdi_objects.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

// GDI objects share the handle table under one type; the kind tells them apart.
enum class GdiKind { kBrush, kBitmap, kDc, kFont };

// The handle table knows these objects only as kOther, so the kind stored here is what makes a
// downcast to a concrete class valid.
class GdiObject : public KernelObject {
 public:
  explicit GdiObject(GdiKind kind) : KernelObject(ObjectType::kOther), kind_(kind) {}
  GdiKind kind() const { return kind_; }

 private:
  GdiKind kind_;
};

class GdiBrush final : public GdiObject {
 public:
  explicit GdiBrush(COLORREF color) : GdiObject(GdiKind::kBrush), color(color) {}
  const COLORREF color;
};

class GdiBitmap final : public GdiObject {
 public:
  // Four bytes a pixel, zeroed by the vector. At CreateDIBSection's limit of 16384 by 16384 this
  // is 1 GiB.
  GdiBitmap(int width, int height, bool topDown)
      : GdiObject(GdiKind::kBitmap), width(width), height(height), topDown(topDown),
        bits(static_cast<std::size_t>(width) * height * 4) {}
  const int width;
  const int height;
  const bool topDown;
  // Must not be resized: CreateDIBSection and SelectedBitmapPixels hand out pointers into it.
  std::vector<std::uint8_t> bits;
  // Stays 0 or 1, since SelectObject refuses a second DC; the stock bitmap is not counted.
  int selections = 0;  // DCs holding it
};

class GdiFont final : public GdiObject {
 public:
  explicit GdiFont(FontDescription description) : GdiObject(GdiKind::kFont), description(std::move(description)) {}
  const FontDescription description;
};

class GdiDc final : public GdiObject {
 public:
  GdiDc() : GdiObject(GdiKind::kDc) {}
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  // When its bits are set, they take precedence over any selected bitmap.
  DcPixels surface;  // set for a DC over memory it does not own
  // A new DC's defaults: black text on a white, opaque background.
  COLORREF textColor = 0x000000;
  COLORREF backgroundColor = 0xFFFFFF;
  int backgroundMode = OPAQUE;
  bool drawn = false;
};

template <typename T>
std::shared_ptr<T> Lookup(HANDLE handle, GdiKind kind) {
  // Not every kOther object is a GDI object: check before the cast.
  auto object = std::dynamic_pointer_cast<GdiObject>(LookupHandle(handle, ObjectType::kOther));
  // A handle of the wrong kind fails just like an unknown one, which makes the static cast below
  // valid.
  if (!object || object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// A new memory DC holds a stock 1x1 monochrome bitmap, as on Windows: selecting it back takes the
// DC's own bitmap out, so that the bitmap can be deleted. Any number of DCs may hold it, and
// deleting it does nothing.
HGDIOBJ StockBitmap() {
  // Inserted once, on first use, and kept, since DeleteObject leaves it alone. It is not top-down,
  // so SelectedBitmapPixels fails for a DC that has had no other bitmap selected.
  static const HGDIOBJ stock = InsertHandle(std::make_shared<GdiBitmap>(1, 1, false));
  return stock;
}

std::shared_ptr<GdiObject> LookupAny(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<GdiObject>(LookupHandle(handle, ObjectType::kOther));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

bool SelectedBitmapPixels(HDC hdc, DcPixels& pixels) {
  auto dc = Lookup<GdiDc>(hdc, GdiKind::kDc);
  if (dc && dc->surface.bits != nullptr) {
    pixels = dc->surface;
    return true;
  }
  if (!dc || dc->bitmap == nullptr) return false;
  auto bitmap = Lookup<GdiBitmap>(dc->bitmap, GdiKind::kBitmap);
  if (!bitmap || !bitmap->topDown) return false;
  // Borrowed memory: the caller gets no reference to the bitmap, so the pointer is good only while
  // the bitmap exists. Rows have no padding; a width of 100 gives a stride of 400.
  pixels = {bitmap->bits.data(), bitmap->width, bitmap->height, bitmap->width * 4};
  return true;
}

// Unlike CreateCompatibleDC, this selects no stock bitmap. The memory behind the pixels must
// outlive the DC's use.
HDC CreateDcOverPixels(const DcPixels& pixels) {
  auto dc = std::make_shared<GdiDc>();
  dc->surface = pixels;
  return InsertHandle(dc);
}

bool SolidBrushColor(HBRUSH handle, COLORREF& color) {
  auto brush = Lookup<GdiBrush>(handle, GdiKind::kBrush);
  if (!brush) return false;
  color = brush->color;
  return true;
}

bool DcTextState(HDC hdc, DcText& text) {
  auto dc = Lookup<GdiDc>(hdc, GdiKind::kDc);
  if (!dc) return false;
  // The font is null until one is selected.
  text = {dc->textColor, dc->backgroundColor, dc->backgroundMode, dc->font};
  return true;
}

void NoteDcDrawn(HDC hdc) {
  if (auto dc = Lookup<GdiDc>(hdc, GdiKind::kDc)) dc->drawn = true;
}

bool DcDrawn(HDC hdc) {
  auto dc = Lookup<GdiDc>(hdc, GdiKind::kDc);
  return dc && dc->drawn;
}

bool FontOf(HFONT handle, FontDescription& description) {
  auto font = Lookup<GdiFont>(handle, GdiKind::kFont);
  if (!font) return false;
  description = font->description;
  return true;
}

}  // namespace brindle::platform

using brindle::platform::GdiBitmap;
using brindle::platform::GdiBrush;
using brindle::platform::GdiDc;
using brindle::platform::GdiKind;

HBRUSH CreateSolidBrush(COLORREF color) {
  // A COLORREF keeps its colour in the low 24 bits; the top byte is dropped, so 0x02FF0000 is
  // stored as 0x00FF0000.
  return brindle::platform::InsertHandle(std::make_shared<GdiBrush>(color & 0x00FFFFFF));
}

BOOL DeleteObject(HGDIOBJ object) {
  auto found = brindle::platform::LookupAny(object);
  // DCs must go through DeleteDC, which also gives back the count on the selected bitmap.
  if (!found || found->kind() == GdiKind::kDc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object == brindle::platform::StockBitmap()) return TRUE;
  // Windows refuses to delete a bitmap that a DC still holds.
  if (found->kind() == GdiKind::kBitmap && static_cast<GdiBitmap&>(*found).selections > 0) return FALSE;
  return brindle::platform::RemoveHandle(object) ? TRUE : FALSE;
}

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<GdiDc>();
  // Gives the first SelectObject a bitmap handle to return, which the caller later selects to take
  // its own bitmap out.
  dc->bitmap = static_cast<HBITMAP>(brindle::platform::StockBitmap());
  return brindle::platform::InsertHandle(dc);
}

BOOL DeleteDC(HDC hdc) {
  auto dc = brindle::platform::Lookup<GdiDc>(hdc, GdiKind::kDc);
  if (!dc) return FALSE;
  // Without this the bitmap would still count as held by a DC that is gone, and DeleteObject would
  // refuse it from then on.
  if (dc->bitmap != nullptr && dc->bitmap != brindle::platform::StockBitmap()) {
    if (auto bitmap = brindle::platform::Lookup<GdiBitmap>(dc->bitmap, GdiKind::kBitmap)) --bitmap->selections;
  }
  return brindle::platform::RemoveHandle(hdc) ? TRUE : FALSE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  // Only uncompressed 32-bit sections are made, because the rest of the GDI code assumes four
  // bytes a pixel. A zero height is refused, but a negative one is valid.
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || info->bmiHeader.biBitCount != 32 ||
      info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
      info->bmiHeader.biWidth > 16384 || std::abs(info->bmiHeader.biHeight) > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG height = info->bmiHeader.biHeight;
  // The sign of the height gives the row order: -1080 makes 1080 top-down rows, 1080 makes them
  // bottom-up, which SelectedBitmapPixels does not accept.
  auto bitmap = std::make_shared<GdiBitmap>(info->bmiHeader.biWidth, height < 0 ? -height : height, height < 0);
  if (bits != nullptr) *bits = bitmap->bits.data();
  return brindle::platform::InsertHandle(bitmap);
}

// Returns the handle that was selected before, for the caller to restore. For a brush or font this
// is null the first time, as a new DC has neither.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = brindle::platform::Lookup<GdiDc>(hdc, GdiKind::kDc);
  auto found = brindle::platform::LookupAny(object);
  if (!dc || !found || found->kind() == GdiKind::kDc) return HGDI_ERROR;
  if (found->kind() == GdiKind::kBrush) return std::exchange(dc->brush, object);
  if (found->kind() == GdiKind::kFont) return std::exchange(dc->font, object);
  auto& bitmap = static_cast<GdiBitmap&>(*found);
  // Must come before the count check: the bitmap's count is already 1 because of this very DC, and
  // selecting it again would be refused.
  if (dc->bitmap == object) return object;
  if (object != brindle::platform::StockBitmap()) {
    if (bitmap.selections > 0) return HGDI_ERROR;  // a bitmap is in one DC at a time
    ++bitmap.selections;
  }
  // Selecting bitmap A and then the stock bitmap takes A's count from 0 to 1 and back to 0, after
  // which DeleteObject accepts A.
  if (dc->bitmap != nullptr && dc->bitmap != brindle::platform::StockBitmap()) {
    if (auto previous = brindle::platform::Lookup<GdiBitmap>(dc->bitmap, GdiKind::kBitmap)) --previous->selections;
  }
  return std::exchange(dc->bitmap, object);
}

HFONT CreateFontW(int cHeight, int, int, int, int cWeight, DWORD bItalic, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, LPCWSTR pszFaceName) {
  brindle::platform::FontDescription description;
  description.face = pszFaceName == nullptr ? std::u16string() : std::u16string(pszFaceName);
  description.height = cHeight;
  // FW_DONTCARE is 0 and becomes FW_NORMAL, 400, so users of the description get a real weight.
  description.weight = cWeight == FW_DONTCARE ? FW_NORMAL : cWeight;
  description.italic = bItalic != 0;
  return brindle::platform::InsertHandle(std::make_shared<brindle::platform::GdiFont>(std::move(description)));
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = brindle::platform::Lookup<GdiDc>(hdc, GdiKind::kDc);
  if (!dc) return CLR_INVALID;
  // With the top byte masked off, a stored colour cannot equal CLR_INVALID, so the returned
  // previous colour is distinct from a failure.
  return std::exchange(dc->textColor, color & 0x00FFFFFF);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = brindle::platform::Lookup<GdiDc>(hdc, GdiKind::kDc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->backgroundColor, color & 0x00FFFFFF);
}

int SetBkMode(HDC hdc, int mode) {
  auto dc = brindle::platform::Lookup<GdiDc>(hdc, GdiKind::kDc);
  // A return of 0 means failure only, since TRANSPARENT is 1 and OPAQUE is 2; refusing other modes
  // keeps it so.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->backgroundMode, mode);
}
