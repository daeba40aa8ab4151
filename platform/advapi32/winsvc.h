// Service control queries (winsvc.h): OpenSCManagerW, OpenServiceW, QueryServiceStatusEx,
// CloseServiceHandle.
//
// Services live in the machine model's service registry (service_registry.h): a service exists
// when it is registered, and runs while its recorded process is alive. Handles are checked like
// every other handle of this layer; the requested access is accepted as given.
#pragma once

#include "platform/base/win_types.h"

using SC_HANDLE = HANDLE;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_RUNNING = 4;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;  // 0 unless running
  DWORD dwServiceFlags;
};

// Only the local machine (null or empty name) and its active database (null).
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
// ERROR_SERVICE_DOES_NOT_EXIST for an unregistered name (compared case-insensitively).
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
// A buffer smaller than SERVICE_STATUS_PROCESS gives ERROR_INSUFFICIENT_BUFFER with the size in
// *pcbBytesNeeded; another level gives ERROR_INVALID_LEVEL.
BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE hSCObject);
