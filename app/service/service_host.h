// The Windows service "Brindle": it keeps one host child ("Brindle.exe --host") running as
// LocalSystem in the active console session, stops it through "Global\Brindle.ServiceStop",
// records its unexpected exits and sends Ctrl+Alt+Del when the child asks for it.
#pragma once

#include <cstdint>

#include "platform/windows.h"

namespace brindle {

void ServiceMain(DWORD argumentCount, LPWSTR* arguments);
DWORD ServiceControlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);
void ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint);
// The child's process handle, or null.
HANDLE LaunchHostInSession(DWORD sessionId);
void EnableTokenPrivilege(HANDLE token, const WCHAR* privilege);
// Asks the child to stop (3 s), then ends it; the slot is cleared.
void StopHostChild(HANDLE& child, HANDLE childStopEvent);
void RecordChildExit(DWORD pid, DWORD sessionId, bool gotCode, DWORD exitCode, DWORD error);
// The LocalSystem-only event the child sets to ask for Ctrl+Alt+Del; null when it cannot be
// made or someone else made it first.
HANDLE CreateSendSasEvent();
void InvokeSendSas();

}  // namespace brindle
