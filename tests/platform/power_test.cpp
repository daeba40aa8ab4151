#include <gtest/gtest.h>

#include "platform/windows.h"

namespace {

TEST(SetThreadExecutionStateTest, RecordsContinuousStatesAndRefusesUnknownFlags) {
  const EXECUTION_STATE awake = ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
  EXPECT_EQ(SetThreadExecutionState(awake), ES_CONTINUOUS);  // the state a process starts in
  // A one-time reset leaves the continuous state as it is.
  EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), awake);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), awake);
  EXPECT_EQ(SetThreadExecutionState(0x00000100), 0u);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
}

}  // namespace
