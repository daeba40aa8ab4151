#include "foundation/ui_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/base/utf_conversion.h"

namespace {

using namespace brindle;

// The "{word}" placeholders of a text, sorted.
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    found.push_back(text.substr(open, close - open + 1));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(UiStringsTest, TableShapeAndPlaceholders) {
  const UiStringTable& table = GetUiStringTable();
  const std::vector<std::string> codes(table.languageCodes.begin(), table.languageCodes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "zh-Hans", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt"}));
  const UiStringColumn& english = *table.columns[0];
  for (std::size_t language = 0; language < kUiLanguageCount; ++language) {
    const UiStringColumn& column = *table.columns[language];
    for (std::size_t id = 0; id < kUiStringCount; ++id) {
      SCOPED_TRACE(std::string(table.languageCodes[language]) + " id " + std::to_string(id));
      const bool expectNull = language != 0 && id >= 86;
      ASSERT_EQ(column[id] == nullptr, expectNull);
      if (column[id] == nullptr) continue;
      const std::string text = column[id];
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(brindle::platform::IsWellFormedUtf8(text));
      EXPECT_EQ(Placeholders(text), Placeholders(english[id]));
    }
  }
}

TEST(UiStringsTest, TranslationsAreTranslated) {
  // A column copied from English by mistake would pass the shape test; most texts must differ.
  const UiStringTable& table = GetUiStringTable();
  for (std::size_t language = 1; language < kUiLanguageCount; ++language) {
    SCOPED_TRACE(table.languageCodes[language]);
    int same = 0;
    for (std::size_t id = 0; id < 86; ++id) same += std::string((*table.columns[language])[id]) == (*table.columns[0])[id];
    EXPECT_LT(same, 8);
  }
}

TEST(UiStringsTest, LanguageIndexIsExact) {
  EXPECT_EQ(LanguageIndex("en"), 0u);
  EXPECT_EQ(LanguageIndex("zh-Hant"), 2u);
  EXPECT_EQ(LanguageIndex("pt"), 8u);
  EXPECT_EQ(LanguageIndex("zh-hant"), 0u);
  EXPECT_EQ(LanguageIndex("PT"), 0u);
  EXPECT_EQ(LanguageIndex(""), 0u);
}

TEST(UiStringsTest, NormalizeLanguage) {
  const std::map<std::string, std::string> cases = {
      {"ZH-TW", "zh-Hant"}, {"zh_CN", "zh-Hans"},  {"pt-BR", "pt"},         {"it", "system"},
      {"zh_mo", "zh-Hans"}, {"zh-MO", "zh-Hant"},  {"zh_HK", "zh-Hant"},    {"zh-Hans", "zh-Hans"},
      {"", "system"},       {"system", "system"},  {"SYSTEM", "system"},    {"en-GB", "en"},
      {"EN", "en"},         {"de-AT", "de"},       {"zh_Hant_TW", "zh-Hant"}, {"ja", "ja"},
      {"kor", "ko"},        {"x", "system"},       {"fr_CA.UTF-8", "fr"},   {"es-419", "es"},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(NormalizeLanguage(code), expected);
  }
}

TEST(UiStringsTest, LocalizedStringFallsBack) {
  EXPECT_EQ(LocalizedString("fr", 90), Utf8ToWide((*GetUiStringTable().columns[0])[90]));
  EXPECT_EQ(LocalizedString("xx", 3), u"Quit");
  EXPECT_EQ(LocalizedString("en", 99), u"");
  EXPECT_EQ(LocalizedString("en", -1), u"");
  EXPECT_EQ(LocalizedString("de", 3), u"Beenden");
  EXPECT_EQ(LocalizedString("en", 97), u"Direct network couldn\u2019t start on this port.");
  EXPECT_EQ(LocalizedString("ja", 8), u"{n} 台接続中");
  // The code is not normalised: a Linux-style name selects English.
  EXPECT_EQ(LocalizedString("de_DE", 3), u"Quit");
}

TEST(UiStringsTest, LanguageChoices) {
  const auto& choices = LanguageChoices();
  ASSERT_EQ(choices.size(), 10u);
  EXPECT_EQ(choices[0].code, "system");
  EXPECT_EQ(choices[0].displayName, u"Follow System");
  EXPECT_EQ(choices[2].displayName, u"简体中文");
  for (std::size_t i = 1; i < choices.size(); ++i) EXPECT_EQ(choices[i].code, GetUiStringTable().languageCodes[i - 1]);
}

struct LocaleCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* expected;
};

void SetOrClear(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Each case runs in a child process so that the locale variables stay its own.
TEST(UiStringsTest, DetectSystemLanguageFollowsTheLinuxLocale) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "zh-Hant"},
      {nullptr, nullptr, nullptr, "zh_HK.UTF-8", "zh-Hant"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh-Hans"},
      {"ja:en", nullptr, nullptr, "de_DE.UTF-8", "ja"},
      {nullptr, "ko_KR.UTF-8", nullptr, "fr_FR.UTF-8", "ko"},
      {nullptr, nullptr, "C", "de_DE.UTF-8", "de"},         // No UI language: the user locale decides.
      {"it", nullptr, nullptr, "fr_FR.UTF-8", "fr"},        // An unlisted UI language: the user locale.
      {"it", nullptr, nullptr, "en_US.UTF-8", "en"},
      {nullptr, nullptr, nullptr, "it_IT.UTF-8", "en"},
      {nullptr, nullptr, nullptr, "POSIX", "en"},
      {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", "en"},  // LC_ALL wins over LANG for both.
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8@euro", "pt"},
      {"", nullptr, nullptr, "es_ES", "es"},                // An empty variable counts as unset.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "-") + " LC_ALL=" + (c.lcAll ? c.lcAll : "-") +
                 " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
    EXPECT_EXIT(
        {
          SetOrClear("LANGUAGE", c.language);
          SetOrClear("LC_ALL", c.lcAll);
          SetOrClear("LC_MESSAGES", c.lcMessages);
          SetOrClear("LANG", c.lang);
          const bool resolved = ResolveLanguage("system") == DetectSystemLanguage();
          std::exit(resolved ? static_cast<int>(LanguageIndex(DetectSystemLanguage())) : 100);
        },
        ::testing::ExitedWithCode(static_cast<int>(LanguageIndex(c.expected))), "");
  }
}

}  // namespace
