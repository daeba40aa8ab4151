/*
 * Keeps the text formats in one static array indexed by SetupFont. InitSetupResources fills it at
 * window creation and again after each DPI change, and ReleaseSetupResources empties it. The array
 * owns the formats: a pointer from SetupTextFormat is borrowed and must not be kept across either
 * call.
 */
#include "setup/window/setup_resources.h"

#include <array>

#include "panel/drawing/drawing_resources.h"
#include "platform/windows.h"

namespace brindle {
namespace {

std::array<IDWriteTextFormat*, kSetupFontCount>& Formats() {
  static std::array<IDWriteTextFormat*, kSetupFontCount> formats{};
  return formats;
}

void ReleaseFormats() {
  // The loop variable is a reference to the slot, so the null is written back and a second release
  // finds nothing to free.
  for (IDWriteTextFormat*& format : Formats()) {
    if (format != nullptr) format->Release();
    format = nullptr;
  }
}

std::u16string UserLocale() {
  WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0 && name[0] != 0) return name;
  return u"en-US";
}

}  // namespace

IDWriteTextFormat* CreateSetupTextFormat(const std::u16string& family, float points, DWRITE_FONT_WEIGHT weight) {
  // Read at the first call and kept for the rest of the process.
  static const std::u16string locale = UserLocale();
  return MakeTextFormat(family, locale, points, weight);
}

void InitSetupResources() {
  // The text scale has to be current before the formats are made, as their point sizes are scaled
  // when they are created.
  LoadTextScale();
  EnsureD2DResources();
  ApplyTextRenderingParams();  // for the DPI the window has now
  ReleaseFormats();
  auto& formats = Formats();
  IDWriteTextFormat* title = CreateSetupTextFormat(u"Segoe UI Variable Text", 18, DWRITE_FONT_WEIGHT_BOLD);
  // Only the title has a second family to try; if this fails too, its slot stays null.
  if (title == nullptr) title = CreateSetupTextFormat(u"Segoe UI", 18, DWRITE_FONT_WEIGHT_BOLD);
  formats[static_cast<int>(SetupFont::Title)] = title;
  formats[static_cast<int>(SetupFont::Subtitle)] = CreateSetupTextFormat(u"Segoe UI", 12.5f, DWRITE_FONT_WEIGHT_NORMAL);
  formats[static_cast<int>(SetupFont::Toggle)] = CreateSetupTextFormat(u"Segoe UI", 12.5f, DWRITE_FONT_WEIGHT_NORMAL);
  formats[static_cast<int>(SetupFont::Status)] = CreateSetupTextFormat(u"Segoe UI", 13, DWRITE_FONT_WEIGHT_SEMI_BOLD);
  formats[static_cast<int>(SetupFont::Link)] = CreateSetupTextFormat(u"Segoe UI", 11.5f, DWRITE_FONT_WEIGHT_NORMAL);
  formats[static_cast<int>(SetupFont::Folder)] = CreateSetupTextFormat(u"Consolas", 11, DWRITE_FONT_WEIGHT_NORMAL);
}

IDWriteTextFormat* SetupTextFormat(SetupFont font) { return Formats()[static_cast<int>(font)]; }

void ReleaseSetupResources() {
  ReleaseFormats();
  ReleaseD2DResources();
}

}  // namespace brindle
