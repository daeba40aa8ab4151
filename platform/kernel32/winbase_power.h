// Power requests (winbase.h): SetThreadExecutionState.
//
// The state is recorded for the process (the host has one caller of it). While ES_CONTINUOUS
// with ES_DISPLAY_REQUIRED is in force and an X display is reachable (DISPLAY), a worker resets
// the display's screen saver every 20 s so it does not blank, and a request without
// ES_CONTINUOUS resets it once; without a display the state is only recorded. Keeping the
// system itself awake has no Linux counterpart here.
#pragma once

#include "platform/base/win_types.h"

using EXECUTION_STATE = DWORD;
constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040;
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// The previous state; 0 (NULL) for flags outside the documented ones.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE esFlags);
