// Console control (consoleapi.h): SetConsoleCtrlHandler.
//
// The terminal's signals stand for the console's control events: SIGINT (Ctrl+C) is
// CTRL_C_EVENT, SIGTERM (the system or a user asking the process to end) is CTRL_SHUTDOWN_EVENT.
// As on Windows, the handlers run on a thread of their own, the last one added first, until one
// returns TRUE; when none does (or none is set), the process ends as the signal's default
// action ends it. A null handler with Add TRUE makes the process ignore Ctrl+C.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD dwCtrlType);

// FALSE with ERROR_INVALID_PARAMETER when removing a handler that was not added.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
