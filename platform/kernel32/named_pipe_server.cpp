/*
 * Creates pipes, gives their connections to instances, and runs connect, cancel, disconnect and
 * impersonation on them. CreateNamedPipeW finds or makes the one NamedPipeListener of a path in a
 * process-wide registry, and its instances share ownership of it. An instance goes from kListening
 * to kConnected by accepting from that shared socket, by way of kPending when an overlapped
 * connect finds no client. No background thread accepts: a pending connect advances when
 * IsSignaled runs, from a handle wait or GetOverlappedResult. The registry's lock guards its maps,
 * and each instance's mutex guards its state, socket and no-wait mode.
 */
#include "platform/kernel32/named_pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/advapi32/creation_security.h"
#include "platform/advapi32/impersonation.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/named_pipe_instance.h"
#include "platform/kernel32/synchapi.h"

namespace brindle::platform {
namespace {

// STATUS_PENDING, which a running operation's OVERLAPPED holds in Internal.
constexpr ULONG_PTR kStatusPending = 0x00000103;

// The pipes this process serves, by socket path; an entry lives while an instance does.
struct PipeRegistry {
  // Held across the whole find-or-create step, so two threads creating the same name end up with
  // one listener.
  std::mutex lock;
  // Weak, so that the registry does not keep a listener alive: its files must go with the last
  // instance.
  std::map<std::string, std::weak_ptr<NamedPipeListener>> listeners;
  // Live instances per path, compared with the listener's maximum.
  std::map<std::string, DWORD> instances;
};

// Never deleted, so an instance destroyed late in process exit still finds its registry.
PipeRegistry& Registry() {
  static PipeRegistry* registry = new PipeRegistry;
  return *registry;
}

std::string LockPath(const std::string& socketPath) {
  // '%' is followed only by digits in a socket's own name, so this never names another pipe.
  return socketPath + "%lock";
}

// The lock file that marks the pipe's serving process, held for the pipe's life: -1 with
// ERROR_ACCESS_DENIED when a live process holds it. A lock file removed between the open and the
// lock (its owner just ended) is opened again.
int TakeOwnerLock(const std::string& socketPath) {
  const std::string path = LockPath(socketPath);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return -1;
    }
    // The kernel drops this lock when its holder ends, however it ends, so a leftover lock file
    // alone blocks nobody. LOCK_NB turns a live holder into an immediate refusal.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      close(descriptor);
      SetLastError(ERROR_ACCESS_DENIED);
      return -1;
    }
    struct stat held {}, named {};
    // Same inode and device means the name still leads to the locked file. A lock on a file that
    // was removed meanwhile would exclude nobody, since the next creator would open a new one.
    if (fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      return descriptor;
    }
    close(descriptor);
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return -1;
}

// Creates the pipe's listening socket under the owner's lock; a socket file an ended owner left
// is replaced.
std::shared_ptr<NamedPipeListener> Listen(const std::string& socketPath, mode_t mode, DWORD maxInstances) {
  const int lock = TakeOwnerLock(socketPath);
  if (lock < 0) return nullptr;
  // Only done under the lock: without it this could remove the socket of a live server. A leftover
  // file would make bind fail.
  unlink(socketPath.c_str());
  const int descriptor = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  // The mode is set before listen(), so no client connects while the socket is still wider.
  if (descriptor < 0 || bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(socketPath.c_str(), mode) != 0 || listen(descriptor, static_cast<int>(maxInstances) + 8) != 0) {
    // errno is read before the clean-up calls below can change it. The files are removed while the
    // lock is still held, so they cannot belong to a new owner.
    SetLastError(errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_ACCESS_DENIED);
    if (descriptor >= 0) close(descriptor);
    unlink(socketPath.c_str());
    unlink(LockPath(socketPath).c_str());
    close(lock);
    return nullptr;
  }
  return std::make_shared<NamedPipeListener>(socketPath, descriptor, lock, maxInstances);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Asks without waiting. POLLHUP is reported even though it is not requested, and unread messages
// do not hide it. poll skips a descriptor of -1, so an instance disconnected meanwhile gives
// false.
bool PeerHungUp(int descriptor) {
  pollfd state{descriptor, POLLIN, 0};
  return poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
}

}  // namespace

NamedPipeListener::~NamedPipeListener() {
  // Removed before the lock is released; afterwards the path could already be a new owner's
  // socket.
  unlink(socketPath_.c_str());
  close(listenDescriptor_);
  // Removed while still held, so a creator that opened it before cannot take it afterwards
  // (TakeOwnerLock checks the locked file is still the named one).
  unlink(LockPath(socketPath_).c_str());
  close(lockDescriptor_);
}

NamedPipeInstance::~NamedPipeInstance() {
  if (connected_ >= 0) close(connected_);
  PipeRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  auto count = registry.instances.find(listener_->socketPath());
  // Of two instances the first to go leaves the count at 1 and the entries stay; the second brings
  // it to 0 and erases both. The listener_ member is released only after this body, so the files
  // go after the entries.
  if (count != registry.instances.end() && --count->second == 0) {
    registry.instances.erase(count);
    registry.listeners.erase(listener_->socketPath());
  }
}

NamedPipeInstance::State NamedPipeInstance::state() {
  std::lock_guard guard(mutex_);
  return state_;
}

// The caller holds mutex_, which is not recursive; that is why IsSignaled calls this and not
// Accept.
bool NamedPipeInstance::AcceptLocked() {
  if (state_ == State::kConnected) return true;
  // The listening socket is nonblocking, so this returns at once when no client waits or a sibling
  // instance took it, and mutex_ is not held for long.
  const int descriptor = accept4(listener_->listenDescriptor(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (descriptor < 0) return false;
  // accept4 made the connection nonblocking; a waiting pipe needs that undone.
  if (!noWait_) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  connected_ = descriptor;
  state_ = State::kConnected;
  return true;
}

bool NamedPipeInstance::Accept() {
  std::lock_guard guard(mutex_);
  return AcceptLocked();
}

void NamedPipeInstance::SetPending() {
  std::lock_guard guard(mutex_);
  // A client that another thread accepted in the meantime is kept; overwriting the state would
  // hide its connection.
  if (state_ != State::kConnected) state_ = State::kPending;
}

bool NamedPipeInstance::Cancel() {
  std::lock_guard guard(mutex_);
  // Once the client has come there is nothing to cancel and the connection stays. kCancelled
  // remains until GetOverlappedResult reports it.
  if (state_ != State::kPending) return false;
  state_ = State::kCancelled;
  return true;
}

void NamedPipeInstance::TakeCancellation() {
  std::lock_guard guard(mutex_);
  // Touches no other state, so a connect started or completed since then is not lost.
  if (state_ == State::kCancelled) state_ = State::kListening;
}

// Puts the instance back to kListening from any state, so a pending connect is dropped too. The
// listening socket and the no-wait mode stay.
void NamedPipeInstance::Disconnect() {
  std::lock_guard guard(mutex_);
  if (connected_ >= 0) close(connected_);
  connected_ = -1;
  state_ = State::kListening;
}

void NamedPipeInstance::WaitForClient() {
  while (!Accept()) {
    pollfd state{listener_->listenDescriptor(), POLLIN, 0};
    // Polls without mutex_, so other calls on the instance go on. A sibling may take the client
    // first, in which case the loop waits again; the 100 ms limit also lets it notice a connection
    // made by another thread.
    poll(&state, 1, 100);
  }
}

int NamedPipeInstance::ConnectedDescriptor() {
  std::lock_guard guard(mutex_);
  return connected_;
}

pid_t NamedPipeInstance::ClientProcessId() {
  std::lock_guard guard(mutex_);
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel recorded these credentials when the connection was made. 0 means no client or no
  // answer.
  if (connected_ < 0 || getsockopt(connected_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
  return peer.pid;
}

void NamedPipeInstance::SetNoWait(bool noWait) {
  std::lock_guard guard(mutex_);
  // Stored even without a client, because AcceptLocked applies it to the next connection.
  noWait_ = noWait;
  if (connected_ < 0) return;
  const int flags = fcntl(connected_, F_GETFL);
  fcntl(connected_, F_SETFL, noWait ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool NamedPipeInstance::noWait() {
  std::lock_guard guard(mutex_);
  return noWait_;
}

bool NamedPipeInstance::IsSignaled() {
  std::lock_guard guard(mutex_);
  // A pending connect completes here when its client has come.
  if (state_ == State::kPending) AcceptLocked();
  return state_ == State::kConnected;
}

}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  const std::optional<std::string> path = NamedPipeSocketPath(lpName);
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  constexpr DWORD kOpenModes = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
  constexpr DWORD kPipeModes = PIPE_NOWAIT | PIPE_READMODE_MESSAGE | PIPE_TYPE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;
  const bool messageReads = (dwPipeMode & PIPE_READMODE_MESSAGE) != 0;
  // At least one direction is required and unknown bits are refused. Message reads need a
  // message-type pipe, and the path must leave room for its terminating zero.
  if ((dwOpenMode & PIPE_ACCESS_DUPLEX) == 0 || (dwOpenMode & ~kOpenModes) != 0 || (dwPipeMode & ~kPipeModes) != 0 ||
      (messageReads && (dwPipeMode & PIPE_TYPE_MESSAGE) == 0) || nMaxInstances == 0 ||
      nMaxInstances > PIPE_UNLIMITED_INSTANCES || path->size() >= sizeof(sockaddr_un{}.sun_path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  CreationSecurity security;
  // Used when the caller gives no security descriptor. The mode takes effect only if this call
  // creates the listener.
  security.mode = 0777;
  if (lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr) {
    const DWORD checked = PrepareCreationSecurity(lpSecurityAttributes->lpSecurityDescriptor, &security);
    if (checked != ERROR_SUCCESS) {
      SetLastError(checked);
      return INVALID_HANDLE_VALUE;
    }
  }

  PipeRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  // For a new name the lookup itself adds an empty entry, which is erased again below if Listen
  // fails.
  std::shared_ptr<NamedPipeListener> listener = registry.listeners[*path].lock();
  if (listener) {
    if (dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The first instance's limit counts, not this call's nMaxInstances: after a first call with 2,
    // the third instance gets ERROR_PIPE_BUSY.
    if (registry.instances[*path] >= listener->maxInstances()) {
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    listener = Listen(*path, security.mode & 0777, nMaxInstances);
    // Listen has already set the last error.
    if (!listener) {
      registry.listeners.erase(*path);
      return INVALID_HANDLE_VALUE;
    }
    registry.listeners[*path] = listener;
  }
  // Counted before the instance exists, because its destructor takes the count down again.
  ++registry.instances[*path];
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<NamedPipeInstance>(listener, (dwOpenMode & FILE_FLAG_OVERLAPPED) != 0,
                                                          (dwPipeMode & PIPE_NOWAIT) != 0));
}

BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
  auto instance = LookupHandleAs<NamedPipeInstance>(hNamedPipe, ObjectType::kPipe);
  if (!instance) return FALSE;
  // No event is ever set here; completion shows through the pipe handle itself.
  if (lpOverlapped != nullptr && lpOverlapped->hEvent != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (instance->state() == NamedPipeInstance::State::kConnected) {
    const int descriptor = instance->ConnectedDescriptor();
    return Fail(PeerHungUp(descriptor) ? ERROR_NO_DATA : ERROR_PIPE_CONNECTED);
  }
  if (instance->Accept()) {
    // The instance stays connected to the departed client, so later calls give the same error
    // until DisconnectNamedPipe.
    if (PeerHungUp(instance->ConnectedDescriptor())) return Fail(ERROR_NO_DATA);
    // A client found in the backlog is plain success for a synchronous connect. An overlapped one
    // reports ERROR_PIPE_CONNECTED, which tells the caller that nothing is pending.
    if (lpOverlapped == nullptr || !instance->overlapped()) return TRUE;
    return Fail(ERROR_PIPE_CONNECTED);
  }
  if (instance->noWait()) return Fail(ERROR_PIPE_LISTENING);
  // An OVERLAPPED given to an instance created without FILE_FLAG_OVERLAPPED is ignored and the
  // call blocks.
  if (lpOverlapped == nullptr || !instance->overlapped()) {
    instance->WaitForClient();
    return TRUE;
  }
  // Written before SetPending: once the state is pending, another thread may complete the
  // operation and set Internal to 0, which must not be overwritten.
  lpOverlapped->Internal = kStatusPending;
  lpOverlapped->InternalHigh = 0;
  instance->SetPending();
  return Fail(ERROR_IO_PENDING);
}

BOOL DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto instance = LookupHandleAs<NamedPipeInstance>(hNamedPipe, ObjectType::kPipe);
  if (!instance) return FALSE;
  instance->Disconnect();
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  if (lpOverlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = 0;
  auto object = LookupAnyHandle(hFile);
  if (!object) return FALSE;
  if (object->type() != ObjectType::kPipe) {
    // Reads and writes complete before they return.
    if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    return TRUE;
  }
  auto instance = std::static_pointer_cast<NamedPipeInstance>(object);
  for (;;) {
    switch (instance->state()) {
      case NamedPipeInstance::State::kConnected:
        lpOverlapped->Internal = 0;
        return TRUE;
      case NamedPipeInstance::State::kCancelled:
        // Reported once: the instance is listening again, so a second call gives
        // ERROR_IO_INCOMPLETE.
        instance->TakeCancellation();
        lpOverlapped->Internal = 0;
        return Fail(ERROR_OPERATION_ABORTED);
      case NamedPipeInstance::State::kListening:
        return Fail(ERROR_IO_INCOMPLETE);
      case NamedPipeInstance::State::kPending:
        // IsSignaled tries to accept; on success the loop runs again and leaves through
        // kConnected.
        if (instance->IsSignaled()) continue;
        if (!bWait) return Fail(ERROR_IO_INCOMPLETE);
        // Waits in slices, because a cancel or disconnect by another thread does not signal the
        // handle and is seen only when the state is read again.
        WaitForSingleObject(hFile, 100);
        break;
    }
  }
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED) {
  auto object = LookupAnyHandle(hFile);
  if (!object) return FALSE;
  if (object->type() != ObjectType::kPipe) return Fail(ERROR_NOT_FOUND);
  // The OVERLAPPED is not compared, as an instance has at most one pending connect.
  if (!std::static_pointer_cast<NamedPipeInstance>(object)->Cancel()) return Fail(ERROR_NOT_FOUND);
  return TRUE;
}

BOOL ImpersonateNamedPipeClient(HANDLE hNamedPipe) {
  auto instance = LookupHandleAs<NamedPipeInstance>(hNamedPipe, ObjectType::kPipe);
  if (!instance) return FALSE;
  const int descriptor = instance->ConnectedDescriptor();
  if (descriptor < 0) return Fail(ERROR_PIPE_LISTENING);
  const pid_t client = instance->ClientProcessId();
  const std::optional<ProcessAccount> account =
      client == getpid() ? std::optional<ProcessAccount>(CurrentProcessAccount()) : ReadProcessAccount(client);
  // The client's account could not be read, so there is no identity to take.
  if (!account) return Fail(ERROR_ACCESS_DENIED);
  ImpersonateProcessAccount(*account, NamedPipeClientLevel(descriptor));
  return TRUE;
}

BOOL GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId) {
  if (ServerProcessId == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto file = LookupHandleAs<FileObject>(Pipe, ObjectType::kFile);
  if (!file) return FALSE;
  ucred peer{};
  socklen_t length = sizeof peer;
  // For the connecting side these are the credentials of the process that called listen, the
  // pipe's owner. A file that is not a socket fails the call.
  if (getsockopt(file->descriptor(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
    return Fail(ERROR_INVALID_HANDLE);  // Not a named pipe's client end.
  }
  *ServerProcessId = static_cast<ULONG>(peer.pid);
  return TRUE;
}
