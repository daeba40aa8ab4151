/*
 * Builds the DirectWrite text formats the panel draws with and stores them in the shared drawing
 * resources. InitPanelTypography drives it: it prepares the factory and the text scale, settles a
 * locale from the panel language or Windows, then makes one format per text role and swaps it into
 * its slot. The UI family is picked once per process from the installed fonts, while the formats
 * can be rebuilt by another call. A slot can hold null when its format could not be made.
 */
#include <cmath>
#include <mutex>

#include "panel/drawing/drawing_resources.h"
#include "panel/panel_state.h"
#include "platform/windows.h"

namespace brindle {

// Tries the families in order of preference and takes the first that is installed. Without a
// factory or a font collection the answer is Segoe UI, so the result is never empty.
std::u16string ChooseUiFontFamily() {
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (writeFactory == nullptr) return u"Segoe UI";
  IDWriteFontCollection* fonts = nullptr;
  if (FAILED(writeFactory->GetSystemFontCollection(&fonts, FALSE)) || fonts == nullptr) return u"Segoe UI";
  std::u16string chosen = u"Segoe UI";
  for (const char16_t* family : {u"Inter", u"Segoe UI Variable Text", u"Segoe UI Variable", u"Segoe UI"}) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    // The call also succeeds for a family that is not installed, so exists has to be tested as
    // well.
    if (SUCCEEDED(fonts->FindFamilyName(family, &index, &exists)) && exists) {
      chosen = family;
      break;
    }
  }
  // GetSystemFontCollection handed over a reference, and the break above leads here too, so it is
  // released on both ways out of the loop.
  fonts->Release();
  return chosen;
}

// The first call fixes the family for the life of the process. The factory must exist by then, or
// the Segoe UI fallback stays even when a preferred font is installed.
const std::u16string& UiFontFamily() {
  static std::once_flag once;
  static std::u16string family;
  std::call_once(once, [] { family = ChooseUiFontFamily(); });
  return family;
}

// Matches the whole tag exactly: "de" gives de-DE, but "de-AT" gives an empty string, which leaves
// the choice to the caller.
std::u16string UiLanguageToLocale(const std::string& language) {
  struct Entry {
    const char* language;
    const char16_t* locale;
  };
  static constexpr Entry kLocales[] = {{"zh-Hans", u"zh-CN"}, {"zh-Hant", u"zh-TW"}, {"ja", u"ja-JP"},
                                       {"ko", u"ko-KR"},      {"de", u"de-DE"},      {"fr", u"fr-FR"},
                                       {"es", u"es-ES"},      {"pt", u"pt-BR"},      {"en", u"en-US"}};
  for (const Entry& entry : kLocales) {
    if (language == entry.language) return entry.locale;
  }
  return {};
}

// The caller owns the returned reference and must release it; null means there was no factory or
// the creation failed.
IDWriteTextFormat* MakeTextFormat(const std::u16string& family, const std::u16string& locale, float sizeDip,
                                  DWRITE_FONT_WEIGHT weight) {
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (writeFactory == nullptr) return nullptr;
  IDWriteTextFormat* format = nullptr;
  // The size is rounded after scaling, so text gets a whole em size: a scaled 15.25 becomes 15.
  if (FAILED(writeFactory->CreateTextFormat(family.c_str(), nullptr, weight, DWRITE_FONT_STYLE_NORMAL,
                                            DWRITE_FONT_STRETCH_NORMAL, std::round(ScaleDipF(sizeDip)), locale.c_str(),
                                            &format))) {
    return nullptr;
  }
  return format;
}

// The order matters: the factory has to exist before a family is looked up or a format made, and
// the text scale is loaded before the sizes are computed. Call it again to apply a new language or
// scale.
void InitPanelTypography() {
  EnsureD2DResources();
  ApplyTextRenderingParams();
  LoadTextScale();
  std::u16string locale = UiLanguageToLocale(Panel().status.language);
  // The panel language decides first, then the user's Windows locale, then en-US, so
  // CreateTextFormat does not get an empty locale.
  if (locale.empty()) {
    WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) locale = name;
  }
  if (locale.empty()) locale = u"en-US";

  struct FormatSpec {
    TextFormatId id;
    float sizeDip;
    DWRITE_FONT_WEIGHT weight;
  };
  static constexpr FormatSpec kFormats[] = {
      {TextFormatId::FontBody, 13, DWRITE_FONT_WEIGHT_NORMAL},
      {TextFormatId::FontBodyMedium, 13, DWRITE_FONT_WEIGHT_MEDIUM},
      {TextFormatId::FontBodySemibold, 13, DWRITE_FONT_WEIGHT_SEMI_BOLD},
      {TextFormatId::FontSmall, 12.2f, DWRITE_FONT_WEIGHT_NORMAL},
      {TextFormatId::FontTitle, 15, DWRITE_FONT_WEIGHT_SEMI_BOLD},
      {TextFormatId::FontRowTitle, 14, DWRITE_FONT_WEIGHT_SEMI_BOLD},
      {TextFormatId::FontTab, 12, DWRITE_FONT_WEIGHT_MEDIUM},
      {TextFormatId::FontTabSelected, 12, DWRITE_FONT_WEIGHT_SEMI_BOLD},
  };
  auto& formats = Drawing().textFormats;
  // Releases the format the slot held before storing the new one, whose reference the slot takes
  // over. Pointers copied from a slot earlier must not be used after this.
  const auto replace = [&formats](TextFormatId id, IDWriteTextFormat* format) {
    IDWriteTextFormat*& slot = formats[static_cast<int>(id)];
    if (slot != nullptr) slot->Release();
    slot = format;
  };
  for (const FormatSpec& spec : kFormats) replace(spec.id, MakeTextFormat(UiFontFamily(), locale, spec.sizeDip, spec.weight));
  IDWriteTextFormat* mono = MakeTextFormat(u"Cascadia Mono", locale, 11.5f, DWRITE_FONT_WEIGHT_NORMAL);
  if (mono == nullptr) mono = MakeTextFormat(u"Consolas", locale, 11.5f, DWRITE_FONT_WEIGHT_NORMAL);
  replace(TextFormatId::FontMono, mono);
}

}  // namespace brindle
