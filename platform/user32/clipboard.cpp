// The Windows-facing clipboard: one opener at a time, the blocks the clipboard owns, the blocks
// made from another owner's content, and the sequence number. The X selection is the back end's
// (clipboard_x11.cpp); the conversions are clipboard_formats.cpp's.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/clipboard_formats.h"
#include "platform/user32/clipboard_test_hooks.h"
#include "platform/user32/clipboard_x11.h"
#include "platform/user32/winuser_clipboard.h"

namespace brindle::platform {
namespace {

std::atomic<bool> busyForTest{false};

struct OwnedFormat {
  UINT format;
  HGLOBAL block;
  std::string bytes;  // what the block held when it was set, for the other clients
};

// Who holds the content: nobody known (another client may own the selection), this process
// without a display, or this process through the X selection while it still owns it.
enum class Holder { kNone, kProcess, kSelection };

struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  HWND opener = nullptr;
  std::thread::id openerThread;
  Holder holder = Holder::kNone;
  std::uint64_t ownership = 0;
  std::vector<OwnedFormat> owned;
  // Another owner's content, converted while the clipboard is open and freed when it closes.
  std::map<UINT, HGLOBAL> readBlocks;
  std::optional<std::vector<std::string>> openTargets;
  DWORD localChanges = 0;
};

ClipboardState& State() {
  static auto* state = new ClipboardState();  // lives with the process
  return *state;
}

void FreeOwned(ClipboardState& state) {
  for (OwnedFormat& item : state.owned) GlobalFree(item.block);
  state.owned.clear();
}

// Forgets this process's content once another client has taken the selection.
void RefreshHolder(ClipboardState& state) {
  if (state.holder == Holder::kSelection && !XClipboardStillOwned(state.ownership)) {
    FreeOwned(state);
    state.holder = Holder::kNone;
    state.ownership = 0;
  }
}

bool OpenedByCaller(const ClipboardState& state) {
  return state.open && state.openerThread == std::this_thread::get_id();
}

std::vector<ClipboardFormatBytes> FormatBytes(const std::vector<OwnedFormat>& owned) {
  std::vector<ClipboardFormatBytes> formats;
  for (const OwnedFormat& item : owned) formats.push_back({item.format, item.bytes});
  return formats;
}

// Claims the selection for the content; the holder it leaves, or nothing when refused.
std::optional<Holder> Publish(const std::vector<ClipboardFormatBytes>& formats, std::uint64_t& ownership) {
  switch (OwnXClipboard(OffersForFormats(formats), ownership)) {
    case XClipboardClaim::kOwned: return Holder::kSelection;
    case XClipboardClaim::kNoDisplay: return Holder::kProcess;
    case XClipboardClaim::kRefused: return std::nullopt;
  }
  return std::nullopt;
}

// Another owner's targets: those read for this open, else fresh ones.
std::vector<std::string> ForeignTargets(ClipboardState& state, std::unique_lock<std::mutex>& lock) {
  if (OpenedByCaller(state) && state.openTargets) return *state.openTargets;
  lock.unlock();
  auto targets = ReadXClipboardTargets();
  lock.lock();
  if (OpenedByCaller(state)) state.openTargets = targets.value_or(std::vector<std::string>());
  return targets.value_or(std::vector<std::string>());
}

std::vector<UINT> AvailableFormats(ClipboardState& state, std::unique_lock<std::mutex>& lock) {
  RefreshHolder(state);
  if (state.holder != Holder::kNone) {
    std::vector<UINT> formats;
    for (const OwnedFormat& item : state.owned) formats.push_back(item.format);
    return formats;
  }
  return FormatsForTargets(ForeignTargets(state, lock));
}

HGLOBAL BlockOf(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(bytes.size(), 1));
  if (block == nullptr) return nullptr;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

}  // namespace

void SetClipboardBusyForTest(bool busy) { busyForTest = busy; }

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL OpenClipboard(HWND hWndNewOwner) {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (busyForTest || state.open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.open = true;
  state.opener = hWndNewOwner;
  state.openerThread = std::this_thread::get_id();
  state.openTargets.reset();
  RefreshHolder(state);
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& state = State();
  std::unique_lock lock(state.mutex);
  if (!OpenedByCaller(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  FreeOwned(state);
  state.openTargets.reset();
  ++state.localChanges;
  // Other clients see the clipboard empty from now on.
  lock.unlock();
  std::uint64_t ownership = 0;
  const auto holder = Publish({}, ownership);
  lock.lock();
  state.holder = holder.value_or(Holder::kNone);
  state.ownership = ownership;
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  ClipboardState& state = State();
  std::unique_lock lock(state.mutex);
  if (!OpenedByCaller(state) || state.opener == nullptr) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  // Bitmaps and metafiles are GDI handles, which this clipboard does not take.
  const bool memoryFormat = uFormat == CF_TEXT || uFormat == CF_UNICODETEXT || uFormat == CF_DIB ||
                            uFormat == CF_DIBV5 || uFormat == CF_HDROP || uFormat >= 0xC000;
  const auto* data = memoryFormat ? static_cast<const char*>(GlobalLock(hMem)) : nullptr;
  if (data == nullptr) {
    SetLastError(hMem == nullptr || !memoryFormat ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string bytes(data, GlobalSize(hMem));
  GlobalUnlock(hMem);
  RefreshHolder(state);
  std::vector<ClipboardFormatBytes> formats = FormatBytes(state.owned);
  std::erase_if(formats, [uFormat](const ClipboardFormatBytes& item) { return item.format == uFormat; });
  formats.push_back({uFormat, bytes});
  lock.unlock();
  std::uint64_t ownership = 0;
  const auto holder = Publish(formats, ownership);
  lock.lock();
  if (!holder) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  state.holder = *holder;
  state.ownership = ownership;
  for (auto it = state.owned.begin(); it != state.owned.end(); ++it) {
    if (it->format != uFormat) continue;
    if (it->block != hMem) GlobalFree(it->block);
    state.owned.erase(it);
    break;
  }
  state.owned.push_back({uFormat, hMem, std::move(bytes)});
  ++state.localChanges;
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  ClipboardState& state = State();
  std::unique_lock lock(state.mutex);
  if (!OpenedByCaller(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  RefreshHolder(state);
  if (state.holder != Holder::kNone) {
    for (const OwnedFormat& item : state.owned) {
      if (item.format == uFormat) return item.block;
    }
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (auto found = state.readBlocks.find(uFormat); found != state.readBlocks.end()) return found->second;
  const std::vector<std::string> targets = ForeignTargets(state, lock);
  lock.unlock();
  auto bytes = ReadFormatFromTargets(uFormat, targets, ReadXClipboardData);
  lock.lock();
  if (!bytes || !OpenedByCaller(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  HGLOBAL block = BlockOf(*bytes);
  if (block != nullptr) state.readBlocks[uFormat] = block;
  return block;
}

BOOL CloseClipboard() {
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  if (!OpenedByCaller(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  for (auto& [format, block] : state.readBlocks) GlobalFree(block);
  state.readBlocks.clear();
  state.openTargets.reset();
  state.open = false;
  state.opener = nullptr;
  state.openerThread = {};
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipboardState& state = State();
  std::unique_lock lock(state.mutex);
  const std::vector<UINT> formats = AvailableFormats(state, lock);
  return std::find(formats.begin(), formats.end(), format) != formats.end() ? TRUE : FALSE;
}

int CountClipboardFormats() {
  ClipboardState& state = State();
  std::unique_lock lock(state.mutex);
  return static_cast<int>(AvailableFormats(state, lock).size());
}

DWORD GetClipboardSequenceNumber() {
  const DWORD foreign = XClipboardForeignChanges();
  ClipboardState& state = State();
  std::lock_guard hold(state.mutex);
  return state.localChanges + foreign;
}
