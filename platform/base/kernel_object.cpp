#include "platform/base/kernel_object.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

// Handle values: (generation << 24 | slot + 1) << 2, so they are multiples of 4 as on Windows.
constexpr std::uint64_t kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (1u << kSlotBits) - 1;
// Objects that change from outside the process are polled at this interval.
constexpr auto kOutsidePollInterval = std::chrono::milliseconds(5);

struct Slot {
  std::shared_ptr<KernelObject> object;
  std::uint32_t generation = 1;
};

struct HandleTable {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<std::size_t> freeSlots;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // Never destroyed: handles outlive static teardown.
  return *table;
}

bool Decode(HANDLE handle, std::size_t& slot, std::uint32_t& generation) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || (value & 3) != 0) return false;
  const std::uint64_t raw = value >> 2;
  if ((raw & kSlotMask) == 0) return false;
  slot = static_cast<std::size_t>((raw & kSlotMask) - 1);
  generation = static_cast<std::uint32_t>(raw >> kSlotBits);
  return true;
}

struct WaitSignal {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t generation = 0;
};

WaitSignal& Signal() {
  static WaitSignal* signal = new WaitSignal;
  return *signal;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  std::size_t slot;
  if (!table.freeSlots.empty()) {
    slot = table.freeSlots.back();
    table.freeSlots.pop_back();
  } else {
    slot = table.slots.size();
    table.slots.emplace_back();
  }
  Slot& entry = table.slots[slot];
  entry.object = std::move(object);
  const std::uint64_t raw = (static_cast<std::uint64_t>(entry.generation) << kSlotBits) | (slot + 1);
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(raw << 2));
}

std::shared_ptr<KernelObject> LookupAnyHandle(HANDLE handle) {
  std::size_t slot;
  std::uint32_t generation;
  if (Decode(handle, slot, generation)) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    if (slot < table.slots.size() && table.slots[slot].generation == generation && table.slots[slot].object) {
      return table.slots[slot].object;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, ObjectType type) {
  std::shared_ptr<KernelObject> object = LookupAnyHandle(handle);
  if (object && object->type() != type) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

bool RemoveHandle(HANDLE handle) {
  std::size_t slot;
  std::uint32_t generation;
  if (!Decode(handle, slot, generation)) return false;
  std::shared_ptr<KernelObject> released;  // Destroyed outside the table lock.
  HandleTable& table = Table();
  {
    std::lock_guard guard(table.lock);
    if (slot >= table.slots.size() || table.slots[slot].generation != generation || !table.slots[slot].object) {
      return false;
    }
    released = std::move(table.slots[slot].object);
    table.slots[slot].generation = (table.slots[slot].generation + 1) & 0xFFFFFF;
    if (table.slots[slot].generation == 0) table.slots[slot].generation = 1;
    table.freeSlots.push_back(slot);
  }
  return true;
}

void NotifyObjectWaiters() {
  WaitSignal& signal = Signal();
  {
    std::lock_guard guard(signal.lock);
    ++signal.generation;
  }
  signal.changed.notify_all();
}

std::uint64_t WaitGeneration() {
  WaitSignal& signal = Signal();
  std::lock_guard guard(signal.lock);
  return signal.generation;
}

void WaitForObjectChange(std::uint64_t seenGeneration, std::chrono::steady_clock::time_point deadline,
                         bool pollOutside) {
  WaitSignal& signal = Signal();
  std::unique_lock guard(signal.lock);
  if (pollOutside) deadline = std::min(deadline, std::chrono::steady_clock::now() + kOutsidePollInterval);
  signal.changed.wait_until(guard, deadline, [&] { return signal.generation != seenGeneration; });
}

}  // namespace brindle::platform
