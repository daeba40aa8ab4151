// Windows Runtime initialisation (roapi.h): RoInitialize, RoUninitialize. Nothing here needs an
// apartment; the calls keep Windows' per-thread bookkeeping so that a second initialisation
// answers S_FALSE.
#pragma once

#include "platform/base/win_types.h"

enum RO_INIT_TYPE { RO_INIT_SINGLETHREADED = 0, RO_INIT_MULTITHREADED = 1 };

HRESULT RoInitialize(RO_INIT_TYPE initType);
void RoUninitialize();
