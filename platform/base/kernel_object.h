// The one handle model of the platform layer. A HANDLE names an entry of a process-wide table
// that holds a shared reference to a kernel object; the object's type tag is checked on every
// lookup, so a handle of the wrong type fails with ERROR_INVALID_HANDLE. Closing removes the
// entry, and the generation bits in the handle value make a use after close fail the same way
// instead of reaching a reused entry. Objects live while any handle (or a running wait) holds them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/base/win_types.h"

namespace brindle::platform {

enum class ObjectType : std::uint32_t {
  kFile = 1,
  kProcess,
  kThread,
  kEvent,
  kMutex,
  kPipe,
  kToken,
  kFindSearch,  // A FindFirstFileExW search, closed by FindClose.
  kSnapshot,    // A CreateToolhelp32Snapshot list of processes.
  kMenu,        // A user32 menu (HMENU).
  kIcon,        // A user32 icon (HICON).
  kRegistryKey, // An opened registry key (HKEY).
  kOther,
  kDeviceInfoSet,  // A SetupAPI device list (HDEVINFO).
};

class KernelObject {
 public:
  explicit KernelObject(ObjectType type) : type_(type) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectType type() const { return type_; }

  // Waits: whether the object is signalled now, without changing it.
  virtual bool IsSignaled() { return false; }
  // Takes the signal when it is there (an auto-reset event resets, a mutex becomes owned).
  // Returns false when not signalled. `abandoned` is set for a mutex whose owner died.
  virtual bool TryAcquire(bool& abandoned) {
    abandoned = false;
    return IsSignaled();
  }
  // True when the signal can change without a call in this process (another process, a child's
  // exit): waits then poll it.
  virtual bool ChangesFromOutside() const { return false; }
  // The Linux descriptor a child process receives when this handle is passed as a standard handle.
  virtual int DescriptorForChild() const { return -1; }

 private:
  const ObjectType type_;
};

// Registers an object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object of a live handle of the given type, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, ObjectType type);
// The object of a live handle of any type, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> LookupAnyHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectType type) {
  return std::static_pointer_cast<T>(LookupHandle(handle, type));
}
// Removes the handle; false when it was not a live handle.
bool RemoveHandle(HANDLE handle);

// Wakes every wait of this process so that it checks its objects again; called after a signal
// changed in this process.
void NotifyObjectWaiters();
// Blocks until NotifyObjectWaiters, the deadline, or (when pollOutside) a short poll interval
// passes, whichever is first. `seenGeneration` is the value of WaitGeneration() read before the
// caller checked its objects, so that a notification between check and sleep is not lost.
std::uint64_t WaitGeneration();
void WaitForObjectChange(std::uint64_t seenGeneration, std::chrono::steady_clock::time_point deadline,
                         bool pollOutside);

}  // namespace brindle::platform
