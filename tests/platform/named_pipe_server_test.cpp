// Named-pipe servers: instances, overlapped connects, message reads, impersonation of the client at
// the level it allowed, and a pipe name that another process serves first.
#include "platform/kernel32/named_pipe_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/advapi32/securitybaseapi.h"
#include "platform/kernel32/namedpipeapi.h"
#include "platform/kernel32/thread_priority.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"

namespace {

constexpr char16_t kName[] = u"\\\\.\\pipe\\Brindle.Test.Pipe";
constexpr DWORD kMessageModes = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;

class NamedPipeServer : public ::testing::Test {
 protected:
  HANDLE Create(DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, DWORD instances = 8,
                LPSECURITY_ATTRIBUTES security = nullptr) {
    return CreateNamedPipeW(kName, openMode, kMessageModes, instances, 4096, 4096, 0, security);
  }
  static HANDLE Open(DWORD flags = 0) {
    return CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  static std::string Read(HANDLE pipe) {
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) return "error " + std::to_string(GetLastError());
    return std::string(buffer, got);
  }
  static bool Write(HANDLE pipe, const std::string& text) {
    DWORD put = 0;
    return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
  }
  std::filesystem::path SocketPath() const { return *brindle::platform::NamedPipeSocketPath(kName); }

  brindle::test::ScopedMachineRoot machine_;
};

TEST_F(NamedPipeServer, MessagesKeepTheirBoundsBothWays) {
  HANDLE server = Create();
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // The client came before the connect call.
  OVERLAPPED overlapped{};
  EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);

  ASSERT_TRUE(Write(client, "first"));
  ASSERT_TRUE(Write(client, "second"));
  EXPECT_EQ(Read(server), "first");
  EXPECT_EQ(Read(server), "second");
  ASSERT_TRUE(Write(server, "answer"));
  EXPECT_EQ(Read(client), "answer");

  // A message longer than the buffer: the start, and ERROR_MORE_DATA.
  ASSERT_TRUE(Write(client, "0123456789"));
  char small[4];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(server, small, sizeof small, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(small, got), "0123");

  // Nonblocking ends read ERROR_NO_DATA while empty.
  DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(server, &mode, nullptr, nullptr));
  ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
  EXPECT_EQ(Read(server), "error " + std::to_string(ERROR_NO_DATA));
  EXPECT_EQ(Read(client), "error " + std::to_string(ERROR_NO_DATA));
  DWORD waiting = 9;
  ASSERT_TRUE(PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u);

  // The server's end closed by DisconnectNamedPipe: the client's reads and peeks are broken.
  ASSERT_TRUE(DisconnectNamedPipe(server));
  EXPECT_EQ(Read(client), "error " + std::to_string(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(PeekNamedPipe(client, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(Write(client, "late"));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_EQ(Read(server), "error " + std::to_string(ERROR_PIPE_LISTENING));
  CloseHandle(client);

  // The instance takes the next client; that client's close breaks the server's reads.
  HANDLE next = Open();
  ASSERT_NE(next, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
  CloseHandle(next);
  EXPECT_EQ(Read(server), "error " + std::to_string(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  CloseHandle(server);
}

TEST_F(NamedPipeServer, OverlappedConnectCompletesThroughTheHandleOrIsCancelled) {
  HANDLE server = Create();
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  OVERLAPPED overlapped{};
  EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(server, &overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  EXPECT_EQ(WaitForSingleObject(server, 100), static_cast<DWORD>(WAIT_TIMEOUT));

  std::thread connector([] {
    Sleep(50);
    HANDLE client = Open();
    Write(client, "hello");
    Sleep(200);
    CloseHandle(client);
  });
  EXPECT_EQ(WaitForSingleObject(server, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &overlapped, &bytes, FALSE));
  EXPECT_EQ(Read(server), "hello");
  connector.join();

  // A cancelled connect ends with ERROR_OPERATION_ABORTED; nothing else is left to cancel.
  ASSERT_TRUE(DisconnectNamedPipe(server));
  EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CancelIoEx(server, &overlapped));
  EXPECT_FALSE(GetOverlappedResult(server, &overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(CancelIoEx(server, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  CloseHandle(server);
}

TEST_F(NamedPipeServer, InstancesAreLimitedAndTheLastOneRemovesThePipe) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;GA;;;SY)(A;;GA;;;OW)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  HANDLE first = Create(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 2, &security);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  struct stat status {};
  ASSERT_EQ(stat(SocketPath().c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0077, 0u);  // Owner only.
  EXPECT_EQ(status.st_mode & 0600, 0600u);

  EXPECT_EQ(Create(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE second = Create(PIPE_ACCESS_DUPLEX, 2);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Create(PIPE_ACCESS_DUPLEX, 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

  // Each instance takes its own client.
  HANDLE clientA = Open(), clientB = Open();
  ASSERT_TRUE(ConnectNamedPipe(first, nullptr));
  ASSERT_TRUE(ConnectNamedPipe(second, nullptr));
  ASSERT_TRUE(Write(clientA, "a"));
  ASSERT_TRUE(Write(clientB, "b"));
  const std::string one = Read(first), two = Read(second);
  EXPECT_TRUE((one == "a" && two == "b") || (one == "b" && two == "a")) << one << " " << two;
  CloseHandle(clientA);
  CloseHandle(clientB);

  CloseHandle(first);
  EXPECT_TRUE(std::filesystem::exists(SocketPath()));
  CloseHandle(second);
  EXPECT_TRUE(std::filesystem::is_empty(SocketPath().parent_path()));
  EXPECT_FALSE(WaitNamedPipeW(kName, 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  LocalFree(descriptor);
}

TEST_F(NamedPipeServer, DocumentedRefusals) {
  EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\notpipe\\x", PIPE_ACCESS_DUPLEX, kMessageModes, 1, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  struct Case {
    const char* what;
    DWORD openMode, pipeMode, instances;
  } cases[] = {
      {"no instances", PIPE_ACCESS_DUPLEX, kMessageModes, 0},
      {"256 instances", PIPE_ACCESS_DUPLEX, kMessageModes, 256},
      {"message reads of a byte pipe", PIPE_ACCESS_DUPLEX, PIPE_READMODE_MESSAGE, 1},
      {"no access", 0, kMessageModes, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CreateNamedPipeW(kName, c.openMode, c.pipeMode, c.instances, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  HANDLE server = Create(PIPE_ACCESS_DUPLEX);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ImpersonateNamedPipeClient(server));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
  ULONG pid = 0;
  EXPECT_FALSE(GetNamedPipeServerProcessId(server, &pid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(server);
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NamedPipeServer, AServerTakesTheClientIdentityOnlyAtTheLevelTheClientAllowed) {
  struct Case {
    const char* what;
    DWORD clientFlags;
    DWORD openError;  // 0: the thread token opens.
    SECURITY_IMPERSONATION_LEVEL level;
  } cases[] = {
      {"no quality of service flags", 0, 0, SecurityImpersonation},
      {"identification", SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, 0, SecurityIdentification},
      {"impersonation", SECURITY_SQOS_PRESENT | SECURITY_IMPERSONATION, 0, SecurityImpersonation},
      {"anonymous", SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, ERROR_CANT_OPEN_ANONYMOUS, SecurityAnonymous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE server = Create(PIPE_ACCESS_DUPLEX);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = Open(c.clientFlags);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ULONG serverPid = 0;
    ASSERT_TRUE(GetNamedPipeServerProcessId(client, &serverPid));
    EXPECT_EQ(serverPid, GetCurrentProcessId());
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    ASSERT_TRUE(ImpersonateNamedPipeClient(server));
    HANDLE token = nullptr;
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    if (c.openError != 0) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(GetLastError(), c.openError);
    } else {
      ASSERT_TRUE(opened);
      SECURITY_IMPERSONATION_LEVEL level{};
      DWORD size = 0;
      ASSERT_TRUE(GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size));
      EXPECT_EQ(level, c.level);
      CloseHandle(token);
    }
    EXPECT_TRUE(RevertToSelf());
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    CloseHandle(client);
    CloseHandle(server);
  }
}

// Anyone may serve a pipe name first. The rightful server's first instance is then refused, the
// client can tell the squatter by its process, and a client that allowed identification only gives
// the squatter nothing to act with.
TEST_F(NamedPipeServer, ASquatterServingTheNameFirstIsRefusedAndCannotImpersonate) {
  const std::filesystem::path result = machine_.path() / "squatter-result";
  brindle::test::RunningTestChild squatter(
      {.arguments = u"squat-pipe \\\\.\\pipe\\Brindle.Test.Pipe " + result.u16string()});
  ASSERT_TRUE(squatter.started());
  ASSERT_TRUE(brindle::test::WaitUntil([] { return WaitNamedPipeW(kName, 0) != FALSE; }, std::chrono::seconds(10)));

  EXPECT_EQ(Create(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(PIPE_ACCESS_DUPLEX), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  HANDLE client = Open(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ULONG serverPid = 0;
  ASSERT_TRUE(GetNamedPipeServerProcessId(client, &serverPid));
  EXPECT_EQ(serverPid, squatter.pid());
  ASSERT_TRUE(Write(client, "request"));
  ASSERT_TRUE(brindle::test::WaitUntil([&] { return std::filesystem::exists(result); }, std::chrono::seconds(10)));
  std::string level;
  std::getline(std::ifstream(result), level);
  EXPECT_EQ(level, std::to_string(SecurityIdentification));
  CloseHandle(client);
}

TEST_F(NamedPipeServer, APipeLeftByAnEndedProcessIsTakenOver) {
  // The files a killed server leaves: its socket and the lock nobody holds any more.
  std::filesystem::create_directories(SocketPath().parent_path());
  std::ofstream(SocketPath().string() + "%lock") << "";
  std::ofstream(SocketPath()) << "stale";
  HANDLE server = Create(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Open();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  CloseHandle(client);
  CloseHandle(server);
}

}  // namespace
