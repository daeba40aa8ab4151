// Paints the root window of a test's X server, as a client drawing on the desktop would, and
// waits until the server has done it.
#pragma once

#include <string>

namespace brindle::test {

// False when the server cannot be reached.
bool FillRootRect(const std::string& display, int x, int y, unsigned width, unsigned height, unsigned long rgb);

}  // namespace brindle::test
