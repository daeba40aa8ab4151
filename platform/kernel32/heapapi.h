// The process heap (heapapi.h): GetProcessHeap, HeapCompact.
//
// The heap is the C library's allocator. HeapCompact hands every free page it holds back to the
// system (in every thread's arena) and returns the bytes it still keeps free; HEAP_NO_SERIALIZE
// is accepted and has no effect. Any handle other than the process heap's fails with
// ERROR_INVALID_HANDLE.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;

HANDLE GetProcessHeap();
SIZE_T HeapCompact(HANDLE hHeap, DWORD dwFlags);
