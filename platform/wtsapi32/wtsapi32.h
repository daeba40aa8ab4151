// Remote Desktop Services (wtsapi32.h): WTSGetActiveConsoleSessionId, WTSQueryUserToken.
//
// The machine has one console session, number 1, whose user is configured in the machine model
// (platform/wtsapi32/console_user.h).
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD WTS_CURRENT_SESSION = 0xFFFFFFFF;

// The console session's id; it exists whether or not anybody is signed in.
DWORD WTSGetActiveConsoleSessionId();
// A primary token of the user signed in to the session, closed with CloseHandle. Only a
// LocalSystem process may ask (else ERROR_PRIVILEGE_NOT_HELD); ERROR_FILE_NOT_FOUND for an
// unknown session; ERROR_NO_TOKEN when nobody is signed in; ERROR_INVALID_PARAMETER for a null
// out pointer.
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
