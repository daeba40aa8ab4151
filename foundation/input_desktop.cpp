#include "foundation/input_desktop.h"

#include <vector>

#include "foundation/path_normalization.h"

namespace brindle {
namespace {

// The service creates this event only while it may generate Ctrl+Alt+Del in software.
constexpr char16_t kSendSasEvent[] = u"Global\\Brindle.SendSAS";

bool IsSecureName(const std::u16string& name) { return !name.empty() && !EqualsIgnoringCase(name, u"Default"); }

void StoreInSlot(DesktopSlot& slot, HDESK desktop) {
  if (slot.desktop != nullptr && slot.desktop != desktop) CloseDesktop(slot.desktop);
  slot.desktop = desktop;
}

// The thread's own slot, its handle closed when the thread ends.
struct ThreadDesktopSlot {
  DesktopSlot slot;
  ~ThreadDesktopSlot() { CloseDesktopSlot(slot); }
};

DesktopSlot& ThisThreadsSlot() {
  thread_local ThreadDesktopSlot owned;
  return owned.slot;
}

}  // namespace

void CloseDesktopSlot(DesktopSlot& slot) {
  if (slot.desktop != nullptr) CloseDesktop(slot.desktop);
  slot.desktop = nullptr;
}

std::u16string GetDesktopName(HDESK desktop, std::uint32_t* error) {
  std::uint32_t ignored = 0;
  std::uint32_t& err = error != nullptr ? *error : ignored;
  err = 0;
  if (desktop == nullptr) {
    err = ERROR_INVALID_HANDLE;
    return {};
  }
  DWORD sizeBytes = 0;
  if (GetUserObjectInformationW(desktop, UOI_NAME, nullptr, 0, &sizeBytes)) {
    if (sizeBytes == 0) {
      err = ERROR_GEN_FAILURE;
      return {};
    }
  } else {
    const DWORD last = GetLastError();
    if (last != ERROR_INSUFFICIENT_BUFFER || sizeBytes == 0) {
      err = last != 0 ? last : ERROR_GEN_FAILURE;
      return {};
    }
  }
  std::vector<char16_t> buffer(sizeBytes / 2, u'\0');
  if (!GetUserObjectInformationW(desktop, UOI_NAME, buffer.data(), sizeBytes, &sizeBytes)) {
    err = GetLastError();
    return {};
  }
  if (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  std::u16string name(buffer.begin(), buffer.end());
  if (name.empty()) err = ERROR_INVALID_DATA;
  return name;
}

InputDesktopStatus SwitchThreadToInputDesktop(DesktopSlot* slot) {
  DesktopSlot& target = slot != nullptr ? *slot : ThisThreadsSlot();
  InputDesktopStatus status;
  HDESK input = OpenInputDesktop(0, FALSE, GENERIC_ALL);
  if (input == nullptr) {
    input = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP | DESKTOP_WRITEOBJECTS | DESKTOP_READOBJECTS);
  }
  if (input == nullptr) {
    status.error = GetLastError();
    return status;
  }
  std::uint32_t inputError = 0;
  const std::u16string inputName = GetDesktopName(input, &inputError);
  const std::u16string threadName = GetDesktopName(GetThreadDesktop(GetCurrentThreadId()));

  if (!inputName.empty() && !threadName.empty() && EqualsIgnoringCase(inputName, threadName)) {
    CloseDesktop(input);
    status.onInputDesktop = true;
    status.secureDesktop = IsSecureName(inputName);
    return status;
  }
  if (SetThreadDesktop(input)) {
    StoreInSlot(target, input);
    status.switched = true;
    status.onInputDesktop = true;
    status.secureDesktop = IsSecureName(inputName);
    status.error = inputName.empty() ? inputError : 0;
    return status;
  }
  status.error = GetLastError();
  CloseDesktop(input);
  if (!inputName.empty()) {
    status.secureDesktop = IsSecureName(inputName);
    status.stillElsewhere = !threadName.empty();
  }
  return status;
}

InputDesktopStatus AttachToInputDesktop() { return SwitchThreadToInputDesktop(nullptr); }

void WakeConsoleDisplay() {
  AttachToInputDesktop();
  SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  SendNotifyMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, -1);
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi = MOUSEINPUT{.dx = 0, .dy = 0, .mouseData = 0, .dwFlags = MOUSEEVENTF_MOVE, .time = 0, .dwExtraInfo = 0};
  SendInput(1, &move, sizeof(INPUT));
}

bool RequestSendSas() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kSendSasEvent);
  if (event == nullptr) return false;
  const bool set = SetEvent(event) != FALSE;
  CloseHandle(event);
  return set;
}

}  // namespace brindle
