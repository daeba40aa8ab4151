#include <gtest/gtest.h>

#include "platform/windows.h"

namespace {

TEST(CompareStringOrdinalTest, OrdersByCodeUnitAndFoldsAsciiCase) {
  struct Row {
    const char16_t* a;
    int countA;
    const char16_t* b;
    int countB;
    BOOL ignoreCase;
    int expected;
  };
  const Row rows[] = {
      {u"\\\\.\\DISPLAY1", -1, u"\\\\.\\display1", -1, TRUE, CSTR_EQUAL},
      {u"\\\\.\\DISPLAY1", -1, u"\\\\.\\display1", -1, FALSE, CSTR_LESS_THAN},
      {u"Winlogon", -1, u"Default", -1, TRUE, CSTR_GREATER_THAN},
      {u"Default", 3, u"def", -1, TRUE, CSTR_EQUAL},
      {u"De", -1, u"Default", -1, TRUE, CSTR_LESS_THAN},
      {u"\u00e9", -1, u"\u00c9", -1, TRUE, CSTR_GREATER_THAN},  // only ASCII folds
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CompareStringOrdinal(reinterpret_cast<const WCHAR*>(row.a), row.countA,
                                   reinterpret_cast<const WCHAR*>(row.b), row.countB, row.ignoreCase),
              row.expected);
  }
  EXPECT_EQ(CompareStringOrdinal(nullptr, -1, u"x", -1, TRUE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringOrdinal(u"x", -2, u"x", -1, TRUE), 0);
}

}  // namespace
