// Shell light-weight API (shlwapi.h): AssocQueryStringW, for the executable of a protocol.
//
// Associations are registry values as Windows keeps them: the default value of
// "Software\Classes\<protocol>\shell\open\command" in HKEY_CURRENT_USER, else in
// HKEY_LOCAL_MACHINE; the executable is its first item (quoted or up to the first space).
#pragma once

#include "platform/base/win_types.h"

using ASSOCF = DWORD;
using ASSOCSTR = int;

constexpr ASSOCF ASSOCF_IS_PROTOCOL = 0x00001000;
constexpr ASSOCSTR ASSOCSTR_EXECUTABLE = 2;

// ASSOCF_IS_PROTOCOL with ASSOCSTR_EXECUTABLE only. S_OK with the size in units (terminator
// counted) in *pcchOut; a null pszOut asks for the size (S_FALSE); a short buffer gives
// E_POINTER; no association HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION).
HRESULT AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR pszExtra, LPWSTR pszOut,
                          DWORD* pcchOut);
