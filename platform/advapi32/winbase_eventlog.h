// The Event Log (winbase.h; advapi32): RegisterEventSourceW, ReportEventW, DeregisterEventSource.
//
// The Application log is the machine model's file "eventlog/Application.jsonl", one JSON object a
// line: {"source", "type", "category", "id", "strings": [...]}.
#pragma once

#include "platform/base/win_types.h"

constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

// Only the local machine (null server name).
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
// User SIDs and raw data are not recorded.
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, void* lpUserSid, WORD wNumStrings,
                  DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL DeregisterEventSource(HANDLE hEventLog);
