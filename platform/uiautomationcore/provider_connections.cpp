/*
 * Keeps two process-wide tables under one mutex: the root provider served for a window, and weak
 * links to the connections clients hold. A window's answer stores its root and returns a cookie,
 * which the client side trades for the provider through ServedRoot and then wraps with Connect.
 * Objects are matched by their IUnknown pointer, so disconnecting a provider finds its roots and
 * connections whichever interface was used to reach it. Stored roots are released after the mutex
 * is let go, since a provider may call back into these functions.
 */
#include "platform/uiautomationcore/provider_connections.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/user32/sent_messages.h"

namespace brindle::platform::uia {
namespace {

struct ServedRootEntry {
  IRawElementProviderSimple* provider = nullptr;  // a reference of the core's
  IUnknown* identity = nullptr;                   // asked once, on the window's thread
  LRESULT cookie = 0;
};

// The mutex guards the other members. Connections are held weakly, so the table does not keep a
// client's connection alive. Cookies start at 1, which leaves 0 to mean that no root was served.
struct CoreTables {
  std::mutex mutex;
  std::vector<std::weak_ptr<ProviderConnection>> connections;
  std::map<HWND, ServedRootEntry> roots;
  LRESULT nextCookie = 1;
};

CoreTables& Tables() {
  // Never destroyed: connections may be dropped while static destruction proceeds.
  static auto* tables = new CoreTables();
  return *tables;
}

// A non-null result carries a reference that the caller must release or hand on.
template <typename Interface>
Interface* Query(IUnknown* provider, const GUID& iid = Interface::kIid) {
  void* found = nullptr;
  if (FAILED(provider->QueryInterface(iid, &found))) return nullptr;
  return static_cast<Interface*>(found);
}

// The object's IUnknown, compared only (the caller holds a reference of its own); null when it
// answers none.
IUnknown* IdentityOf(IUnknown* provider) {
  IUnknown* identity = Query<IUnknown>(provider, IID_IUnknown);
  if (identity != nullptr) identity->Release();
  return identity;
}

}  // namespace

// Takes over the references behind the three interface pointers without adding its own; the
// identity comes with none.
ProviderConnection::ProviderConnection(std::shared_ptr<ThreadQueue> thread, IUnknown* identity,
                                       IRawElementProviderSimple* simple, IRawElementProviderFragment* fragment,
                                       IRawElementProviderFragmentRoot* root)
    : thread_(std::move(thread)), identity_(identity), simple_(simple), fragment_(fragment), root_(root) {}

ProviderConnection::~ProviderConnection() {
  // Nothing is left to release, so the wait on the provider's thread is spared.
  if (disconnected()) return;
  // Released on the provider's thread while it lives, as a COM proxy's release would be.
  LRESULT ignored = 0;
  if (SendToThread(
          thread_,
          [this]() -> LRESULT {
            Disconnect();
            return 0;
          },
          INFINITE, ignored) != SendOutcome::kAnswered) {
    // The thread could not run the release, so the references are dropped on this thread instead
    // of being leaked.
    Disconnect();
  }
}

// A pointer is cleared before its Release, so a call that comes back in during the release finds
// it null, and a second Disconnect does nothing.
void ProviderConnection::Disconnect() {
  if (simple_ != nullptr) std::exchange(simple_, nullptr)->Release();
  if (fragment_ != nullptr) std::exchange(fragment_, nullptr)->Release();
  if (root_ != nullptr) std::exchange(root_, nullptr)->Release();
}

// Must run on the provider's thread, since the current thread's queue is recorded as the one for
// later calls. An interface the object lacks is stored as null; an object that gives no IUnknown
// gets no connection.
std::shared_ptr<ProviderConnection> Connect(IUnknown* provider) {
  if (provider == nullptr) return nullptr;
  IUnknown* identity = IdentityOf(provider);
  if (identity == nullptr) return nullptr;
  auto connection = std::make_shared<ProviderConnection>(
      CurrentThreadQueue(), identity, Query<IRawElementProviderSimple>(provider),
      Query<IRawElementProviderFragment>(provider), Query<IRawElementProviderFragmentRoot>(provider));
  CoreTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  // Links to dead connections are swept out here, which keeps the list from growing with each
  // connection ever made.
  std::erase_if(tables.connections, [](const auto& weak) { return weak.expired(); });
  tables.connections.push_back(connection);
  return connection;
}

void DisconnectAll(IUnknown* identity) {
  // Strong references keep the matches alive past the lock, so that Disconnect, which runs
  // provider code, is called with the mutex free.
  std::vector<std::shared_ptr<ProviderConnection>> matching;
  {
    CoreTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    for (const auto& weak : tables.connections) {
      if (auto connection = weak.lock(); connection && connection->identity() == identity) {
        matching.push_back(std::move(connection));
      }
    }
  }
  for (const auto& connection : matching) connection->Disconnect();
}

IRawElementProviderSimple* ServedRoot(HWND window, LRESULT cookie) {
  CoreTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  auto found = tables.roots.find(window);
  if (found == tables.roots.end() || found->second.cookie != cookie) return nullptr;
  // The reference is taken under the lock; otherwise another thread could drop the entry and
  // release the provider between the lookup and the return.
  found->second.provider->AddRef();
  return found->second.provider;
}

}  // namespace brindle::platform::uia

using namespace brindle::platform;

LRESULT UiaReturnRawElementProvider(HWND hwnd, WPARAM wParam, LPARAM lParam, IRawElementProviderSimple* el) {
  uia::CoreTables& tables = uia::Tables();
  IRawElementProviderSimple* dropped = nullptr;
  LRESULT cookie = 0;
  IUnknown* identity = nullptr;
  if (el != nullptr) {
    el->AddRef();
    // Asked before the lock is taken, because QueryInterface runs the provider's own code.
    identity = uia::IdentityOf(el);
  }
  {
    std::lock_guard lock(tables.mutex);
    // The cast compares the low 32 bits only, so an object id that was zero-extended into a 64-bit
    // LPARAM still matches.
    const bool servesRoot = el != nullptr && static_cast<LONG>(lParam) == UiaRootObjectId;
    // A null provider with both parameters zero withdraws the window's root.
    const bool windowGoes = el == nullptr && wParam == 0 && lParam == 0;
    auto found = tables.roots.find(hwnd);
    if (found != tables.roots.end() && (servesRoot || windowGoes)) {
      dropped = found->second.provider;
      tables.roots.erase(found);
    }
    if (servesRoot) {
      // A new answer gets a new cookie: if a window serves under 1 and then under 2, ServedRoot
      // with 1 returns null from then on.
      cookie = tables.nextCookie++;
      tables.roots[hwnd] = {el, identity, cookie};
      // The table now owns the reference taken above. In the other cases el stays set and that
      // reference is given back below, with 0 returned.
      el = nullptr;
    }
  }
  // Released outside the lock: the provider's destructor may call the core again.
  if (dropped != nullptr) dropped->Release();
  if (el != nullptr) el->Release();
  return cookie;
}

HRESULT UiaDisconnectProvider(IRawElementProviderSimple* pProvider) {
  if (pProvider == nullptr) return E_INVALIDARG;
  IUnknown* identity = uia::IdentityOf(pProvider);
  if (identity == nullptr) return E_INVALIDARG;
  // One provider may be the root of several windows, so the whole map is searched and the table's
  // references are collected for release after the lock.
  std::vector<IRawElementProviderSimple*> dropped;
  {
    uia::CoreTables& tables = uia::Tables();
    std::lock_guard lock(tables.mutex);
    for (auto it = tables.roots.begin(); it != tables.roots.end();) {
      if (it->second.identity == identity) {
        dropped.push_back(it->second.provider);
        it = tables.roots.erase(it);
      } else {
        ++it;
      }
    }
  }
  uia::DisconnectAll(identity);
  for (IRawElementProviderSimple* provider : dropped) provider->Release();
  return S_OK;
}
