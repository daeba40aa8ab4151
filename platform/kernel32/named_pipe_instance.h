// One server instance of a named pipe (named_pipe_server.h), internal to kernel32: the pipe's
// listening socket it shares with its sibling instances and the one connection it took.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/kernel_object.h"
#include "platform/base/win_types.h"

namespace brindle::platform {

// The listening socket and lock file of one pipe, shared by its instances; the last instance
// removes both files.
class NamedPipeListener {
 public:
  NamedPipeListener(std::string socketPath, int listenDescriptor, int lockDescriptor, DWORD maxInstances)
      : socketPath_(std::move(socketPath)),
        listenDescriptor_(listenDescriptor),
        lockDescriptor_(lockDescriptor),
        maxInstances_(maxInstances) {}
  ~NamedPipeListener();
  NamedPipeListener(const NamedPipeListener&) = delete;
  NamedPipeListener& operator=(const NamedPipeListener&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  int listenDescriptor() const { return listenDescriptor_; }
  DWORD maxInstances() const { return maxInstances_; }

 private:
  const std::string socketPath_;
  const int listenDescriptor_;
  const int lockDescriptor_;
  const DWORD maxInstances_;
};

class NamedPipeInstance final : public KernelObject {
 public:
  NamedPipeInstance(std::shared_ptr<NamedPipeListener> listener, bool overlapped, bool noWait)
      : KernelObject(ObjectType::kPipe), listener_(std::move(listener)), overlapped_(overlapped), noWait_(noWait) {}
  ~NamedPipeInstance() override;

  bool overlapped() const { return overlapped_; }
  const std::string& socketPath() const { return listener_->socketPath(); }

  // ConnectNamedPipe's steps. Accept takes a waiting client when there is one.
  enum class State { kListening, kPending, kCancelled, kConnected };
  State state();
  bool Accept();
  void SetPending();
  bool Cancel();
  void TakeCancellation();
  void Disconnect();
  // Blocks until a client comes (a connect without OVERLAPPED).
  void WaitForClient();

  // The connected socket, or -1.
  int ConnectedDescriptor();
  pid_t ClientProcessId();
  // Nonblocking reads (PIPE_NOWAIT) for this instance's connections, present and to come.
  void SetNoWait(bool noWait);
  bool noWait();

  // A handle wait is satisfied once a client is connected.
  bool IsSignaled() override;
  bool ChangesFromOutside() const override { return true; }

 private:
  bool AcceptLocked();

  const std::shared_ptr<NamedPipeListener> listener_;
  const bool overlapped_;
  std::mutex mutex_;
  bool noWait_;
  State state_ = State::kListening;
  int connected_ = -1;
};

}  // namespace brindle::platform
