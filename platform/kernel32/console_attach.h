// The console a GUI program borrows from the terminal that started it (consoleapi.h,
// fileapi.h, the C runtime): GetFileType, AttachConsole, SetConsoleOutputCP, freopen_s.
//
// The console is the process's controlling terminal: AttachConsole(ATTACH_PARENT_PROCESS)
// succeeds only when the process has one, and "CONOUT$" opens it.
#pragma once

#include <cstdio>

#include "platform/base/win_types.h"

constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;
constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);

using errno_t = int;

// A regular file is FILE_TYPE_DISK, a FIFO or socket FILE_TYPE_PIPE, a terminal or other
// character device FILE_TYPE_CHAR. FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for a handle that
// is not a file, with ERROR_SUCCESS for anything else.
DWORD GetFileType(HANDLE hFile);
// Only ATTACH_PARENT_PROCESS (ERROR_INVALID_PARAMETER otherwise); ERROR_INVALID_HANDLE without a
// controlling terminal; ERROR_ACCESS_DENIED when this process is attached already.
BOOL AttachConsole(DWORD dwProcessId);
// CP_UTF8 only (ERROR_INVALID_PARAMETER otherwise): the terminal takes the bytes as written.
BOOL SetConsoleOutputCP(UINT wCodePageID);
// Reopens `stream` on the file: only "CONOUT$", the attached console (EINVAL for other names, or
// before AttachConsole succeeded). *newStream is the stream, or null on failure.
errno_t freopen_s(FILE** newStream, const char* fileName, const char* mode, FILE* stream);
