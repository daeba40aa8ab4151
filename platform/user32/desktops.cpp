/*
 * Implements desktop handles and the desktop each thread is on, over the process's handle table
 * and the desktop model. SetThreadDesktop records its choice twice: in a thread_local that the
 * thread itself reads without a lock, and in a map under a mutex for questions from other threads.
 * A thread with no record is on the shared startup desktop. Handles from OpenInputDesktop are
 * counted until CloseDesktop removes them.
 */
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/winuser_desktop.h"

namespace brindle::platform {
namespace {

class DesktopObject final : public KernelObject {
 public:
  explicit DesktopObject(std::u16string name) : KernelObject(ObjectType::kOther), name_(std::move(name)) {}
  const std::u16string& name() const { return name_; }

 private:
  // Fixed at construction: a handle keeps naming the desktop that had the input when it was
  // opened, even after the input moves, and reading it needs no lock.
  const std::u16string name_;
};

std::shared_ptr<DesktopObject> LookupDesktop(HANDLE handle) {
  // An unknown handle and one of another kind, such as a cursor, both end up null here.
  auto object = std::dynamic_pointer_cast<DesktopObject>(LookupAnyHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// The startup handle is not part of this count: it is made without an increment, and CloseDesktop
// returns before the decrement.
std::atomic<std::size_t> openedHandles{0};

// The desktop every thread starts on; its handle is the system's and lives with the process.
HDESK StartupDesktop() {
  static HDESK handle = InsertHandle(std::make_shared<DesktopObject>(u"Default"));
  return handle;
}

// Which desktop each thread of the process is on, for GetThreadDesktop of another thread.
std::mutex threadDesktopsMutex;
std::map<DWORD, HDESK>& ThreadDesktops() {
  static auto* desktops = new std::map<DWORD, HDESK>();  // never destroyed: threads outlive statics
  return *desktops;
}

// Forgets the calling thread's entry when the thread ends.
struct ThreadDesktopEntry {
  HDESK handle = nullptr;
  ~ThreadDesktopEntry() {
    if (handle == nullptr) return;
    std::lock_guard lock(threadDesktopsMutex);
    ThreadDesktops().erase(GetCurrentThreadId());
    handle = nullptr;  // a desktop slot of the thread may close its handle after this
  }
};
thread_local ThreadDesktopEntry threadDesktop;

}  // namespace

std::u16string ThreadDesktopName() {
  auto desktop = LookupDesktop(GetThreadDesktop(GetCurrentThreadId()));
  // A thread whose handle no longer resolves is taken to be on "Default".
  return desktop ? desktop->name() : std::u16string(u"Default");
}

std::size_t OpenDesktopHandleCount() { return openedHandles.load(); }

}  // namespace brindle::platform

using namespace brindle::platform;

HDESK OpenInputDesktop(DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess) {
  // Checked before a handle exists, so a refusal leaves the table and the count unchanged.
  if (InputDesktopAccessRefused(dwDesiredAccess)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HDESK handle = InsertHandle(std::make_shared<DesktopObject>(InputDesktopName()));
  ++openedHandles;
  return handle;
}

HDESK GetThreadDesktop(DWORD dwThreadId) {
  if (dwThreadId == GetCurrentThreadId()) {
    return threadDesktop.handle != nullptr ? threadDesktop.handle : StartupDesktop();
  }
  std::lock_guard lock(threadDesktopsMutex);
  auto found = ThreadDesktops().find(dwThreadId);
  // An id with no entry, even one that belongs to no thread, gives the startup desktop and no
  // error.
  return found != ThreadDesktops().end() ? found->second : StartupDesktop();
}

BOOL SetThreadDesktop(HDESK hDesktop) {
  if (!LookupDesktop(hDesktop)) return FALSE;
  // Both checks come before any change, so a failed call leaves the thread on its former desktop.
  // A bad handle is reported ahead of the model's error.
  if (DWORD error = SetThreadDesktopFailure(); error != 0) {
    SetLastError(error);
    return FALSE;
  }
  threadDesktop.handle = hDesktop;
  std::lock_guard lock(threadDesktopsMutex);
  ThreadDesktops()[GetCurrentThreadId()] = hDesktop;
  return TRUE;
}

BOOL CloseDesktop(HDESK hDesktop) {
  if (!LookupDesktop(hDesktop)) return FALSE;
  if (hDesktop == StartupDesktop()) return TRUE;  // the system's handle stays open
  RemoveHandle(hDesktop);
  --openedHandles;
  // Sends the calling thread's own lookups back to the startup desktop instead of to a removed
  // handle.
  if (threadDesktop.handle == hDesktop) threadDesktop.handle = nullptr;
  return TRUE;
}

BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded) {
  auto desktop = LookupDesktop(hObj);
  if (!desktop) return FALSE;
  if (nIndex != UOI_NAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // In bytes, with the terminator: "Default" needs (7 + 1) * 2 = 16.
  const DWORD needed = static_cast<DWORD>((desktop->name().size() + 1) * sizeof(char16_t));
  // Written before the buffer is checked, so a first call with a null buffer fails but learns the
  // size for the second.
  if (lpnLengthNeeded != nullptr) *lpnLengthNeeded = needed;
  if (pvInfo == nullptr || nLength < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pvInfo, desktop->name().c_str(), needed);
  return TRUE;
}
