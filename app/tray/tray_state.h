// The tray's process-wide state shared between its window thread and its workers.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// The host's update status as the tray last read it.
struct TrayUpdateStatus {
  std::string state = "idle";
  std::string available;
};

void StoreTrayUpdateStatus(const TrayUpdateStatus& status);
TrayUpdateStatus LoadTrayUpdateStatus();

// The service-start failure a worker leaves for the window thread (WM_APP+2).
void SetTrayPendingError(std::u16string text);
// Moves the text out and clears it.
std::u16string TakeTrayPendingError();

// The unnamed manual-reset event that ends the workers' waits at shutdown; null before the
// tray creates it and after it closes it.
HANDLE TrayWakeEvent();
void SetTrayWakeEvent(HANDLE event);

inline constexpr UINT kTrayIconMessage = WM_APP + 1;
inline constexpr UINT kTrayShowErrorMessage = WM_APP + 2;
inline constexpr UINT kTrayIconId = 1;
inline constexpr WORD kTrayIconResource = 101;

}  // namespace brindle
