// Language and locale names (winnls.h): GetUserDefaultUILanguage, GetUserDefaultLocaleName,
// LCIDToLocaleName.
//
// The user's languages come from the Linux locale. The UI language is the first set one of
// LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG; the user locale (formats) is the first
// of LC_ALL and LANG. A Linux name becomes a Windows name without code set and modifier, with a
// hyphen: "zh_TW.UTF-8" reads "zh-TW". "C", "POSIX" (and "C.<code set>") or nothing set mean that
// no language is known: GetUserDefaultLocaleName then fails, and so does LCIDToLocaleName of the
// UI language.
#pragma once

#include "platform/base/win_types.h"

using LANGID = WORD;
using LCID = DWORD;

constexpr int LOCALE_NAME_MAX_LENGTH = 85;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
// The LCID of a language without a number of its own; LCIDToLocaleName resolves it to the
// user's UI language, as for custom locales on Windows.
constexpr LCID LOCALE_CUSTOM_UI_DEFAULT = 0x1400;
constexpr DWORD LOCALE_ALLOW_NEUTRAL_NAMES = 0x08000000;

// The LANGID of the UI language (0x0409 for en-US, 0x0404 for zh-TW...), or
// LOCALE_CUSTOM_UI_DEFAULT when the language has no number of its own or none is known.
LANGID GetUserDefaultUILanguage();
// The name's length with its terminator; 0 with ERROR_INSUFFICIENT_BUFFER when cchName is too
// small, ERROR_INVALID_PARAMETER for an unknown LCID or when the language it stands for is not
// known. LOCALE_USER_DEFAULT names the user locale.
int LCIDToLocaleName(LCID Locale, LPWSTR lpName, int cchName, DWORD dwFlags);
// Length with the terminator; 0 with ERROR_INSUFFICIENT_BUFFER or, when no locale is set,
// ERROR_NOT_FOUND.
int GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName);
