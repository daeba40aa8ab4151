#include "platform/kernel32/named_pipe_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/kernel_object.h"
#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/stringapiset.h"

namespace brindle::platform {
namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsSocket(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// 0 when connected; else errno of the connect.
int Connect(const std::string& path, int& descriptor) {
  descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return errno;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(descriptor);
    descriptor = -1;
    return error;
  }
  // Blocking from here on, as a pipe handle opened without FILE_FLAG_OVERLAPPED is.
  const int flags = fcntl(descriptor, F_GETFL);
  fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

}  // namespace

std::optional<std::string> NamedPipeSocketPath(LPCWSTR name) {
  if (name == nullptr) return std::nullopt;
  const std::u16string text(name);
  const std::u16string prefix(kPipePrefix);
  if (text.size() <= prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return std::nullopt;
  }
  std::string pipe;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    const char16_t c = Lower(text[i]);
    // The name becomes one file name: anything but plain characters is written as its code.
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-') {
      pipe.push_back(static_cast<char>(c));
    } else {
      pipe += "%" + std::to_string(static_cast<unsigned>(c)) + ";";
    }
  }
  return MachineFolder("pipes") + "/" + pipe;
}

HANDLE OpenNamedPipeClient(const std::string& socketPath, DWORD) {
  if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
  }
  int descriptor = -1;
  const int error = Connect(socketPath, descriptor);
  if (error != 0) {
    SetLastError(error == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<FileObject>(descriptor, std::string()));
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD) {
  const std::optional<std::string> path = NamedPipeSocketPath(lpNamedPipeName);
  if (!path) {
    SetLastError(ERROR_BAD_PATHNAME);
    return FALSE;
  }
  // A listening socket takes a backlog of connections, so an existing pipe always has a free
  // instance to offer; the wait never needs its time-out.
  if (!IsSocket(*path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                             LPDWORD lpCollectDataTimeout) {
  if (!LookupHandle(hNamedPipe, ObjectType::kFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpMaxCollectionCount != nullptr || lpCollectDataTimeout != nullptr ||
      (lpMode != nullptr && *lpMode != PIPE_READMODE_BYTE && *lpMode != PIPE_READMODE_MESSAGE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
