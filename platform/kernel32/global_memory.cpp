// Moveable global memory blocks: a handle is a tagged record, so that a stale or foreign handle
// is refused instead of read.
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/winbase_global.h"

namespace {

constexpr std::uint32_t kBlockTag = 0x424C4B47;  // "GKLB"

struct GlobalBlock {
  std::uint32_t tag = kBlockTag;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

std::mutex blocksMutex;
std::set<GlobalBlock*>& LiveBlocks() {
  static auto* blocks = new std::set<GlobalBlock*>();  // lives with the process
  return *blocks;
}

// The live block of a handle, under blocksMutex; null (ERROR_INVALID_HANDLE) otherwise.
GlobalBlock* Find(HGLOBAL handle) {
  auto* block = static_cast<GlobalBlock*>(handle);
  if (block == nullptr || !LiveBlocks().contains(block) || block->tag != kBlockTag) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if ((uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0 || (uFlags & GMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* block = new GlobalBlock();
  block->bytes.assign(dwBytes, 0);
  std::lock_guard hold(blocksMutex);
  LiveBlocks().insert(block);
  return block;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  std::lock_guard hold(blocksMutex);
  GlobalBlock* block = Find(hMem);
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard hold(blocksMutex);
  GlobalBlock* block = Find(hMem);
  if (block == nullptr) return FALSE;
  if (block->locks > 0) --block->locks;
  if (block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  std::lock_guard hold(blocksMutex);
  GlobalBlock* block = Find(hMem);
  return block == nullptr ? 0 : block->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::lock_guard hold(blocksMutex);
  GlobalBlock* block = Find(hMem);
  if (block == nullptr) return hMem;
  LiveBlocks().erase(block);
  block->tag = 0;
  delete block;
  return nullptr;
}
