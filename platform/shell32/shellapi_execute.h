// Shell API (shellapi.h), starting programs: ShellExecuteW, ShellExecuteExW; and
// GetSystemDirectoryW (sysinfoapi.h), the folder "runas" programs are looked up in.
//
// The verbs "open" (or none) and "runas" start an executable file as a new process with the
// caller's marks. "runas" stands for the administrator approval prompt: the machine model's
// "shell32/runas-policy" says what the user answers, "approve" (the child is marked elevated),
// "approve-without-handle" (approved, but no process handle comes back), "refuse"
// (ERROR_CANCELLED); no policy refuses. An elevated child gets no console: its standard streams
// are the null device, not the caller's. A URL ("scheme:...") with "open" or no verb goes to the
// desktop's opener, xdg-open from PATH, as Windows hands it to the registered handler. Every
// call is recorded (platform/user32/ui_records.h):
// "ShellExecute", verb, file, parameters, directory, show command.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// A value above 32 on success, else the error (ERROR_FILE_NOT_FOUND, SE_ERR_ACCESSDENIED for a
// refused approval, SE_ERR_NOASSOC for another verb) as the HINSTANCE.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);
// FALSE with the last error (ERROR_CANCELLED for a refused approval). With
// SEE_MASK_NOCLOSEPROCESS hProcess is the child's handle, closed by the caller.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
// The system folder, "C:\Windows\System32", with the programs this layer provides in it
// (platform/kernel32/system_programs.h).
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
