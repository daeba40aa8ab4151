/*
 * Holds values that the tray's window thread and its workers exchange. Status and error text each
 * have their own mutex and are copied or moved under it, so callers never hold a reference into
 * shared data. The wake event is a bare atomic handle: this code neither creates nor closes it.
 */
#include "app/tray/tray_state.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace brindle {
namespace {

std::mutex gTrayStatusMutex;
TrayUpdateStatus gTrayUpdateStatus;
std::mutex gPendingErrorMutex;
std::u16string gTrayPendingError;
std::atomic<HANDLE> gTrayWakeEvent{nullptr};

}  // namespace

void StoreTrayUpdateStatus(const TrayUpdateStatus& status) {
  std::lock_guard lock(gTrayStatusMutex);
  gTrayUpdateStatus = status;
}

TrayUpdateStatus LoadTrayUpdateStatus() {
  std::lock_guard lock(gTrayStatusMutex);
  return gTrayUpdateStatus;
}

void SetTrayPendingError(std::u16string text) {
  std::lock_guard lock(gPendingErrorMutex);
  gTrayPendingError = std::move(text);
}

std::u16string TakeTrayPendingError() {
  std::lock_guard lock(gPendingErrorMutex);
  return std::exchange(gTrayPendingError, std::u16string());
}

HANDLE TrayWakeEvent() { return gTrayWakeEvent.load(); }
void SetTrayWakeEvent(HANDLE event) { gTrayWakeEvent.store(event); }

}  // namespace brindle
