/*
 * Maps pipe names to socket paths, connects clients to those sockets and switches either end
 * between blocking and nonblocking. NamedPipeSocketPath is the mapping that both WaitNamedPipeW
 * and the server's CreateNamedPipeW go through, so the two sides agree on one file.
 * OpenNamedPipeClient takes such a path, binds the new socket to a name that carries the allowed
 * impersonation level, and then connects. NamedPipeClientLevel is the reverse step, run in the
 * server process on the accepted connection.
 */
#include "platform/kernel32/named_pipe_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/base/kernel_object.h"
#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/named_pipe_instance.h"
#include "platform/kernel32/stringapiset.h"

namespace brindle::platform {
namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";
constexpr char kClientNamePrefix[] = "brindle.pipe-client.";
constexpr DWORD kPipeNoWait = 0x00000001;  // PIPE_NOWAIT of named_pipe_server.h.

// Folds ASCII letters only, so two names that differ in the case of an accented letter are two
// pipes.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsSocket(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The impersonation level a client allows its server: the SQOS flags, else impersonation.
int AllowedLevel(DWORD flagsAndAttributes) {
  if ((flagsAndAttributes & SECURITY_SQOS_PRESENT) == 0) return SecurityImpersonation;
  // Bits 16 and 17 hold the level: SECURITY_IDENTIFICATION (0x00010000) gives 1,
  // SECURITY_IMPERSONATION (0x00020000) gives 2.
  return static_cast<int>((flagsAndAttributes >> 16) & 3);
}

// The client socket is bound to an abstract name that carries the level it allows, so that the
// server process reads it from its peer's address (NamedPipeClientLevel).
bool BindClientName(int descriptor, int level) {
  static std::atomic<unsigned> counter{0};
  // Only a name already in use is worth another try, and the counter gives each try a new one.
  // When false is returned, errno tells Connect why.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Level 2 in process 4100 gives "brindle.pipe-client.2.4100.0" for the first socket; pid and
    // counter keep names apart, and the level digit comes directly after the prefix.
    const std::string name = std::string(kClientNamePrefix) + std::to_string(level) + "." +
                             std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract.
    // An abstract name is as long as the length says, zeros included, so the length must stop at
    // the name's last byte.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
    if (errno != EADDRINUSE) return false;
  }
  return false;
}

// 0 when connected; else errno of the connect.
int Connect(const std::string& path, int level, int& descriptor) {
  // Nonblocking during the connect, so a full backlog fails at once with EAGAIN instead of
  // waiting.
  descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return errno;
  if (!BindClientName(descriptor, level)) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(descriptor);
    descriptor = -1;
    return error;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The caller has checked that the path is shorter than sun_path; the zeroed rest terminates it.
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
  // The bare prefix without a name after it is refused too.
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
      // "A b" becomes "a%32;b" and a slash becomes "%47;", so the name adds no folder level. '%'
      // itself is written "%37;", which keeps different lower-case names different.
      pipe += "%" + std::to_string(static_cast<unsigned>(c)) + ";";
    }
  }
  return MachineFolder("pipes") + "/" + pipe;
}

SECURITY_IMPERSONATION_LEVEL NamedPipeClientLevel(int connectedDescriptor) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  // A peer that cannot be asked gets the lowest level.
  if (getpeername(connectedDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return SecurityAnonymous;
  const std::size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  const std::string prefix(kClientNamePrefix);
  // The least length is the leading zero byte, the prefix and one level digit. A peer that never
  // bound its socket has no name and ends here as well.
  if (pathLength < 2 + prefix.size() || address.sun_path[0] != 0) return SecurityImpersonation;  // Not one of ours.
  const std::string name(address.sun_path + 1, pathLength - 1);
  if (name.compare(0, prefix.size(), prefix) != 0) return SecurityImpersonation;
  const char level = name[prefix.size()];
  return level >= '0' && level <= '3' ? static_cast<SECURITY_IMPERSONATION_LEVEL>(level - '0') : SecurityAnonymous;
}

HANDLE OpenNamedPipeClient(const std::string& socketPath, DWORD flagsAndAttributes) {
  // One byte stays free for the terminating zero.
  if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
  }
  int descriptor = -1;
  const int error = Connect(socketPath, AllowedLevel(flagsAndAttributes), descriptor);
  if (error != 0) {
    // EAGAIN is how a nonblocking AF_UNIX connect reports a full backlog.
    SetLastError(error == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<FileObject>(descriptor, std::string()));
}

}  // namespace brindle::platform

using namespace brindle::platform;

// Looks only at the file behind the name and makes no connection, so it uses up no place in the
// backlog.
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
  auto object = LookupAnyHandle(hNamedPipe);
  if (!object || (object->type() != ObjectType::kFile && object->type() != ObjectType::kPipe)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  constexpr DWORD kModes = PIPE_READMODE_MESSAGE | kPipeNoWait;
  // All arguments are checked before anything changes. A mode of 3 (message reads and no wait)
  // passes, 4 is refused; the read mode bit is accepted but has no effect.
  if (lpMaxCollectionCount != nullptr || lpCollectDataTimeout != nullptr || (lpMode != nullptr && (*lpMode & ~kModes))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpMode == nullptr) return TRUE;
  const bool noWait = (*lpMode & kPipeNoWait) != 0;
  if (object->type() == ObjectType::kPipe) {
    // The server end goes through the instance, which remembers the mode for the connections it
    // accepts later.
    std::static_pointer_cast<NamedPipeInstance>(object)->SetNoWait(noWait);
    return TRUE;
  }
  const int descriptor = std::static_pointer_cast<FileObject>(object)->descriptor();
  // The client end has one socket for its life, so the mode is kept in the descriptor's flags
  // alone.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, noWait ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
