// File version information (winver.h; version.dll): GetFileVersionInfoSizeW,
// GetFileVersionInfoW, VerQueryValueW.
//
// The block is the file's RT_VERSION resource 1 (VS_VERSIONINFO): the running program's own
// registered resource when the path names the program itself, else the resource section of the
// file (datafile_module.h). Only the root block "\" (VS_FIXEDFILEINFO) can be queried.
#pragma once

#include "platform/base/win_types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// 0 with ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT or ERROR_RESOURCE_TYPE_NOT_FOUND (no version
// resource); lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies at most dwLen bytes of the block; FALSE with the errors above or ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock "\" points *lplpBuffer at the VS_FIXEDFILEINFO inside pBlock; FALSE for another
// sub-block or a block without one.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);
