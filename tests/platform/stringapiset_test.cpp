#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/windows.h"

namespace {

TEST(StringApiSetTest, SizeQueryThenConvert) {
  const char text[] = "a\xc3\xa9\xf0\x9f\x98\x80";  // a, é, U+1F600
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 7, nullptr, 0), 4);
  WCHAR out[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 7, out, 8), 4);
  EXPECT_EQ(std::u16string(out, 4), u"a\u00e9\U0001F600");
  // -1 converts the terminator too.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 5);
  char back[16] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, out, 4, nullptr, 0, nullptr, nullptr), 7);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, out, 4, back, 16, nullptr, nullptr), 7);
  EXPECT_EQ(std::string(back, 7), std::string(text, 7));
}

TEST(StringApiSetTest, DocumentedFailures) {
  WCHAR out[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, nullptr, 0), 2);  // U+FFFD without the flag.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const WCHAR lone[] = {0xD800, 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 1, nullptr, 0, nullptr, &usedDefault), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The locale functions read the environment; each case runs in its own child process.
TEST(WinNlsTest, LinuxLocaleReadsAsWindowsNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "zh_TW.UTF-8", 1);
        WCHAR name[LOCALE_NAME_MAX_LENGTH];
        const bool ok = GetUserDefaultUILanguage() == 0x0404 &&
                        LCIDToLocaleName(0x0404, name, LOCALE_NAME_MAX_LENGTH, 0) == 6 &&
                        std::u16string(name) == u"zh-TW" && GetUserDefaultLocaleName(name, 6) == 6 &&
                        GetUserDefaultLocaleName(name, 5) == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "sw_KE.UTF-8", 1);  // No LCID of its own: the custom UI default stands for it.
        WCHAR name[LOCALE_NAME_MAX_LENGTH];
        const LANGID id = GetUserDefaultUILanguage();
        const bool ok = id == LOCALE_CUSTOM_UI_DEFAULT && LCIDToLocaleName(id, name, LOCALE_NAME_MAX_LENGTH, 0) == 6 &&
                        std::u16string(name) == u"sw-KE";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        setenv("LC_ALL", "POSIX", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
        WCHAR name[LOCALE_NAME_MAX_LENGTH];
        const bool ok = LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH, 0) == 0 &&
                        GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
