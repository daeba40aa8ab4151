// The IDWriteTextFormat members a text format and a text layout share, over TextFormatState.
#pragma once

#include <cstring>

#include "platform/base/utf_conversion.h"
#include "platform/combase/com_object.h"
#include "platform/dwrite/text_format_state.h"

namespace brindle::platform {

// Interface is the COM interface to implement, so formats and layouts get the same setters without
// sharing a concrete base. Each setter checks its arguments before it writes, so a refused call
// leaves the state as it was, and ends in Changed so that a derived class can react.
template <typename Interface>
class TextFormatBase : public ComObject<Interface> {
 public:
  explicit TextFormatBase(TextFormatState state) : state_(std::move(state)) {}

  HRESULT SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) override {
    if (alignment < DWRITE_TEXT_ALIGNMENT_LEADING || alignment > DWRITE_TEXT_ALIGNMENT_JUSTIFIED) return E_INVALIDARG;
    state_.textAlignment = alignment;
    return Changed();
  }
  HRESULT SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) override {
    if (alignment < DWRITE_PARAGRAPH_ALIGNMENT_NEAR || alignment > DWRITE_PARAGRAPH_ALIGNMENT_CENTER) {
      return E_INVALIDARG;
    }
    state_.paragraphAlignment = alignment;
    return Changed();
  }
  HRESULT SetWordWrapping(DWRITE_WORD_WRAPPING wrapping) override {
    if (wrapping != DWRITE_WORD_WRAPPING_WRAP && wrapping != DWRITE_WORD_WRAPPING_NO_WRAP) return E_INVALIDARG;
    state_.wordWrapping = wrapping;
    return Changed();
  }
  HRESULT SetTrimming(const DWRITE_TRIMMING* trimming, IDWriteInlineObject* sign) override {
    if (trimming == nullptr) return E_INVALIDARG;
    if (trimming->granularity < DWRITE_TRIMMING_GRANULARITY_NONE ||
        trimming->granularity > DWRITE_TRIMMING_GRANULARITY_WORD) {
      return E_INVALIDARG;
    }
    state_.trimming = trimming->granularity;
    // An ellipsis needs both a sign and a granularity: CHARACTER with a null sign gives false, and
    // so does NONE with a sign. Only this flag is kept, so the sign object may go away after the
    // call.
    state_.ellipsis = sign != nullptr && trimming->granularity != DWRITE_TRIMMING_GRANULARITY_NONE;
    return Changed();
  }
  HRESULT SetLineSpacing(DWRITE_LINE_SPACING_METHOD method, float lineSpacing, float baseline) override {
    if (method != DWRITE_LINE_SPACING_METHOD_DEFAULT && method != DWRITE_LINE_SPACING_METHOD_UNIFORM) {
      return E_INVALIDARG;
    }
    // Negative values are refused for the default method too, and accepted ones are stored with
    // it, though the layout reads them only when the method is uniform.
    if (lineSpacing < 0 || baseline < 0) return E_INVALIDARG;
    state_.lineSpacingMethod = method;
    state_.lineSpacing = lineSpacing;
    state_.baseline = baseline;
    return Changed();
  }
  DWRITE_TEXT_ALIGNMENT GetTextAlignment() override { return state_.textAlignment; }
  DWRITE_PARAGRAPH_ALIGNMENT GetParagraphAlignment() override { return state_.paragraphAlignment; }
  DWRITE_WORD_WRAPPING GetWordWrapping() override { return state_.wordWrapping; }
  float GetFontSize() override { return state_.sizePixels; }
  DWRITE_FONT_WEIGHT GetFontWeight() override { return state_.weight; }
  // The family is held as UTF-8, so it is converted before counting: the result is in UTF-16 units
  // without the terminator, not in bytes.
  UINT32 GetFontFamilyNameLength() override { return static_cast<UINT32>(Utf8ToUtf16(state_.family).size()); }
  HRESULT GetFontFamilyName(WCHAR* name, UINT32 size) override { return CopyName(Utf8ToUtf16(state_.family), name, size); }
  UINT32 GetLocaleNameLength() override { return static_cast<UINT32>(state_.locale.size()); }
  HRESULT GetLocaleName(WCHAR* name, UINT32 size) override { return CopyName(state_.locale, name, size); }

  const TextFormatState& state() const { return state_; }

 protected:
  // A layout rebuilds its lines here.
  virtual void OnFormatChanged() {}

 private:
  // The hook runs after the new value is stored, so an override reads the updated state. The
  // constructor does not call it; a derived class that needs a first build must do that itself.
  HRESULT Changed() {
    OnFormatChanged();
    return S_OK;
  }
  // The size counts the terminator: "Consolas" has 8 units and needs a size of 9, while 8 is
  // refused with nothing written. A null buffer gets the same error.
  static HRESULT CopyName(const std::u16string& text, WCHAR* out, UINT32 size) {
    if (out == nullptr || size < text.size() + 1) return E_NOT_SUFFICIENT_BUFFER;
    std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
    out[text.size()] = 0;
    return S_OK;
  }

  TextFormatState state_;
};

}  // namespace brindle::platform
