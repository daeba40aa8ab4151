#include "platform/kernel32/standard_handles.h"

#include <fcntl.h>

#include <memory>
#include <mutex>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"

using namespace brindle::platform;

HANDLE GetStdHandle(DWORD nStdHandle) {
  static std::mutex lock;
  static HANDLE handles[3] = {};
  int descriptor;
  switch (nStdHandle) {
    case STD_INPUT_HANDLE:
      descriptor = 0;
      break;
    case STD_OUTPUT_HANDLE:
      descriptor = 1;
      break;
    case STD_ERROR_HANDLE:
      descriptor = 2;
      break;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
  std::lock_guard guard(lock);
  if (handles[descriptor] == nullptr) {
    const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (duplicate < 0) return nullptr;
    handles[descriptor] = InsertHandle(std::make_shared<FileObject>(duplicate, std::string()));
  }
  return handles[descriptor];
}
