#include "platform/kernel32/pipe_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/named_pipe_instance.h"

namespace brindle::platform {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

int IoDescriptor(HANDLE handle) {
  auto object = LookupAnyHandle(handle);
  if (!object) return -1;
  if (object->type() == ObjectType::kFile) return std::static_pointer_cast<FileObject>(object)->descriptor();
  if (object->type() == ObjectType::kPipe) {
    const int descriptor = std::static_pointer_cast<NamedPipeInstance>(object)->ConnectedDescriptor();
    if (descriptor < 0) SetLastError(ERROR_PIPE_LISTENING);
    return descriptor;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return -1;
}

bool IsPipeSocket(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

BOOL ReadPipeMessage(int descriptor, void* buffer, DWORD size, DWORD* got) {
  *got = 0;
  ssize_t length;
  do {
    // MSG_TRUNC gives the whole message's length, so a short buffer is noticed.
    length = recv(descriptor, buffer, size, MSG_TRUNC);
  } while (length < 0 && errno == EINTR);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(ERROR_NO_DATA);
    return Fail(errno == ECONNRESET || errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_INVALID_HANDLE);
  }
  // A sequenced socket reads 0 bytes only once its peer has closed.
  if (length == 0) return Fail(ERROR_BROKEN_PIPE);
  if (static_cast<std::size_t>(length) > size) {
    *got = size;
    return Fail(ERROR_MORE_DATA);
  }
  *got = static_cast<DWORD>(length);
  return TRUE;
}

BOOL WritePipeMessage(int descriptor, const void* bytes, DWORD size, DWORD* put) {
  *put = 0;
  for (;;) {
    const ssize_t sent = send(descriptor, bytes, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      *put = static_cast<DWORD>(sent);
      return TRUE;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A nonblocking end with a full buffer: the message waits for room, as a pipe write does.
      pollfd room{descriptor, POLLOUT, 0};
      poll(&room, 1, 100);
      continue;
    }
    if (errno == EMSGSIZE) return Fail(ERROR_INVALID_PARAMETER);
    return Fail(ERROR_NO_DATA);  // The pipe is being closed.
  }
}

}  // namespace brindle::platform
