// Window classes of the tests' own windows. A class outlives the test that registered it, so each
// is registered once for the program.
#pragma once

#include "platform/windows.h"

namespace brindle::test {

// True when `name` is registered with `procedure`, by this call or an earlier one; false when the
// registration failed or the name is taken by another procedure.
bool RegisterTestWindowClass(const char16_t* name, WNDPROC procedure);

}  // namespace brindle::test
