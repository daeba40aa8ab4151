#include "platform/ws2_32/socket_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/ws2_32/winsock_backend.h"

namespace ws2_32 {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<SOCKET, std::shared_ptr<SocketEntry>> entries;
  SOCKET next = 0x100;  // Windows socket values are multiples of 4
};

Table& GetTable() {
  static Table* const table = new Table;  // outlives every static destructor that might close a socket
  return *table;
}

}  // namespace

SocketEntry::~SocketEntry() { ws2_32_backend::CloseDescriptor(fd); }

SOCKET InsertSocket(std::shared_ptr<SocketEntry> entry) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  const SOCKET value = table.next;
  table.next += 4;
  table.entries.emplace(value, std::move(entry));
  return value;
}

bool RemoveSocket(SOCKET s) {
  std::shared_ptr<SocketEntry> entry;
  {
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    auto found = table.entries.find(s);
    if (found == table.entries.end()) {
      WSASetLastError(WSAENOTSOCK);
      return false;
    }
    entry = std::move(found->second);
    table.entries.erase(found);
    if (entry->callsInProgress.load() > 0) {
      // Windows ends blocked calls on a socket closed under them; shutting the descriptor down
      // wakes them here (a listener's accept included) without freeing the descriptor yet.
      entry->closed = true;
      ws2_32_backend::Shutdown(entry->fd, ws2_32_backend::ShutdownHow::kBoth);
    }
  }
  return true;
}

SocketRef::SocketRef(SOCKET s) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto found = table.entries.find(s);
  if (found == table.entries.end()) {
    WSASetLastError(WSAENOTSOCK);
    return;
  }
  entry_ = found->second;
  ++entry_->callsInProgress;
}

SocketRef::~SocketRef() {
  if (entry_ != nullptr) --entry_->callsInProgress;
}

std::atomic<int>& StartupCount() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace ws2_32
