#include "platform/kernel32/namedpipeapi.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows.h"

namespace {

TEST(AnonymousPipe, BytesFlowAndPeekCountsThem) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  EXPECT_TRUE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
  DWORD waiting = 99;
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writeEnd, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 5u);
  char buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(readEnd, buffer, 3, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "hel");
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 2u);
  EXPECT_TRUE(CloseHandle(writeEnd));
  // Bytes still waiting are counted after the writer left; then the pipe is broken.
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 2u);
  ASSERT_TRUE(ReadFile(readEnd, buffer, 8, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "lo");
  EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(CloseHandle(readEnd));
}

TEST(AnonymousPipe, DocumentedFailures) {
  HANDLE readEnd = nullptr;
  EXPECT_FALSE(CreatePipe(&readEnd, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  char buffer[4];
  EXPECT_FALSE(PeekNamedPipe(readEnd, buffer, sizeof(buffer), nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_FALSE(SetHandleInformation(readEnd, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  DWORD waiting = 0;
  EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(AnonymousPipe, NullDeviceTakesWrites) {
  HANDLE nul = CreateFileW(u"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(nul, "discarded", 9, &written, nullptr));
  EXPECT_EQ(written, 9u);
  CloseHandle(nul);
  HANDLE device = CreateFileW(u"\\\\.\\nul", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  CloseHandle(device);
}

}  // namespace
