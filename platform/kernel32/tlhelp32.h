// Process snapshots (tlhelp32.h): CreateToolhelp32Snapshot, Process32FirstW, Process32NextW.
//
// Only TH32CS_SNAPPROCESS. The list is taken from the Linux kernel when the snapshot is made;
// szExeFile is the file name of each process's program, or the kernel's own name of the process
// (cut to 15 bytes) when its program cannot be read, as for kernel threads and processes of
// another user. cntUsage, th32DefaultHeapID, th32ModuleID, pcPriClassBase and dwFlags are 0.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
  DWORD dwSize;  // Set by the caller to sizeof(PROCESSENTRY32W), else ERROR_BAD_LENGTH.
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// INVALID_HANDLE_VALUE on failure (ERROR_INVALID_PARAMETER for other flags). Close with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// FALSE with ERROR_NO_MORE_FILES after the last process.
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
