// Shell API (shellapi.h): CommandLineToArgvW.
#pragma once

#include "platform/base/win_types.h"

// Splits a command line as the documented rules say: argv[0] runs to the closing quote or the
// first blank; after it 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and
// a literal quote; other backslashes are literal. An empty line gives the program's own path.
// The vector is one block, freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

#include "platform/shell32/shellapi_notify_icon.h"
#include "platform/shell32/shellapi_execute.h"
