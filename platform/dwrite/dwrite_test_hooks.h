// What tests may ask of the DirectWrite stand-in beyond DirectWrite itself.
#pragma once

#include "platform/dwrite/dwrite.h"

namespace brindle::platform {

// Characters of the layout's text that no installed font could show (pango's count); -1 for a
// layout of another kind.
int TextLayoutUnknownGlyphCount(IDWriteTextLayout* layout);

}  // namespace brindle::platform
