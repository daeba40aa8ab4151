#include "platform/x11/x_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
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

// Connections are never closed while the process runs. Xlib's extension libraries (RandR,
// XFixes, XDamage, XShm...) keep a last-used display entry per extension and read it without
// their lock on every call, on any connection; XCloseDisplay frees the closed connection's
// entries, so a close on one thread could free the entry another thread was reading. A thread's
// connection outlives the thread instead: it is parked and handed to the next thread that asks
// for one to the same display. A connection whose server went away is retired, never closed.
class ConnectionPool {
 public:
  // A parked connection to `name` that still stands, or null.
  Display* Take(const std::string& name) {
    for (;;) {
      Display* display = nullptr;
      {
        std::lock_guard lock(mutex_);
        const auto found = parked_.find(name);
        if (found == parked_.end()) return nullptr;
        display = found->second;
        parked_.erase(found);
      }
      if (StillConnected(display)) {
        XSync(display, True);  // events that came while it was parked belong to nobody
        return display;
      }
      Retire(display);
    }
  }
  void Park(const std::string& name, Display* display) {
    std::lock_guard lock(mutex_);
    parked_.emplace(name, display);
  }
  void Retire(Display* display) {
    std::lock_guard lock(mutex_);
    retired_.push_back(display);
  }

 private:
  std::mutex mutex_;
  std::multimap<std::string, Display*> parked_;
  std::vector<Display*> retired_;
};

ConnectionPool& Pool() {
  // Never destroyed: threads that outlive static destruction still park their connections.
  static auto* pool = new ConnectionPool();
  return *pool;
}

// What closing would have ended for the thread that leaves a connection: the top-level windows
// it created (with their children) and its events on the root windows. Nothing else is left on a
// connection: the owners of damage objects, shared-memory segments and extension event
// selections release them themselves.
void ResetForNextOwner(Display* display) {
  const XID own = XAllocID(display);  // an id of this connection's range
  int count = 0;
  XResClient* clients = nullptr;
  XID base = 0;
  XID mask = 0;
  if (XResQueryClients(display, &count, &clients) != 0) {
    for (int i = 0; i < count; ++i) {
      if ((own & ~clients[i].resource_mask) == clients[i].resource_base) {
        base = clients[i].resource_base;
        mask = clients[i].resource_mask;
      }
    }
    XFree(clients);
  }
  for (int screen = 0; screen < ScreenCount(display); ++screen) {
    const Window root = RootWindow(display, screen);
    XSelectInput(display, root, NoEventMask);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (mask == 0 || XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) == 0) continue;
    for (unsigned int i = 0; i < childCount; ++i) {
      if ((children[i] & ~mask) == base) XDestroyWindow(display, children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, True);
}

// The calling thread's connections, parked for the next thread when this one ends.
class ThreadConnections {
 public:
  ~ThreadConnections() {
    for (auto& [name, connection] : displays_) {
      if (StillConnected(connection.display)) {
        ResetForNextOwner(connection.display);
        Pool().Park(name, connection.display);
      } else {
        Pool().Retire(connection.display);
      }
    }
  }
  Display* Get(const std::string& name) {
    auto found = displays_.find(name);
    if (found != displays_.end()) {
      if (StillConnected(found->second.display)) return found->second.display;
      Pool().Retire(found->second.display);
      displays_.erase(found);
    }
    Display* display = Pool().Take(name);
    if (display == nullptr) display = Open(name);
    // Each hand-over is a new connection to its owners: what an earlier thread made on it is gone.
    static std::atomic<std::uint64_t> handedOut{0};
    if (display != nullptr) displays_.emplace(name, Connection{display, ++handedOut});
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
    Pool().Retire(found->second);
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
