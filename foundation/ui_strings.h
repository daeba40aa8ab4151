// The user-interface strings in nine languages and the rules that pick a language. Texts are
// UTF-8 and may hold the placeholders "{n}", "{name}", "{version}", "{host}" and "{error}",
// which callers fill with ReplaceAll.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

constexpr std::size_t kUiLanguageCount = 9;
constexpr std::size_t kUiStringCount = 99;

// One language's texts by id; a null cell shows the English text.
using UiStringColumn = std::array<const char*, kUiStringCount>;

struct UiStringTable {
  // "en", "zh-Hans", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt".
  std::array<const char*, kUiLanguageCount> languageCodes;
  std::array<const UiStringColumn*, kUiLanguageCount> columns;  // Same order as the codes.
};

const UiStringTable& GetUiStringTable();

// Index of one of the nine codes by exact match; anything else is 0 (English).
std::size_t LanguageIndex(std::string_view code);
// One of the nine codes or "system", from a setting or a Windows/Linux-style language name.
std::string NormalizeLanguage(std::string_view code);
// One of the nine codes, from the Windows UI language, else the user locale, else "en".
std::string DetectSystemLanguage();
// NormalizeLanguage, with "system" replaced by DetectSystemLanguage.
std::string ResolveLanguage(std::string_view code);
// The text of one id in the language `code` ("system" or empty: the system's); an unlisted code
// gives English, an id out of range the empty string.
std::u16string LocalizedString(std::string_view code, int id);

struct LanguageChoice {
  std::string code;
  std::u16string displayName;  // In its own language.
};
// "system" followed by the nine languages, for the setup window's language menu.
const std::vector<LanguageChoice>& LanguageChoices();

}  // namespace brindle
