// Back end of named mutexes and events: shared state in the machine model that every process of
// the machine sees, alive while any process holds it.
//
// Each object is a small file under "objects/Global" or "objects/Session<N>" of the machine root,
// mapped shared into each holder. A holder keeps a shared flock on its own descriptor; when the
// last holder closes or dies the kernel drops the lock, and the next create finds the file stale
// and starts it afresh. Create and open run under an exclusive lock of the folder, so that two
// processes racing to create the same name agree on who created it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brindle::platform {

struct SharedObjectState {
  std::uint32_t magic;
  std::uint32_t kind;  // NamedObjectKind.
  std::uint32_t manualReset;
  std::atomic<std::uint32_t> signaled;
  // Mutex owner: process id << 32 | thread id; 0 when not owned.
  std::atomic<std::uint64_t> owner;
  std::atomic<std::uint32_t> recursion;
  // Who made the object and who may open it (NamedObjectAccess bits).
  std::uint32_t creatorLocalSystem;
  std::uint32_t creatorElevated;
  std::uint32_t allowed;
};

// The callers a named object's DACL lets in, by the account marks of the machine model.
enum NamedObjectAccess : std::uint32_t {
  kAllowSystem = 1,          // LocalSystem
  kAllowAdministrators = 2,  // elevated processes
  kAllowUsers = 4,           // every other process
};

enum class NamedObjectKind : std::uint32_t { kMutex = 1, kEvent = 2 };

enum class NamedOpenResult {
  kCreated,        // New object (or a stale one started afresh).
  kOpenedExisting, // Another holder has it: ERROR_ALREADY_EXISTS for the create calls.
  kNotFound,       // Open only: no live object of that name.
  kWrongKind,      // A live object of another kind holds the name: ERROR_INVALID_HANDLE.
  kAccessDenied,   // The object's DACL does not let the caller in: ERROR_ACCESS_DENIED.
  kBadName,        // ERROR_PATH_NOT_FOUND / ERROR_INVALID_NAME.
  kFailed,         // The machine model could not be used.
};

// One process's hold on a named object: the mapping and the shared lock.
class NamedObjectHold {
 public:
  ~NamedObjectHold();
  SharedObjectState* state() const { return state_; }

 private:
  friend NamedOpenResult OpenNamedObject(const std::u16string&, NamedObjectKind, bool, bool, bool, std::uint32_t,
                                         std::unique_ptr<NamedObjectHold>&);
  int descriptor_ = -1;
  SharedObjectState* state_ = nullptr;
};

// Opens (create = false) or creates (create = true) a named object. A new object starts with the
// given manual-reset mode, signal state (an initially owned mutex is owned by the caller) and the
// callers its DACL allows (`allowed`, NamedObjectAccess bits), and records the caller as its
// creator; an existing one is opened only for the callers it allows.
NamedOpenResult OpenNamedObject(const std::u16string& name, NamedObjectKind kind, bool create, bool manualReset,
                                bool initialState, std::uint32_t allowed, std::unique_ptr<NamedObjectHold>& hold);
// The NamedObjectAccess bit of the calling process.
std::uint32_t CallerAccessClass();

// This thread's owner id for mutexes, and whether the thread behind an owner id still runs.
std::uint64_t CurrentOwnerId();
bool OwnerIsAlive(std::uint64_t owner);

}  // namespace brindle::platform
