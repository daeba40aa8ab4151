// The registry (winreg.h; advapi32): RegOpenCurrentUser, RegCloseKey, RegGetValueW,
// RegSetKeyValueW, RegDeleteKeyValueW, RegDeleteTreeW.
//
// Hives are files of the machine model (registry_hive.h): HKEY_LOCAL_MACHINE is the machine's,
// HKEY_CURRENT_USER the hive of the process's account (the system's for LocalSystem, else the
// console user's), and RegOpenCurrentUser the hive of the user the calling thread impersonates
// (impersonation.h), else the process's. Key and value names compare without case. Every change
// is one read-modify-write of the hive under its lock, so processes never lose each other's
// updates. Writes to HKEY_LOCAL_MACHINE need an elevated or LocalSystem process.
#pragma once

#include "platform/base/win_types.h"

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
// REG_EXPAND_SZ data comes back as stored; expansion is not offered, so RRF_RT_REG_EXPAND_SZ
// is accepted only together with this flag, as Windows documents.
constexpr DWORD RRF_NOEXPAND = 0x10000000;

// A key of the hive of the calling thread's user, with that access; close with RegCloseKey.
LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult);
// Predefined keys need no closing (ERROR_SUCCESS all the same).
LSTATUS RegCloseKey(HKEY hKey);
// The value's type must be one the flags allow (else ERROR_UNSUPPORTED_TYPE). Null pvData asks
// for the size in *pcbData; a short buffer gives ERROR_MORE_DATA with the size needed. REG_SZ
// and REG_EXPAND_SZ data comes back terminated, the terminator counted (REG_MULTI_SZ with its
// final empty string). A missing key or value gives
// ERROR_FILE_NOT_FOUND. The key needs KEY_QUERY_VALUE.
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData);
// Creates the subkey when missing (KEY_SET_VALUE, and KEY_CREATE_SUB_KEY for a new subkey).
LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData, DWORD cbData);
// ERROR_FILE_NOT_FOUND when the value does not exist. Needs KEY_SET_VALUE.
LSTATUS RegDeleteKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName);
// Deletes the subkey (null or empty: the key itself) with every value and subkey below it.
// ERROR_FILE_NOT_FOUND when there is no such key. Needs KEY_SET_VALUE.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
