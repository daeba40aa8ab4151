/*
 * Turns the Windows-facing calls into plain values and passes them to the fontconfig and pango
 * code. A caller gets the factory from DWriteCreateFactory, makes a format from it, and passes
 * that format back to CreateTextLayout, which reads its TextFormatState through StateOf and hands
 * it on. Bad arguments are refused here with an HRESULT before an object is built. The factory
 * itself holds no fields, so the calls share no state through it.
 */
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/combase/com_object.h"
#include "platform/dwrite/dwrite.h"
#include "platform/dwrite/text_format_base.h"
#include "platform/dwrite/text_format_state.h"

namespace brindle::platform {
namespace {

// Reads up to the zero terminator, so the text must have one. Null gives an empty string; callers
// that treat null as an error test for it first.
std::u16string WideText(const WCHAR* text) {
  std::u16string out;
  if (text != nullptr) {
    while (*text != 0) out.push_back(*text++);
  }
  return out;
}

class SystemFontCollection final : public ComObject<IDWriteFontCollection> {
 public:
  HRESULT FindFamilyName(const WCHAR* familyName, UINT32* index, BOOL* exists) override {
    if (familyName == nullptr || index == nullptr || exists == nullptr) return E_INVALIDARG;
    // An unknown family is an answer and not a failure: the call still returns S_OK, and exists
    // carries the result. The index is 0 for any family found, so it does not tell two families
    // apart.
    const bool found = FontFamilyInstalled(Utf16ToUtf8(WideText(familyName)));
    *exists = found ? TRUE : FALSE;
    *index = found ? 0 : 0xFFFFFFFFu;
    return S_OK;
  }
};

class RenderingParams final : public ComObject<IDWriteRenderingParams> {
 public:
  RenderingParams(float gamma, float contrast, float level, DWRITE_PIXEL_GEOMETRY geometry, DWRITE_RENDERING_MODE mode)
      : gamma_(gamma), contrast_(contrast), level_(level), geometry_(geometry), mode_(mode) {}
  float GetGamma() override { return gamma_; }
  float GetEnhancedContrast() override { return contrast_; }
  float GetClearTypeLevel() override { return level_; }
  DWRITE_PIXEL_GEOMETRY GetPixelGeometry() override { return geometry_; }
  DWRITE_RENDERING_MODE GetRenderingMode() override { return mode_; }

 private:
  float gamma_;
  float contrast_;
  float level_;
  DWRITE_PIXEL_GEOMETRY geometry_;
  DWRITE_RENDERING_MODE mode_;
};

class TextFormat final : public TextFormatBase<IDWriteTextFormat> {
 public:
  using TextFormatBase::TextFormatBase;
};

// The ellipsis sign carries nothing: the layout draws pango's ellipsis.
class EllipsisSign final : public ComObject<IDWriteInlineObject> {};

// The two casts cover the two classes that carry a TextFormatState; they have no common base that
// exposes it. The layout class is private to another file, so its template base is asked for
// instead. A null or foreign format gives null, which callers turn into E_INVALIDARG. The pointer
// refers into the format and lasts no longer than it.
const TextFormatState* StateOf(IDWriteTextFormat* format) {
  if (auto* plain = dynamic_cast<TextFormat*>(format)) return &plain->state();
  if (auto* layout = dynamic_cast<TextFormatBase<IDWriteTextLayout>*>(format)) return &layout->state();
  return nullptr;
}

class Factory final : public IDWriteFactory {
 public:
  // One shared factory for the process, never freed: references only count.
  ULONG AddRef() override { return 2; }
  // Both counts are constants, so extra or missing Release calls have no effect on the static
  // object that DWriteCreateFactory hands out.
  ULONG Release() override { return 1; }

  HRESULT GetSystemFontCollection(IDWriteFontCollection** collection, BOOL) override {
    if (collection == nullptr) return E_INVALIDARG;
    *collection = new SystemFontCollection();
    return S_OK;
  }

  HRESULT CreateTextFormat(const WCHAR* familyName, IDWriteFontCollection*, DWRITE_FONT_WEIGHT weight,
                           DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH, float fontSize, const WCHAR* localeName,
                           IDWriteTextFormat** format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = nullptr;
    // Written as !(fontSize > 0) so that NaN is refused along with zero and negative sizes;
    // fontSize <= 0 would let NaN through.
    if (familyName == nullptr || localeName == nullptr || !(fontSize > 0) || weight < 1 || weight > 999) {
      return E_INVALIDARG;
    }
    // Alignment, wrapping, trimming and line spacing start at the defaults of TextFormatState and
    // change only through the setters. The collection and stretch arguments have no influence on
    // the format.
    TextFormatState state;
    state.family = Utf16ToUtf8(WideText(familyName));
    state.weight = weight;
    state.style = style;
    state.sizePixels = fontSize;
    state.locale = WideText(localeName);
    *format = new TextFormat(std::move(state));
    return S_OK;
  }

  HRESULT CreateTextLayout(const WCHAR* text, UINT32 length, IDWriteTextFormat* format, float maxWidth,
                           float maxHeight, IDWriteTextLayout** layout) override {
    if (layout == nullptr) return E_INVALIDARG;
    *layout = nullptr;
    const TextFormatState* state = StateOf(format);
    // Null text is accepted only with length 0 and becomes an empty view. The layout copies the
    // state, so later setter calls on the format do not reach a layout already made.
    if (state == nullptr || (text == nullptr && length != 0) || maxWidth < 0 || maxHeight < 0) return E_INVALIDARG;
    *layout = CreatePangoTextLayout(std::u16string_view(text == nullptr ? u"" : text, length), *state, maxWidth,
                                    maxHeight);
    return *layout != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CreateEllipsisTrimmingSign(IDWriteTextFormat* format, IDWriteInlineObject** sign) override {
    if (sign == nullptr) return E_INVALIDARG;
    *sign = nullptr;
    // The format only has to be one of ours; nothing is read from it, and the sign keeps no link
    // to it.
    if (StateOf(format) == nullptr) return E_INVALIDARG;
    *sign = new EllipsisSign();
    return S_OK;
  }

  HRESULT CreateRenderingParams(IDWriteRenderingParams** params) override {
    if (params == nullptr) return E_INVALIDARG;
    *params = new RenderingParams(1.8f, 0.5f, 1.0f, DWRITE_PIXEL_GEOMETRY_RGB, DWRITE_RENDERING_MODE_DEFAULT);
    return S_OK;
  }

  HRESULT CreateCustomRenderingParams(float gamma, float enhancedContrast, float clearTypeLevel,
                                      DWRITE_PIXEL_GEOMETRY pixelGeometry, DWRITE_RENDERING_MODE renderingMode,
                                      IDWriteRenderingParams** params) override {
    // The out pointer is cleared before the range checks, so a caller that ignores E_INVALIDARG
    // finds null and not a stale pointer.
    if (params == nullptr) return E_INVALIDARG;
    *params = nullptr;
    // Documented ranges: gamma 1 to 256 exclusive of 0, contrast and level 0 and up.
    if (!(gamma > 0 && gamma <= 256) || enhancedContrast < 0 || clearTypeLevel < 0 || clearTypeLevel > 1 ||
        pixelGeometry < DWRITE_PIXEL_GEOMETRY_FLAT || pixelGeometry > DWRITE_PIXEL_GEOMETRY_BGR ||
        renderingMode < DWRITE_RENDERING_MODE_DEFAULT || renderingMode > DWRITE_RENDERING_MODE_OUTLINE) {
      return E_INVALIDARG;
    }
    *params = new RenderingParams(gamma, enhancedContrast, clearTypeLevel, pixelGeometry, renderingMode);
    return S_OK;
  }
};

}  // namespace
}  // namespace brindle::platform

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE factoryType, IDWriteFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  if (factoryType != DWRITE_FACTORY_TYPE_SHARED && factoryType != DWRITE_FACTORY_TYPE_ISOLATED) return E_INVALIDARG;
  // A local static is initialised once even when threads race on the first call. Both factory
  // types receive this same object.
  static brindle::platform::Factory shared;
  *factory = &shared;
  return S_OK;
}
