// Remote Desktop Services (wtsapi32.h): WTSGetActiveConsoleSessionId, WTSQueryUserToken.
//
// The session attached to the console is the machine model's "session/console-session" (a
// number, or "none" while no session is attached), session 1 when the file is absent; its user
// is configured in the machine model (platform/wtsapi32/console_user.h).
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD WTS_CURRENT_SESSION = 0xFFFFFFFF;

// The console session's id, 0xFFFFFFFF while none is attached (during a switch).
DWORD WTSGetActiveConsoleSessionId();
// A primary token of the user signed in to the session, closed with CloseHandle. Only a
// LocalSystem process may ask (else ERROR_PRIVILEGE_NOT_HELD); ERROR_FILE_NOT_FOUND for an
// unknown session; ERROR_NO_TOKEN when nobody is signed in; ERROR_INVALID_PARAMETER for a null
// out pointer.
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);

namespace brindle::platform {

// Attaches another session (0xFFFFFFFF: none) to the console and tells the running services, as
// a user switch does: WTS_CONSOLE_DISCONNECT for the old session, WTS_CONSOLE_CONNECT for the new.
bool SetConsoleSession(DWORD sessionId);

}  // namespace brindle::platform
