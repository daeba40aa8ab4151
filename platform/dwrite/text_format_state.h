// Between the DirectWrite stand-in's Windows-facing side (dwrite_factory.cpp) and its pango back
// end (text_layout_pango.cpp, font_families_fontconfig.cpp): a text format as plain values, and
// what the Direct2D stand-in asks of a layout when it draws one.
#pragma once

#include <string>

#include "platform/dwrite/dwrite.h"

typedef struct _cairo cairo_t;

namespace brindle::platform {

struct TextFormatState {
  std::string family;  // UTF-8
  DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
  DWRITE_FONT_STYLE style = DWRITE_FONT_STYLE_NORMAL;
  float sizePixels = 0;
  std::u16string locale;
  DWRITE_TEXT_ALIGNMENT textAlignment = DWRITE_TEXT_ALIGNMENT_LEADING;
  DWRITE_PARAGRAPH_ALIGNMENT paragraphAlignment = DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
  DWRITE_WORD_WRAPPING wordWrapping = DWRITE_WORD_WRAPPING_WRAP;
  DWRITE_TRIMMING_GRANULARITY trimming = DWRITE_TRIMMING_GRANULARITY_NONE;
  bool ellipsis = false;  // a trimming sign was given
  DWRITE_LINE_SPACING_METHOD lineSpacingMethod = DWRITE_LINE_SPACING_METHOD_DEFAULT;
  float lineSpacing = 0;  // uniform: each line's height, and its baseline below its top
  float baseline = 0;
};

// Whether fontconfig knows a family of exactly that name (without case).
bool FontFamilyInstalled(const std::string& family);

IDWriteTextLayout* CreatePangoTextLayout(std::u16string_view text, const TextFormatState& format, float maxWidth,
                                         float maxHeight);

// Draws a layout of this stand-in with the context's current source at (x, y), clipped to its
// box when asked; false for a layout of another kind.
bool DrawTextLayoutWithCairo(IDWriteTextLayout* layout, cairo_t* cairo, float x, float y, bool clip);

}  // namespace brindle::platform
