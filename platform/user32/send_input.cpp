#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/send_input_backend.h"
#include "platform/user32/winuser_input.h"

using namespace brindle::platform;

namespace {

bool IsRelativeMove(const INPUT& input) {
  return input.type == INPUT_MOUSE && input.mi.dwFlags == MOUSEEVENTF_MOVE;
}

}  // namespace

UINT SendInput(UINT cInputs, LPINPUT pInputs, int cbSize) {
  if (cbSize != static_cast<int>(sizeof(INPUT)) || (cInputs > 0 && pInputs == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Input from a thread off the input desktop is blocked; Windows reports no error for it.
  if (!ThreadOnInputDesktop()) return 0;
  const std::string display = DesktopDisplayName(InputDesktopName());
  UINT inserted = 0;
  for (; inserted < cInputs; ++inserted) {
    const INPUT& input = pInputs[inserted];
    if (!IsRelativeMove(input)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      break;
    }
    if (!InjectRelativeMotion(display, input.mi.dx, input.mi.dy)) {
      SetLastError(ERROR_ACCESS_DENIED);
      break;
    }
  }
  return inserted;
}
