#include "platform/x11/x_connection.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace x11 {
namespace {

// Xlib must be told before any other call that more than one thread may use it.
void EnsureThreadSafeXlib() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

// A lost server must not end the process, which is what Xlib does by default: the connection
// is marked dead and its calls return at once instead. Xlib's default I/O error handler exits by
// itself, so the process's handler returns and the exit handler keeps the process running.
void KeepRunningAfterIoError(Display*, void*) {}
int ReturnFromIoError(Display*) { return 0; }

Display* Open(const std::string& name) {
  EnsureThreadSafeXlib();
  static std::once_flag handlerOnce;
  std::call_once(handlerOnce, [] { XSetIOErrorHandler(ReturnFromIoError); });
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display != nullptr) XSetIOErrorExitHandler(display, KeepRunningAfterIoError, nullptr);
  return display;
}

// False once the server closed the connection (it ended, or another server now has its number).
// Unread events of a server that has gone still wait in the socket, so the hang-up is asked for
// as well as a read.
bool StillConnected(Display* display) {
  pollfd descriptor{ConnectionNumber(display), POLLRDHUP, 0};
  if (poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
  char byte = 0;
  return recv(ConnectionNumber(display), &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// Closes the calling thread's connections when the thread ends.
class ThreadConnections {
 public:
  ~ThreadConnections() {
    for (auto& [name, connection] : displays_) XCloseDisplay(connection.display);
  }
  Display* Get(const std::string& name) {
    auto found = displays_.find(name);
    if (found != displays_.end()) {
      if (StillConnected(found->second.display)) return found->second.display;
      XCloseDisplay(found->second.display);
      displays_.erase(found);
    }
    Display* display = Open(name);
    static std::atomic<std::uint64_t> opened{0};
    if (display != nullptr) displays_.emplace(name, Connection{display, ++opened});
    return display;
  }
  std::uint64_t IdOf(Display* display) const {
    for (const auto& [name, connection] : displays_) {
      if (connection.display == display) return connection.id;
    }
    return 0;
  }

 private:
  struct Connection {
    Display* display;
    std::uint64_t id;
  };
  std::map<std::string, Connection> displays_;
};

ThreadConnections& Connections() {
  thread_local ThreadConnections connections;
  return connections;
}

}  // namespace

std::string ConsoleDisplayName() {
  const char* name = std::getenv("DISPLAY");
  return name == nullptr ? std::string() : std::string(name);
}

Display* SharedDisplay(const std::string& name) {
  static std::mutex mutex;
  // Never closed: threads that outlive static destruction may still hold one.
  static auto* displays = new std::map<std::string, Display*>();
  std::lock_guard lock(mutex);
  auto found = displays->find(name);
  if (found != displays->end()) {
    // A dead connection is kept open (and reachable) rather than closed: another thread may still
    // hold it under its lock.
    if (StillConnected(found->second)) return found->second;
    static auto* retired = new std::vector<Display*>();
    retired->push_back(found->second);
    displays->erase(found);
  }
  Display* display = Open(name);
  if (display != nullptr) displays->emplace(name, display);
  return display;
}

SharedDisplayLock::SharedDisplayLock(Display* display) : display_(display) {
  if (display_ != nullptr) XLockDisplay(display_);
}

SharedDisplayLock::~SharedDisplayLock() {
  if (display_ != nullptr) XUnlockDisplay(display_);
}

Display* ThreadDisplay(const std::string& name) { return Connections().Get(name); }

std::uint64_t ThreadDisplayId(Display* display) { return display == nullptr ? 0 : Connections().IdOf(display); }

}  // namespace x11
