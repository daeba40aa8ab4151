#include "foundation/ui_strings.h"

#include <initializer_list>

#include "foundation/text.h"
#include "foundation/ui_string_table/ui_string_columns.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr UiStringTable kTable = {
    {"en", "zh-Hans", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt"},
    {&kUiStringsEn, &kUiStringsZhHans, &kUiStringsZhHant, &kUiStringsJa, &kUiStringsKo, &kUiStringsDe,
     &kUiStringsFr, &kUiStringsEs, &kUiStringsPt},
};

struct PrefixRule {
  const char* prefix;
  const char* language;
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The prefixes that name a language other than English, shared by the setting and the
// system-name tests; the first match wins.
constexpr PrefixRule kLanguagePrefixes[] = {
    {"zh-hant", "zh-Hant"}, {"zh-tw", "zh-Hant"}, {"zh-hk", "zh-Hant"}, {"zh-mo", "zh-Hant"},
    {"zh", "zh-Hans"},      {"ja", "ja"},         {"ko", "ko"},         {"de", "de"},
    {"fr", "fr"},           {"es", "es"},         {"pt", "pt"},
};

// The first of `first`, then of kLanguagePrefixes, that `text` starts with.
const char* FirstMatch(std::string_view text, std::initializer_list<PrefixRule> first = {}) {
  for (const auto& rule : first) {
    if (StartsWith(text, rule.prefix)) return rule.language;
  }
  for (const auto& rule : kLanguagePrefixes) {
    if (StartsWith(text, rule.prefix)) return rule.language;
  }
  return nullptr;
}

// The tests of DetectSystemLanguage on a lowered Windows locale name; English only where
// `withEnglish`.
const char* MatchSystemName(std::string_view lowered, bool withEnglish) {
  const char* match = FirstMatch(lowered);
  if (match == nullptr && withEnglish && StartsWith(lowered, "en")) match = "en";
  return match;
}

// A locale-name call's result (length with the terminator) as lowered UTF-8, or empty.
std::string LoweredName(const WCHAR* name, int lengthWithTerminator) {
  if (lengthWithTerminator <= 1) return {};
  return ToLowerAscii(WideToUtf8(std::u16string_view(name, static_cast<std::size_t>(lengthWithTerminator - 1))));
}

}  // namespace

const UiStringTable& GetUiStringTable() { return kTable; }

std::size_t LanguageIndex(std::string_view code) {
  for (std::size_t i = 0; i < kUiLanguageCount; ++i) {
    if (code == kTable.languageCodes[i]) return i;
  }
  return 0;
}

std::string NormalizeLanguage(std::string_view code) {
  if (code.empty() || code == "system") return "system";
  for (const char* known : kTable.languageCodes) {
    if (code == known) return known;
  }
  const std::string lowered = ToLowerAscii(std::string(code));
  // The underscore forms come from Linux-style names; "zh_mo" is not among them.
  const char* match = FirstMatch(
      lowered, {{"system", "system"}, {"zh_hant", "zh-Hant"}, {"zh_tw", "zh-Hant"}, {"zh_hk", "zh-Hant"}});
  if (match == nullptr && StartsWith(lowered, "en")) match = "en";
  return match ? match : "system";
}

std::string DetectSystemLanguage() {
  WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
  const int uiLength = LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH, 0);
  if (uiLength > 0) {
    if (const char* match = MatchSystemName(LoweredName(name, uiLength), true)) return match;
  }
  const int localeLength = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (localeLength <= 0) return "en";
  const char* match = MatchSystemName(LoweredName(name, localeLength), false);
  return match ? match : "en";
}

std::string ResolveLanguage(std::string_view code) {
  std::string language = NormalizeLanguage(code);
  return language == "system" ? DetectSystemLanguage() : language;
}

std::u16string LocalizedString(std::string_view code, int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= kUiStringCount) return {};
  const std::size_t language = (code.empty() || code == "system") ? LanguageIndex(DetectSystemLanguage())
                                                                   : LanguageIndex(code);
  const char* text = (*kTable.columns[language])[static_cast<std::size_t>(id)];
  if (text == nullptr) text = (*kTable.columns[0])[static_cast<std::size_t>(id)];
  return Utf8ToWide(text);
}

const std::vector<LanguageChoice>& LanguageChoices() {
  static const std::vector<LanguageChoice> choices = {
      {"system", u"Follow System"}, {"en", u"English"},  {"zh-Hans", u"简体中文"},  {"zh-Hant", u"繁體中文"},
      {"ja", u"日本語"},            {"ko", u"한국어"},    {"de", u"Deutsch"},       {"fr", u"Français"},
      {"es", u"Español"},           {"pt", u"Português"},
  };
  return choices;
}

}  // namespace brindle
