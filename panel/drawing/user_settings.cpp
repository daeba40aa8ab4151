#include "panel/drawing/user_settings.h"

#include "platform/advapi32/winreg.h"
#include "platform/base/win_errors.h"

namespace brindle {
namespace {

// A REG_DWORD of the user's hive; anything else (absent, another type, unreadable) is no value.
std::optional<DWORD> ReadUserDword(const char16_t* subKey, const char16_t* valueName) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, subKey, valueName, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<DWORD> ReadTextScaleFactor() {
  return ReadUserDword(u"Software\\Microsoft\\Accessibility", u"TextScaleFactor");
}

std::optional<DWORD> ReadAppsUseLightTheme() {
  return ReadUserDword(u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", u"AppsUseLightTheme");
}

}  // namespace brindle
