#include "platform/kernel32/synchapi.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/named_object_store.h"
#include "platform/kernel32/sync_object_creator.h"
#include "platform/advapi32/process_account.h"
#include "platform/advapi32/security_descriptor_layout.h"

namespace brindle::platform {
namespace {

// A mutex or an event; a named one keeps its state in the machine model, an unnamed one here.
class SyncObject final : public KernelObject {
 public:
  SyncObject(ObjectType type, std::unique_ptr<NamedObjectHold> hold)
      : KernelObject(type), hold_(std::move(hold)), state_(hold_ ? hold_->state() : &local_) {}

  SharedObjectState& state() { return *state_; }
  bool named() const { return hold_ != nullptr; }

  bool IsSignaled() override {
    if (type() == ObjectType::kEvent) return state_->signaled.load() != 0;
    const std::uint64_t owner = state_->owner.load();
    return owner == 0 || owner == CurrentOwnerId() || !OwnerIsAlive(owner);
  }

  bool TryAcquire(bool& abandoned) override {
    abandoned = false;
    if (type() == ObjectType::kEvent) {
      if (state_->manualReset) return state_->signaled.load() != 0;
      std::uint32_t expected = 1;
      return state_->signaled.compare_exchange_strong(expected, 0);
    }
    const std::uint64_t self = CurrentOwnerId();
    std::uint64_t owner = state_->owner.load();
    if (owner == self) {
      state_->recursion.fetch_add(1);
      return true;
    }
    if (owner != 0 && OwnerIsAlive(owner)) return false;
    if (!state_->owner.compare_exchange_strong(owner, self)) return false;
    abandoned = owner != 0;
    state_->recursion.store(1);
    return true;
  }

  bool ChangesFromOutside() const override { return hold_ != nullptr; }

 private:
  std::unique_ptr<NamedObjectHold> hold_;
  SharedObjectState local_{};
  SharedObjectState* state_;
};

// The callers the attributes' DACL lets in. Without a descriptor the object gets the default
// DACL of the creator's token: SYSTEM and Administrators for a LocalSystem or elevated creator,
// the user (every process of the model's one user) otherwise.
std::uint32_t AllowedCallers(LPSECURITY_ATTRIBUTES attributes) {
  const auto* descriptor = attributes == nullptr ? nullptr : AsDescriptor(attributes->lpSecurityDescriptor);
  if (descriptor == nullptr) {
    const ProcessAccount creator = CurrentProcessAccount();
    return creator.localSystem || creator.elevated ? kAllowSystem | kAllowAdministrators
                                                   : kAllowSystem | kAllowAdministrators | kAllowUsers;
  }
  if (!descriptor->hasDacl) return kAllowSystem | kAllowAdministrators | kAllowUsers;
  std::uint32_t allowed = 0;
  for (std::uint32_t i = 0; i < descriptor->dacl.count && i < kMaxAces; ++i) {
    const StandInAce& ace = descriptor->dacl.aces[i];
    if (ace.type != kAceAllow || ace.mask == 0) continue;
    const std::string trustee = ace.trustee.text;
    if (trustee == kSystemSid) {
      allowed |= kAllowSystem;
    } else if (trustee == kAdministratorsSid) {
      allowed |= kAllowSystem | kAllowAdministrators;  // LocalSystem is a member of Administrators
    } else {
      allowed |= kAllowSystem | kAllowAdministrators | kAllowUsers;
    }
  }
  return allowed;
}

HANDLE CreateSyncObject(ObjectType type, LPCWSTR name, bool create, bool manualReset, bool initialState,
                        LPSECURITY_ATTRIBUTES attributes = nullptr) {
  std::unique_ptr<NamedObjectHold> hold;
  DWORD lastError = ERROR_SUCCESS;
  if (name != nullptr && *name != 0) {
    const NamedObjectKind kind = type == ObjectType::kEvent ? NamedObjectKind::kEvent : NamedObjectKind::kMutex;
    switch (OpenNamedObject(name, kind, create, manualReset, initialState, AllowedCallers(attributes), hold)) {
      case NamedOpenResult::kCreated:
        break;
      case NamedOpenResult::kOpenedExisting:
        if (create) lastError = ERROR_ALREADY_EXISTS;
        break;
      case NamedOpenResult::kNotFound:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      case NamedOpenResult::kWrongKind:
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      case NamedOpenResult::kAccessDenied:
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      case NamedOpenResult::kBadName:
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
      case NamedOpenResult::kFailed:
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
  } else if (!create) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<SyncObject>(type, std::move(hold));
  if (!object->named()) {
    SharedObjectState& state = object->state();
    state.manualReset = manualReset ? 1 : 0;
    const ProcessAccount creator = CurrentProcessAccount();
    state.creatorLocalSystem = creator.localSystem ? 1 : 0;
    state.creatorElevated = creator.elevated ? 1 : 0;
    if (type == ObjectType::kEvent) {
      state.signaled.store(initialState ? 1 : 0);
    } else if (initialState) {
      state.owner.store(CurrentOwnerId());
      state.recursion.store(1);
    }
  }
  HANDLE handle = InsertHandle(std::move(object));
  SetLastError(lastError);
  return handle;
}

std::chrono::steady_clock::time_point DeadlineAfter(DWORD milliseconds) {
  // A year stands for INFINITE: far enough, and clear of overflow in the clock arithmetic.
  if (milliseconds == INFINITE) return std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

std::optional<SyncObjectCreator> SyncObjectCreatorOf(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<SyncObject>(LookupAnyHandle(handle));
  if (!object || (object->type() != ObjectType::kEvent && object->type() != ObjectType::kMutex)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return SyncObjectCreator{object->state().creatorLocalSystem != 0, object->state().creatorElevated != 0};
}

}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateSyncObject(ObjectType::kMutex, lpName, true, false, bInitialOwner != FALSE, lpMutexAttributes);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  return CreateSyncObject(ObjectType::kMutex, lpName, false, false, false);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupHandleAs<SyncObject>(hMutex, ObjectType::kMutex);
  if (!mutex) return FALSE;
  SharedObjectState& state = mutex->state();
  if (state.owner.load() != CurrentOwnerId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (state.recursion.fetch_sub(1) == 1) state.owner.store(0);
  NotifyObjectWaiters();
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateSyncObject(ObjectType::kEvent, lpName, true, bManualReset != FALSE, bInitialState != FALSE,
                          lpEventAttributes);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  return CreateSyncObject(ObjectType::kEvent, lpName, false, false, false);
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = LookupHandleAs<SyncObject>(hEvent, ObjectType::kEvent);
  if (!event) return FALSE;
  event->state().signaled.store(1);
  NotifyObjectWaiters();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = LookupHandleAs<SyncObject>(hEvent, ObjectType::kEvent);
  if (!event) return FALSE;
  event->state().signaled.store(0);
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The wait holds its objects, so a handle closed meanwhile does not free them under it.
  std::vector<std::shared_ptr<KernelObject>> objects;
  bool pollOutside = false;
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = LookupAnyHandle(lpHandles[i]);
    if (!object) return WAIT_FAILED;
    pollOutside = pollOutside || object->ChangesFromOutside();
    objects.push_back(std::move(object));
  }
  const auto deadline = DeadlineAfter(dwMilliseconds);
  for (;;) {
    const std::uint64_t generation = WaitGeneration();
    bool abandoned = false;
    if (bWaitAll) {
      bool all = true;
      for (auto& object : objects) all = all && object->IsSignaled();
      if (all) {
        bool anyAbandoned = false;
        for (auto& object : objects) {
          object->TryAcquire(abandoned);
          anyAbandoned = anyAbandoned || abandoned;
        }
        return anyAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < nCount; ++i) {
        if (objects[i]->TryAcquire(abandoned)) return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    WaitForObjectChange(generation, deadline, pollOutside);
  }
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
