// Windows user interface (winuser.h), what a user sees and answers around the windows:
// MessageBoxW, LoadIconW, GetCursorPos, SetForegroundWindow.
//
// MessageBoxW and SetForegroundWindow are records in the machine model that tests read
// (platform/user32/ui_records.h); a message box answers at once as if its first button was
// pressed. GetCursorPos reads the X pointer of the session's display.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;

// Records "MessageBoxW", owner (hex, 0 for none), caption, text, type; returns IDOK.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
// An icon group of the program's resources (MAKEINTRESOURCEW id); null with
// ERROR_RESOURCE_NAME_NOT_FOUND (or the resource lookup's code) when there is none. Icons loaded
// so are shared and never destroyed.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// FALSE with ERROR_ACCESS_DENIED when the display cannot be reached.
BOOL GetCursorPos(POINT* lpPoint);
// Records "SetForegroundWindow" and the window (hex); FALSE for no window.
BOOL SetForegroundWindow(HWND hWnd);
