/*
 * Sends file ranges and memory buffers through TransmitFile on one end of a loopback TCP
 * connection and compares what arrives at the other. The fixture makes the connection and the open
 * file anew for each test, and the tests share the file handle's moving position, so the order of
 * calls within a test decides which bytes come next. Failures are checked through the return value
 * first and the thread's last error straight after.
 */
#include "platform/ws2_32/mswsock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "platform/ws2_32/send_fault_seam.h"
#include "tests/support/test_environment.h"

namespace {

// A connected loopback pair and a 20-byte file opened for reading.
class TransmitFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    // Port 0 lets the system choose a free port; getsockname then writes it into address for the
    // connect below.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    sender_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The listen backlog completes this connection before accept runs, so one thread can play both
    // ends.
    ASSERT_EQ(connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    receiver_ = accept(listener, nullptr, nullptr);
    closesocket(listener);
    ASSERT_NE(receiver_, INVALID_SOCKET);
    const DWORD timeoutMs = 5000;
    // Bytes that never arrive end Receive after five seconds instead of hanging the test.
    setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));

    const std::filesystem::path path = temp_.path() / "file.bin";
    std::ofstream(path, std::ios::binary) << kFile;
    windowsPath_ = brindle::platform::WindowsPathFromLinux(path.string());
    file_ = OpenFile();
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  // Each call gives a handle with its own position at the start of the file, which the caller must
  // close. Read sharing lets it be open alongside file_.
  HANDLE OpenFile() const {
    return CreateFileW(reinterpret_cast<LPCWSTR>(windowsPath_.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  void TearDown() override {
    // Faults are set on a socket, so they are cleared before that socket's handle is given up.
    ws2_32_seam::ClearSendFaults();
    CloseHandle(file_);
    closesocket(sender_);
    closesocket(receiver_);
    WSACleanup();
  }

  // TCP may deliver the bytes in pieces, so this reads until count is reached. It returns fewer on
  // close, error or timeout, and may return more, since a read takes up to 256 bytes; surplus data
  // therefore fails the caller's comparison.
  std::string Receive(std::size_t count) {
    std::string bytes;
    char buffer[256];
    while (bytes.size() < count) {
      const int got = recv(receiver_, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  static constexpr char kFile[] = "0123456789abcdefghij";
  brindle::test::ScopedTempDir temp_;
  std::u16string windowsPath_;
  SOCKET sender_ = INVALID_SOCKET;
  SOCKET receiver_ = INVALID_SOCKET;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(TransmitFileTest, HeadFileBytesAndTailInOrderFromTheFilePosition) {
  char head[] = "head:";
  char tail[] = ":tail";
  TRANSMIT_FILE_BUFFERS buffers{head, 5, tail, 5};
  // Ten of the 20 file bytes travel between two 5-byte buffers, giving the 20 bytes expected. The
  // lengths of 5 leave out the terminators.
  ASSERT_TRUE(TransmitFile(sender_, file_, 10, 0, nullptr, &buffers, 0));
  EXPECT_EQ(Receive(20), "head:0123456789:tail");
  // The file position moved past what was sent; 0 bytes means the rest of the file.
  ASSERT_TRUE(TransmitFile(sender_, file_, 0, 0, nullptr, nullptr, 0));
  EXPECT_EQ(Receive(10), "abcdefghij");
  // Buffers alone, without a file.
  ASSERT_TRUE(TransmitFile(sender_, nullptr, 0, 0, nullptr, &buffers, 0));
  EXPECT_EQ(Receive(10), "head::tail");
}

TEST_F(TransmitFileTest, FileEndingEarlyFailsAfterItsBytes) {
  // Asks for 30 bytes of a 20-byte file: the call fails, yet the 20 that exist have been sent.
  EXPECT_FALSE(TransmitFile(sender_, file_, 30, 0, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_EQ(Receive(20), kFile);
}

// Windows has no SIGPIPE: a file sent to a peer that has gone is an error result, and the process
// (a server whose client left mid-download) lives on.
TEST_F(TransmitFileTest, FileToClosedPeerFailsWithoutSignal) {
  closesocket(receiver_);
  // Keeps TearDown from closing a handle value that may by then belong to another socket.
  receiver_ = INVALID_SOCKET;
  BOOL sent = TRUE;
  // The first sends can succeed, because the kernel accepts data before the peer's reset comes
  // back. The loop retries with a short pause until one fails, and a fresh handle each time
  // ensures there are file bytes to send.
  for (int i = 0; i < 200 && sent; ++i) {
    const HANDLE file = OpenFile();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    sent = TransmitFile(sender_, file, 0, 0, nullptr, nullptr, 0);
    // CloseHandle may change the last error, so the socket error is saved and put back for the
    // check after the loop.
    const int error = WSAGetLastError();
    CloseHandle(file);
    WSASetLastError(error);
    if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(sent);
  EXPECT_TRUE(WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNABORTED) << WSAGetLastError();
}

TEST_F(TransmitFileTest, DocumentedFailures) {
  char head[] = "h";
  TRANSMIT_FILE_BUFFERS nullHead{nullptr, 3, nullptr, 0};
  TRANSMIT_FILE_BUFFERS good{head, 1, nullptr, 0};
  char overlapped[32] = {};
  // A valid handle that is not a file, for the "not a file" case.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char* what;
    SOCKET socket;
    HANDLE file;
    LPVOID overlapped;
    LPTRANSMIT_FILE_BUFFERS buffers;
    DWORD flags;
    int error;
  } cases[] = {
      {"not a socket", static_cast<SOCKET>(12345), file_, nullptr, nullptr, 0, WSAENOTSOCK},
      {"overlapped", sender_, file_, overlapped, nullptr, 0, WSAEOPNOTSUPP},
      {"flags", sender_, file_, nullptr, nullptr, 1, WSAEOPNOTSUPP},
      {"not a file", sender_, event, nullptr, nullptr, 0, WSAEINVAL},
      {"head without buffer", sender_, nullptr, nullptr, &nullHead, 0, WSAEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(TransmitFile(c.socket, c.file, 0, 0, c.overlapped, c.buffers, c.flags));
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
  CloseHandle(event);
  // A fault set at the send seam fails the call before anything leaves.
  ws2_32_seam::SetSendFault(sender_, WSAENOBUFS, 1);
  EXPECT_FALSE(TransmitFile(sender_, file_, 0, 0, nullptr, &good, 0));
  EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
  // The same socket works again, and receiving just "h" shows that none of the failed calls above
  // sent anything.
  ASSERT_TRUE(TransmitFile(sender_, nullptr, 0, 0, nullptr, &good, 0));
  EXPECT_EQ(Receive(1), "h");
}

}  // namespace
