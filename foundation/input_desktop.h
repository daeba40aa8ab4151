// The calling thread and the desktop that receives input: attach a thread to it (capture, input,
// clipboard and file work only reach the screen the user sees from there), wake the console
// display for a viewer, and ask the service for Ctrl+Alt+Del. Every function acts on the calling
// thread only and reports failures in its result, never as text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows.h"

namespace brindle {

struct InputDesktopStatus {
  bool switched = false;        // SetThreadDesktop moved the thread in this call
  bool onInputDesktop = false;  // the thread is on the input desktop afterwards
  bool secureDesktop = false;   // the input desktop is known and is not "Default"
  bool stillElsewhere = false;  // the move failed although both desktop names were known
  std::uint32_t error = 0;      // 0, or the Win32 error of the failing step
};

// One owned desktop handle: the desktop its thread was last moved to. A caller-owned slot is
// closed by its owner (CloseDesktopSlot).
struct DesktopSlot {
  HDESK desktop = nullptr;
};
void CloseDesktopSlot(DesktopSlot& slot);

// The desktop's name, empty on failure; `error` (when given) is 0 or the Win32 error.
std::u16string GetDesktopName(HDESK desktop, std::uint32_t* error = nullptr);

// Moves the calling thread to the input desktop; a null slot means the thread's own slot.
InputDesktopStatus SwitchThreadToInputDesktop(DesktopSlot* slot);
// SwitchThreadToInputDesktop with the thread's own slot, whose handle is closed at thread exit.
InputDesktopStatus AttachToInputDesktop();

// Wakes the physical console so that a viewer sees a live picture; every result is ignored.
void WakeConsoleDisplay();

// Sets the service's Ctrl+Alt+Del event; true only when it exists and was set.
bool RequestSendSas();

}  // namespace brindle
