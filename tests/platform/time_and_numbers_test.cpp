// SystemTimeToFileTime's calendar checks, the wide wcstoul with Windows' 32-bit unsigned long,
// and the test clock every clock of the process follows.
#include <gtest/gtest.h>

#include "platform/kernel32/test_clock.h"
#include "platform/kernel32/timezoneapi.h"
#include "platform/kernel32/wcstoul.h"
#include "platform/windows.h"

namespace {

std::uint64_t Ticks(const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

TEST(SystemTimeTest, CalendarChecks) {
  struct Case {
    SYSTEMTIME time;
    bool ok;
    std::uint64_t seconds;  // since 1601 when ok
  };
  const Case cases[] = {
      {{1970, 1, 0, 1, 0, 0, 0, 0}, true, 11644473600ull},
      {{2024, 2, 0, 29, 12, 0, 0, 0}, true, 13353681600ull},
      {{2023, 2, 0, 29, 0, 0, 0, 0}, false, 0},
      {{2100, 2, 0, 29, 0, 0, 0, 0}, false, 0},
      {{2000, 2, 0, 29, 0, 0, 0, 0}, true, 12596256000ull},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, false, 0},
      {{2026, 4, 0, 31, 0, 0, 0, 0}, false, 0},
      {{2026, 1, 0, 1, 24, 0, 0, 0}, false, 0},
      {{1601, 1, 3, 1, 0, 0, 0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.wYear) + "-" + std::to_string(c.time.wMonth) + "-" + std::to_string(c.time.wDay));
    FILETIME out{};
    EXPECT_EQ(SystemTimeToFileTime(&c.time, &out) != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(Ticks(out), c.seconds * 10'000'000);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
}

TEST(WideStrtoulTest, WindowsRules) {
  struct Case {
    const char16_t* text;
    int base;
    ULONG value;
    std::size_t consumed;
  };
  const Case cases[] = {{u"18000", 10, 18000, 5},         {u"  +42x", 10, 42, 5},
                        {u"-1", 10, 0xFFFFFFFFu, 2},      {u"4294967296", 10, 0xFFFFFFFFu, 10},
                        {u"4294967295", 10, 0xFFFFFFFFu, 10}, {u"abc", 10, 0, 0},
                        {u"0x1F", 0, 31, 4},               {u"017", 0, 15, 3},
                        {u"", 10, 0, 0},                   {u"-", 10, 0, 0}};
  for (const Case& c : cases) {
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), c.value);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed);
  }
}

TEST(TestClockTest, EveryClockMovesTogether) {
  const ULONGLONG ticks = GetTickCount64();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  FILETIME before{};
  GetSystemTimeAsFileTime(&before);
  brindle::platform::AdvanceTestClock(3'600'000);
  EXPECT_GE(GetTickCount64() - ticks, 3'600'000u);
  LARGE_INTEGER later{};
  QueryPerformanceCounter(&later);
  EXPECT_GE(later.QuadPart - counter.QuadPart, 3600LL * 10'000'000);
  FILETIME after{};
  GetSystemTimeAsFileTime(&after);
  EXPECT_GE(Ticks(after) - Ticks(before), 3600ull * 10'000'000);
  brindle::platform::FreezeSystemTime(123456789);
  GetSystemTimeAsFileTime(&after);
  EXPECT_EQ(Ticks(after), 123456789u);
  brindle::platform::ResetTestClock();
  EXPECT_EQ(brindle::platform::TestClockOffsetMs(), 0);
}

}  // namespace
