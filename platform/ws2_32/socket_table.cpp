#include "platform/ws2_32/socket_table.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/ws2_32/winsock_backend.h"

namespace ws2_32 {
namespace {

// The entries are spread over shards by value, each with its own reader-writer lock: calls on
// different sockets never meet on a lock, and concurrent calls on one socket (the network
// thread's wake-ups from every producer) only share it for reading.
constexpr std::size_t kShards = 16;

struct Shard {
  std::shared_mutex mutex;
  std::unordered_map<SOCKET, std::shared_ptr<SocketEntry>> entries;
};

struct Table {
  std::atomic<SOCKET> next{0x100};  // Windows socket values are multiples of 4
  Shard shards[kShards];
};

Table& GetTable() {
  static Table* const table = new Table;  // outlives every static destructor that might close a socket
  return *table;
}

Shard& ShardOf(SOCKET s) { return GetTable().shards[(s >> 2) % kShards]; }

}  // namespace

SocketEntry::~SocketEntry() { ws2_32_backend::CloseDescriptor(fd); }

SOCKET InsertSocket(std::shared_ptr<SocketEntry> entry) {
  const SOCKET value = GetTable().next.fetch_add(4);
  Shard& shard = ShardOf(value);
  std::unique_lock lock(shard.mutex);
  shard.entries.emplace(value, std::move(entry));
  return value;
}

bool RemoveSocket(SOCKET s) {
  std::shared_ptr<SocketEntry> entry;
  {
    Shard& shard = ShardOf(s);
    std::unique_lock lock(shard.mutex);
    auto found = shard.entries.find(s);
    if (found == shard.entries.end()) {
      WSASetLastError(WSAENOTSOCK);
      return false;
    }
    entry = std::move(found->second);
    shard.entries.erase(found);
    // Calls count themselves in under the shard's lock, so none can start after this test.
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
  Shard& shard = ShardOf(s);
  std::shared_lock lock(shard.mutex);
  auto found = shard.entries.find(s);
  if (found == shard.entries.end()) {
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
