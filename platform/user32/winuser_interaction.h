// Windows user interface (winuser.h), what a user sees and answers around the windows:
// MessageBoxW, LoadIconW, GetCursorPos, SetForegroundWindow.
//
// MessageBoxW and SetForegroundWindow are records in the machine model that tests read
// (platform/user32/ui_records.h); a message box answers at once as if its first button was
// pressed. GetCursorPos reads the X pointer of the session's display.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Records "MessageBoxW", owner (hex, 0 for none), caption, text, type. A scripted answer
// "MessageBoxW" (a button id) is returned at once; while the machine model's
// "user32/message-boxes" reads "modal" the box is drawn and waits, modal to its owner, for a
// button, Enter or Escape; otherwise its first button answers at once.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
// An icon group of the program's resources (MAKEINTRESOURCEW id); null with
// ERROR_RESOURCE_NAME_NOT_FOUND (or the resource lookup's code) when there is none. Icons loaded
// so are shared and never destroyed.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// FALSE with ERROR_ACCESS_DENIED when the display cannot be reached.
BOOL GetCursorPos(POINT* lpPoint);
// Records "SetForegroundWindow" and the window (hex); FALSE for no window. The window (of any
// process) is raised and takes the keyboard focus; a hidden window of this process is shown.
BOOL SetForegroundWindow(HWND hWnd);
