// The Windows API as this program uses it: include this in place of <windows.h>.
// Each library's header lists the functions it provides; what is not declared is not provided.
#pragma once

#include "platform/advapi32/aclapi.h"
#include "platform/advapi32/impersonation.h"
#include "platform/advapi32/sddl.h"
#include "platform/advapi32/securitybaseapi.h"
#include "platform/advapi32/token_membership.h"
#include "platform/advapi32/winbase_eventlog.h"
#include "platform/advapi32/winreg.h"
#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/combase/roapi.h"
#include "platform/kernel32/consoleapi.h"
#include "platform/kernel32/debugapi.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/kernel32/handleapi.h"
#include "platform/kernel32/heapapi.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/processenv.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/standard_handles.h"
#include "platform/kernel32/string_compare.h"
#include "platform/kernel32/stringapiset.h"
#include "platform/kernel32/synchapi.h"
#include "platform/kernel32/sysinfoapi.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/kernel32/winbase_power.h"
#include "platform/kernel32/winbase_copy_file.h"
#include "platform/kernel32/winbase_process.h"
#include "platform/kernel32/winnls.h"
#include "platform/powrprof/powrprof.h"
#include "platform/shell32/shellapi.h"
#include "platform/user32/winuser.h"

// The program's entry point, defined by the program.
int wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);
