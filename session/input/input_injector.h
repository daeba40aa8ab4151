// Remote keyboard and pointer input: the browser's records (binary InputMessage or JSON) become
// SendInput events on the current input desktop, so that typing also reaches the lock screen and
// UAC prompts. Pointer positions are fractions of the streamed display, mapped to the absolute
// coordinates of the virtual desktop; keys are KeyboardEvent.code names sent as Set-1 scan codes.
// The injector remembers which keys and buttons the browser holds, so that ReleaseAllInput can
// let go of every one of them (session end, Ctrl+Alt+Del).
//
// Records arrive on the media transport's network thread, display rectangles from the pipeline
// or an HTTP thread, ReleaseAllInput from the SAS path or the session's destruction; one mutex
// serialises them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "session/input/input_system.h"

namespace brindle {

// One per remote session. The fields are the handlers' state, guarded by `mutex`.
struct InputInjector {
  InputInjector(const RECT& rect, InputSystem inputSystem);
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  // Replaces the streamed display's rectangle (virtual-desktop pixels).
  void SetDisplayRect(const RECT& rect);

  RECT displayRect;
  std::mutex mutex;
  std::array<std::uint64_t, 4> keysDown{};  // bit n: scan-code byte n is held
  std::uint8_t buttonsDown = 0;             // bit n: browser button n is held
  std::int32_t lastSeq = 0;                 // newest pointer sequence number seen
  bool seqValid = false;
  InputSystem system;
};

// One binary record (the data-channel message whose first byte is 1 to 6).
void HandleBinaryInput(InputInjector& injector, const std::uint8_t* data, std::size_t length);
// One JSON record of at most 8,192 bytes.
void HandleJsonInput(InputInjector& injector, std::string_view text);
// Releases every held key (ascending scan code) and button.
void ReleaseAllInput(InputInjector& injector);

}  // namespace brindle
