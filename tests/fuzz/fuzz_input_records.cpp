// The browser's input records as the data channel may deliver them: any bytes as a binary record
// and as a JSON text, into one injector whose SendInput only checks what it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/input/input_injector.h"

namespace {

UINT CheckedSendInput(UINT count, INPUT* inputs) {
  if (count == 0 || count > 2 || inputs == nullptr) std::abort();  // the injector sends one or two
  for (UINT i = 0; i < count; ++i) {
    if (inputs[i].type == INPUT_MOUSE && (inputs[i].mi.dwFlags & MOUSEEVENTF_ABSOLUTE) &&
        (inputs[i].mi.dx < 0 || inputs[i].mi.dx > 65535 || inputs[i].mi.dy < 0 || inputs[i].mi.dy > 65535)) {
      std::abort();
    }
  }
  return count;
}

brindle::InputInjector& Injector() {
  static brindle::InputInjector injector(RECT{-1280, -100, 1920, 1080},
                                         brindle::InputSystem{
                                             .sendInput = CheckedSendInput,
                                             .virtualScreen = [] { return brindle::VirtualScreen{-1280, -100, 3200, 1180}; },
                                             .attachToInputDesktop = [] {},
                                         });
  return injector;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brindle::HandleBinaryInput(Injector(), data, size);
  brindle::HandleJsonInput(Injector(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (size > 0 && data[0] == 0xFF) brindle::ReleaseAllInput(Injector());
  return 0;
}
