// Shell API (shellapi.h), the notification area: Shell_NotifyIconW.
//
// The notification area is a record in the machine model (platform/user32/ui_records.h):
// "Shell_NotifyIconW", the action ("add", "modify", "delete"), the window (hex), uID, uFlags,
// uCallbackMessage, the icon's resource id and the tip. A click on the icon is the callback
// message posted to the window, as Explorer posts it.
#pragma once

#include "platform/user32/winuser_window.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uVersion;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  BYTE guidItem[16];
  HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// NIM_MODIFY or NIM_DELETE of an icon this process did not add fails, and so does a record
// whose cbSize is not the structure's.
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
