// DirectWrite (dwrite.h), the subset the panel lays text out with: DWriteCreateFactory; the
// system font collection's FindFamilyName; text formats; text layouts with alignment, vertical
// centring, no wrapping, ellipsis trimming, uniform line spacing and metrics; rendering parameters.
//
// Fonts come from fontconfig and layouts are pango's. FindFamilyName matches a fontconfig family
// exactly (without case); CreateTextFormat succeeds for any family, as DirectWrite does, and text
// of a family that is not installed is drawn in fontconfig's default face, except the monospace
// families "Cascadia Mono" and "Consolas", which fall back to fontconfig's monospace face.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

using UINT32 = std::uint32_t;

constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);

enum DWRITE_FACTORY_TYPE { DWRITE_FACTORY_TYPE_SHARED = 0, DWRITE_FACTORY_TYPE_ISOLATED = 1 };
enum DWRITE_FONT_WEIGHT {
  DWRITE_FONT_WEIGHT_NORMAL = 400,
  DWRITE_FONT_WEIGHT_MEDIUM = 500,
  DWRITE_FONT_WEIGHT_SEMI_BOLD = 600,
  DWRITE_FONT_WEIGHT_BOLD = 700
};
enum DWRITE_FONT_STYLE { DWRITE_FONT_STYLE_NORMAL = 0, DWRITE_FONT_STYLE_OBLIQUE = 1, DWRITE_FONT_STYLE_ITALIC = 2 };
enum DWRITE_FONT_STRETCH { DWRITE_FONT_STRETCH_NORMAL = 5 };
enum DWRITE_TEXT_ALIGNMENT {
  DWRITE_TEXT_ALIGNMENT_LEADING = 0,
  DWRITE_TEXT_ALIGNMENT_TRAILING = 1,
  DWRITE_TEXT_ALIGNMENT_CENTER = 2,
  DWRITE_TEXT_ALIGNMENT_JUSTIFIED = 3
};
enum DWRITE_PARAGRAPH_ALIGNMENT {
  DWRITE_PARAGRAPH_ALIGNMENT_NEAR = 0,
  DWRITE_PARAGRAPH_ALIGNMENT_FAR = 1,
  DWRITE_PARAGRAPH_ALIGNMENT_CENTER = 2
};
enum DWRITE_WORD_WRAPPING { DWRITE_WORD_WRAPPING_WRAP = 0, DWRITE_WORD_WRAPPING_NO_WRAP = 1 };
enum DWRITE_LINE_SPACING_METHOD { DWRITE_LINE_SPACING_METHOD_DEFAULT = 0, DWRITE_LINE_SPACING_METHOD_UNIFORM = 1 };
enum DWRITE_TRIMMING_GRANULARITY {
  DWRITE_TRIMMING_GRANULARITY_NONE = 0,
  DWRITE_TRIMMING_GRANULARITY_CHARACTER = 1,
  DWRITE_TRIMMING_GRANULARITY_WORD = 2
};
enum DWRITE_RENDERING_MODE {
  DWRITE_RENDERING_MODE_DEFAULT = 0,
  DWRITE_RENDERING_MODE_ALIASED = 1,
  DWRITE_RENDERING_MODE_GDI_CLASSIC = 2,
  DWRITE_RENDERING_MODE_GDI_NATURAL = 3,
  DWRITE_RENDERING_MODE_NATURAL = 4,
  DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC = 5,
  DWRITE_RENDERING_MODE_OUTLINE = 6
};
enum DWRITE_PIXEL_GEOMETRY { DWRITE_PIXEL_GEOMETRY_FLAT = 0, DWRITE_PIXEL_GEOMETRY_RGB = 1, DWRITE_PIXEL_GEOMETRY_BGR = 2 };

struct DWRITE_TRIMMING {
  DWRITE_TRIMMING_GRANULARITY granularity;
  UINT32 delimiter;
  UINT32 delimiterCount;
};

struct DWRITE_TEXT_METRICS {
  float left;
  float top;
  float width;  // without trailing white space
  float widthIncludingTrailingWhitespace;
  float height;
  float layoutWidth;
  float layoutHeight;
  UINT32 maxBidiReorderingDepth;
  UINT32 lineCount;
};

struct IDWriteInlineObject : IUnknown {};

struct IDWriteFontCollection : IUnknown {
  // S_OK with exists FALSE (and index UINT_MAX) when no installed family has that name.
  virtual HRESULT FindFamilyName(const WCHAR* familyName, UINT32* index, BOOL* exists) = 0;
};

struct IDWriteRenderingParams : IUnknown {
  virtual float GetGamma() = 0;
  virtual float GetEnhancedContrast() = 0;
  virtual float GetClearTypeLevel() = 0;
  virtual DWRITE_PIXEL_GEOMETRY GetPixelGeometry() = 0;
  virtual DWRITE_RENDERING_MODE GetRenderingMode() = 0;
};

struct IDWriteTextFormat : IUnknown {
  // E_INVALIDARG for a value outside the enumeration.
  virtual HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) = 0;
  virtual HRESULT SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) = 0;
  virtual HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING wrapping) = 0;
  virtual HRESULT SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* trimmingSign) = 0;
  // Uniform: every line `lineSpacing` high with its baseline `baseline` below the line's top;
  // E_INVALIDARG for another method or a negative value. Default: the font's own line height.
  virtual HRESULT SetLineSpacing(DWRITE_LINE_SPACING_METHOD method, float lineSpacing, float baseline) = 0;
  virtual DWRITE_TEXT_ALIGNMENT GetTextAlignment() = 0;
  virtual DWRITE_PARAGRAPH_ALIGNMENT GetParagraphAlignment() = 0;
  virtual DWRITE_WORD_WRAPPING GetWordWrapping() = 0;
  virtual float GetFontSize() = 0;
  virtual DWRITE_FONT_WEIGHT GetFontWeight() = 0;
  virtual UINT32 GetFontFamilyNameLength() = 0;
  // E_NOT_SUFFICIENT_BUFFER when the name and its terminator do not fit.
  virtual HRESULT GetFontFamilyName(WCHAR* familyName, UINT32 nameSize) = 0;
  virtual UINT32 GetLocaleNameLength() = 0;
  virtual HRESULT GetLocaleName(WCHAR* localeName, UINT32 nameSize) = 0;
};

struct IDWriteTextLayout : IDWriteTextFormat {
  virtual HRESULT GetMetrics(DWRITE_TEXT_METRICS* metrics) = 0;
  virtual float GetMaxWidth() = 0;
  virtual float GetMaxHeight() = 0;
};

struct IDWriteFactory : IUnknown {
  virtual HRESULT GetSystemFontCollection(IDWriteFontCollection** collection, BOOL checkForUpdates) = 0;
  // E_INVALIDARG for a size that is not positive or a null family or locale.
  virtual HRESULT CreateTextFormat(const WCHAR* familyName, IDWriteFontCollection* collection,
                                   DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch,
                                   float fontSize, const WCHAR* localeName, IDWriteTextFormat** format) = 0;
  virtual HRESULT CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, float maxWidth,
                                   float maxHeight, IDWriteTextLayout** layout) = 0;
  virtual HRESULT CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign) = 0;
  // The system's defaults: gamma 1.8, enhanced contrast 0.5, ClearType level 1, RGB, DEFAULT.
  virtual HRESULT CreateRenderingParams(IDWriteRenderingParams** params) = 0;
  virtual HRESULT CreateCustomRenderingParams(float gamma, float enhancedContrast, float clearTypeLevel,
                                              DWRITE_PIXEL_GEOMETRY pixelGeometry,
                                              DWRITE_RENDERING_MODE renderingMode,
                                              IDWriteRenderingParams** params) = 0;
};

// E_POINTER for a null out pointer. The shared factory is one object of the process.
HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE factoryType, IDWriteFactory** factory);
