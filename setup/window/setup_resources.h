// The setup window's drawing resources: the drawing kit's factories and DC render target, and
// six text formats of its own. UI thread only; a resource that cannot be made leaves the part
// that needs it blank.
#pragma once

#include <string>

#include "platform/dwrite/dwrite.h"

namespace brindle {

enum class SetupFont {
  Title,
  Subtitle,
  Toggle,  // toggle labels and the error text
  Status,  // status texts and the main button
  Link,
  Folder,
};
inline constexpr int kSetupFontCount = 6;

// Re-reads the Windows text size into the kit's scale (100..225), makes the kit's factories and
// DC render target when missing (text rendering for the kit's DPI), and makes the six formats
// again for the current scale and language.
void InitSetupResources();
// A format of that family and size in points (scaled and rounded), or null.
IDWriteTextFormat* CreateSetupTextFormat(const std::u16string& family, float points, DWRITE_FONT_WEIGHT weight);
IDWriteTextFormat* SetupTextFormat(SetupFont font);
// Releases the six formats and the kit's resources, at the end of the message loop.
void ReleaseSetupResources();

}  // namespace brindle
