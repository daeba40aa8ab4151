// Known folders (shlobj_core.h, knownfolders.h): SHGetKnownFolderPath.
//
// Machine folders are folders of drive C: in the machine model ("C:\ProgramData",
// "C:\Program Files", "C:\ProgramData\Microsoft\Windows\Start Menu\Programs",
// "C:\Users\Public\Desktop"), created when first asked for. A user's folders are under
// "C:\Users\<name>" ("AppData\Local" for LocalAppData), and LocalSystem's under
// "C:\Windows\System32\config\systemprofile", except that the Desktop and Downloads of the
// console user (platform/wtsapi32/console_user.h) are that user's real XDG folders.
// With no token the folders are those of the calling process's account: LocalSystem, else the
// console user, else the Linux account.
#pragma once

#include "platform/base/win_types.h"
#include "platform/shell32/shlobj_drop.h"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

inline constexpr KNOWNFOLDERID FOLDERID_ProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
inline constexpr KNOWNFOLDERID FOLDERID_ProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
inline constexpr KNOWNFOLDERID FOLDERID_ProgramFilesX86 = {0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
inline constexpr KNOWNFOLDERID FOLDERID_Profile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr KNOWNFOLDERID FOLDERID_Desktop = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr KNOWNFOLDERID FOLDERID_Downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
inline constexpr KNOWNFOLDERID FOLDERID_CommonPrograms = {0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
inline constexpr KNOWNFOLDERID FOLDERID_PublicDesktop = {0xC4AA340D, 0xF20F, 0x4863, {0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25}};

constexpr DWORD KF_FLAG_DEFAULT = 0x00000000;
constexpr DWORD KF_FLAG_CREATE = 0x00008000;

// S_OK with the path in a block freed by CoTaskMemFree (*ppszPath is null on failure).
// E_INVALIDARG for an unknown folder id or a null out pointer; E_HANDLE for a token that is not
// a user token of WTSQueryUserToken; E_FAIL when the account has no such folder, or when the
// machine model's "shell32/unresolvable-known-folders" names it (a line such as
// "CommonPrograms", the id without "FOLDERID_").
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath);
