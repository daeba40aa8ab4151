// The input system of the product: SendInput, the virtual screen from GetSystemMetrics and the
// attachment of the calling thread to the input desktop.
#pragma once

#include "session/input/input_system.h"

namespace brindle {

InputSystem WindowsInputSystem();

}  // namespace brindle
