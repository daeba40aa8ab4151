/*
 * Makes anonymous pipes from a kernel pipe and reports how much data waits on a pipe handle.
 * CreatePipe wraps each end in a FileObject with its own handle; PeekNamedPipe reaches the
 * descriptor through IoDescriptor and asks the kernel without reading.
 */
#include "platform/kernel32/namedpipeapi.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/pipe_io.h"

using namespace brindle::platform;

// The security attributes and the size hint are not used.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (hReadPipe == nullptr || hWritePipe == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int ends[2];
  // Close-on-exec: a child gets an end only as a standard handle, so a concurrent start of
  // another child cannot keep the write end open and the reader waiting for an end of file.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    SetLastError(errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *hReadPipe = InsertHandle(std::make_shared<FileObject>(ends[0], std::string()));
  *hWritePipe = InsertHandle(std::make_shared<FileObject>(ends[1], std::string()));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead, LPDWORD lpTotalBytesAvail,
                   LPDWORD lpBytesLeftThisMessage) {
  const int descriptor = IoDescriptor(hNamedPipe);
  if (descriptor < 0) return FALSE;
  // Only the count is supported; a request to copy waiting bytes is refused.
  if (lpBuffer != nullptr && nBufferSize > 0) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  int waiting = 0;
  if (ioctl(descriptor, FIONREAD, &waiting) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);  // Not a pipe.
    return FALSE;
  }
  // A hang-up is an error only when nothing waits, so a reader can still drain what the writer
  // left before it sees ERROR_BROKEN_PIPE.
  if (waiting == 0) {
    pollfd state{descriptor, POLLIN, 0};
    if (poll(&state, 1, 0) == 1 && (state.revents & POLLHUP)) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  // Nothing is copied, so this is 0 even when data waits.
  if (lpBytesRead) *lpBytesRead = 0;
  if (lpTotalBytesAvail) *lpTotalBytesAvail = static_cast<DWORD>(waiting);
  if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
  return TRUE;
}
