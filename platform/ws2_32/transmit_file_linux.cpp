#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/base/win_errors.h"
#include "platform/ws2_32/transmit_file_backend.h"
#include "platform/ws2_32/winsock_backend.h"

namespace ws2_32_backend {
namespace {

// `more`: further bytes follow at once, so the kernel holds a partial segment back for them.
int SendBuffer(int fd, const void* data, std::size_t length, bool more) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent < 0) {
      if (errno == EINTR) continue;
      return WinsockErrorFromErrno(errno);
    }
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return 0;
}

// The bytes sendfile will take, read without moving the file's position.
void CopyFileBytes(int fd, std::uint64_t count, std::string* copy) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  std::string bytes(count, '\0');
  const ssize_t got = start < 0 ? -1 : pread(fd, bytes.data(), bytes.size(), start);
  if (got > 0) copy->append(bytes.data(), static_cast<std::size_t>(got));
}

// Windows has no SIGPIPE, and sendfile takes no MSG_NOSIGNAL: while it runs the signal is held
// back on this thread, and the one it raises for a peer that has gone is taken away again, so
// that a client leaving mid-download is an error result and never ends the process.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pendingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
  }
  ~PipeSignalHeld() {
    if (!held_) return;
    if (raised_ && !pendingBefore_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  void NoteBrokenPipe() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool pendingBefore_ = false;  // not ours to take away
  bool held_ = false;
  bool raised_ = false;
};

int SendFileBytes(int socketFd, int fileFd, std::uint64_t count) {
  PipeSignalHeld pipeSignal;
  while (count > 0) {
    const ssize_t sent = sendfile(socketFd, fileFd, nullptr, count);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) pipeSignal.NoteBrokenPipe();
      return WinsockErrorFromErrno(errno);
    }
    if (sent == 0) return static_cast<int>(ERROR_HANDLE_EOF);
    count -= static_cast<std::uint64_t>(sent);
  }
  return 0;
}

std::uint64_t BytesLeft(int fd) {
  struct stat status {};
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &status) != 0 || position < 0 || status.st_size <= position) return 0;
  return static_cast<std::uint64_t>(status.st_size - position);
}

}  // namespace

int SendFileUnit(int socketFd, const FileSend& unit, std::string* copy) {
  const std::uint64_t fileBytes = unit.fileFd < 0 ? 0 : unit.fileBytes != 0 ? unit.fileBytes : BytesLeft(unit.fileFd);
  if (copy != nullptr) {
    copy->append(static_cast<const char*>(unit.head), unit.head != nullptr ? unit.headLength : 0);
    if (fileBytes > 0) CopyFileBytes(unit.fileFd, fileBytes, copy);
    copy->append(static_cast<const char*>(unit.tail), unit.tail != nullptr ? unit.tailLength : 0);
  }
  if (unit.head != nullptr && unit.headLength > 0) {
    if (const int error = SendBuffer(socketFd, unit.head, unit.headLength, fileBytes > 0 || unit.tailLength > 0)) {
      return error;
    }
  }
  if (fileBytes > 0) {
    if (const int error = SendFileBytes(socketFd, unit.fileFd, fileBytes)) return error;
  }
  if (unit.tail != nullptr && unit.tailLength > 0) return SendBuffer(socketFd, unit.tail, unit.tailLength, false);
  return 0;
}

}  // namespace ws2_32_backend
