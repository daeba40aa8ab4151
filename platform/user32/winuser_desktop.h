// Desktops (winuser.h): OpenInputDesktop, GetThreadDesktop, SetThreadDesktop, CloseDesktop,
// GetUserObjectInformationW (UOI_NAME).
//
// Desktops are machine-model state shared by every process (see desktop_model.h): which desktops
// exist, which one receives input, and what OpenInputDesktop or SetThreadDesktop refuse. Each
// thread starts on "Default", the desktop of winsta0 the process was started on.
#pragma once

#include "platform/base/win_types.h"

using HDESK = HANDLE;
using ACCESS_MASK = DWORD;

constexpr ACCESS_MASK DESKTOP_READOBJECTS = 0x0001;
constexpr ACCESS_MASK DESKTOP_WRITEOBJECTS = 0x0080;
constexpr ACCESS_MASK DESKTOP_SWITCHDESKTOP = 0x0100;

constexpr int UOI_NAME = 2;

// A new handle of the desktop that receives input; null with ERROR_ACCESS_DENIED when the
// requested access is refused.
HDESK OpenInputDesktop(DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess);
// The desktop the thread is on. The handle belongs to the system and is never closed by callers.
HDESK GetThreadDesktop(DWORD dwThreadId);
BOOL SetThreadDesktop(HDESK hDesktop);
BOOL CloseDesktop(HDESK hDesktop);
// UOI_NAME: the NUL-terminated name. A buffer shorter than the name (a null one included) fails
// with ERROR_INSUFFICIENT_BUFFER and the size needed in bytes.
BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded);
