// Synchronisation (synchapi.h): CreateMutexW, OpenMutexW, ReleaseMutex, CreateEventW, OpenEventW,
// SetEvent, ResetEvent, WaitForSingleObject, WaitForMultipleObjects, Sleep.
//
// Named objects are shared by every process of the machine model: "Global\" names machine-wide,
// "Local\" and bare names in the console session. A named object lives while any process holds
// a handle to it, crashed holders included.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

// A null handle on failure. When a named object already existed the handle is returned and
// GetLastError gives ERROR_ALREADY_EXISTS (bInitialOwner is then ignored); a name held by an
// object of another kind fails with ERROR_INVALID_HANDLE.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// ERROR_FILE_NOT_FOUND when no such object exists.
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// WAIT_OBJECT_0 (+ index), WAIT_ABANDONED (+ index) for a mutex whose owner ended without
// releasing it, WAIT_TIMEOUT, or WAIT_FAILED with the last error (ERROR_INVALID_HANDLE).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

void Sleep(DWORD dwMilliseconds);
