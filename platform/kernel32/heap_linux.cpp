#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/heapapi.h"
#include "platform/kernel32/process_heap.h"

namespace {

// A pseudo handle, as GetCurrentProcess gives one: odd, so never one of the handle table (whose
// values are multiples of 4), and never closed.
HANDLE ProcessHeapHandle() { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x50484541)); }

constexpr int kHeapArenas = 4;

}  // namespace

void brindle::platform::ConfigureProcessHeap() { mallopt(M_ARENA_MAX, kHeapArenas); }

HANDLE GetProcessHeap() { return ProcessHeapHandle(); }

SIZE_T HeapCompact(HANDLE hHeap, DWORD dwFlags) {
  if (hHeap != ProcessHeapHandle() || (dwFlags & ~HEAP_NO_SERIALIZE) != 0) {
    SetLastError(hHeap != ProcessHeapHandle() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  malloc_trim(0);
  const struct mallinfo2 info = mallinfo2();
  SetLastError(NO_ERROR);  // 0 with NO_ERROR means no free space is left
  return static_cast<SIZE_T>(std::min<std::size_t>(info.fordblks, std::numeric_limits<SIZE_T>::max()));
}
