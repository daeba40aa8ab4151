#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/windows.h"

namespace {

TEST(ProcessHeapTest, CompactsOnlyTheProcessHeap) {
  const HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap);
  // Memory another thread used and freed is there to be handed back.
  std::thread([] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4096; ++i) blocks.push_back(std::make_unique<char[]>(1024));
  }).join();
  SetLastError(ERROR_INVALID_FUNCTION);
  HeapCompact(heap, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  HeapCompact(heap, HEAP_NO_SERIALIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));

  EXPECT_EQ(HeapCompact(GetCurrentProcess(), 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(HeapCompact(heap, 0x100), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
