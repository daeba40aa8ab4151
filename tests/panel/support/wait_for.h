// The panel tests wait as every test does.
#pragma once

#include "tests/support/wait_for.h"
