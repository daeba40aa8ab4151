#include "platform/kernel32/winnls.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

struct KnownLocale {
  LANGID id;
  const char* name;
};

// The Windows LCIDs of the locales a user here is likely to have; others read as
// LOCALE_CUSTOM_UI_DEFAULT and keep their name.
constexpr KnownLocale kKnownLocales[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0C09, "en-AU"}, {0x1009, "en-CA"}, {0x0804, "zh-CN"},
    {0x1004, "zh-SG"}, {0x0404, "zh-TW"}, {0x0C04, "zh-HK"}, {0x1404, "zh-MO"}, {0x0411, "ja-JP"},
    {0x0412, "ko-KR"}, {0x0407, "de-DE"}, {0x0C07, "de-AT"}, {0x0807, "de-CH"}, {0x040C, "fr-FR"},
    {0x0C0C, "fr-CA"}, {0x080C, "fr-BE"}, {0x100C, "fr-CH"}, {0x0C0A, "es-ES"}, {0x080A, "es-MX"},
    {0x0416, "pt-BR"}, {0x0816, "pt-PT"}, {0x0410, "it-IT"}, {0x0419, "ru-RU"}, {0x0415, "pl-PL"},
    {0x0413, "nl-NL"}, {0x041F, "tr-TR"}, {0x041D, "sv-SE"},
};

// The first variable that is set and not empty; LANGUAGE is a colon-separated list.
std::optional<std::string> FirstSetVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) continue;
    std::string text = value;
    if (std::string(name) == "LANGUAGE") text = text.substr(0, text.find(':'));
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

// "zh_TW.UTF-8@variant" -> "zh-TW"; "C" and "POSIX" name no language.
std::optional<std::string> WindowsLocaleName(const std::optional<std::string>& linuxName) {
  if (!linuxName) return std::nullopt;
  std::string name = linuxName->substr(0, linuxName->find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::optional<std::string> UiLanguageName() {
  return WindowsLocaleName(FirstSetVariable({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}));
}

std::optional<std::string> UserLocaleName() { return WindowsLocaleName(FirstSetVariable({"LC_ALL", "LANG"})); }

int DeliverName(const std::string& name, LPWSTR out, int size) {
  const std::u16string wide = brindle::platform::Utf8ToUtf16(name);
  const int needed = static_cast<int>(wide.size()) + 1;
  if (out == nullptr || size == 0) return needed;  // A size query.
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  wide.copy(out, wide.size());
  out[wide.size()] = 0;
  return needed;
}

}  // namespace

LANGID GetUserDefaultUILanguage() {
  const auto name = UiLanguageName();
  if (name) {
    for (const auto& known : kKnownLocales) {
      if (*name == known.name) return known.id;
    }
  }
  return static_cast<LANGID>(LOCALE_CUSTOM_UI_DEFAULT);
}

int LCIDToLocaleName(LCID Locale, LPWSTR lpName, int cchName, DWORD dwFlags) {
  if (cchName < 0 || (cchName > 0 && lpName == nullptr) || (dwFlags & ~LOCALE_ALLOW_NEUTRAL_NAMES) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Locale == LOCALE_CUSTOM_UI_DEFAULT || Locale == LOCALE_USER_DEFAULT) {
    const auto name = Locale == LOCALE_USER_DEFAULT ? UserLocaleName() : UiLanguageName();
    if (!name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return DeliverName(*name, lpName, cchName);
  }
  for (const auto& known : kKnownLocales) {
    if (known.id == Locale) return DeliverName(known.name, lpName, cchName);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

int GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName) {
  if (cchLocaleName < 0 || (cchLocaleName > 0 && lpLocaleName == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto name = UserLocaleName();
  if (!name) {
    SetLastError(ERROR_NOT_FOUND);
    return 0;
  }
  return DeliverName(*name, lpLocaleName, cchLocaleName);
}
