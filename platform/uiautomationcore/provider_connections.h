// Between the core calls (uia_core_api.cpp) and the client side (uia_client.cpp): the roots the
// windows of this process serve, and the clients' connections to provider objects, which
// UiaDisconnectProvider cuts.
#pragma once

#include <memory>

#include "platform/uiautomationcore/uiautomationcore.h"
#include "platform/user32/thread_queue.h"

namespace brindle::platform::uia {

// A client's hold on one provider object: its interfaces, and the thread every call on it runs
// on. Made, used and cut on that thread; released there too while the thread lives.
class ProviderConnection {
 public:
  ProviderConnection(std::shared_ptr<ThreadQueue> thread, IUnknown* identity, IRawElementProviderSimple* simple,
                     IRawElementProviderFragment* fragment, IRawElementProviderFragmentRoot* root);
  ~ProviderConnection();
  ProviderConnection(const ProviderConnection&) = delete;
  ProviderConnection& operator=(const ProviderConnection&) = delete;

  const std::shared_ptr<ThreadQueue>& thread() const { return thread_; }
  IUnknown* identity() const { return identity_; }
  bool disconnected() const { return simple_ == nullptr && fragment_ == nullptr && root_ == nullptr; }
  // Null after a disconnection, or when the object does not offer the interface.
  IRawElementProviderSimple* simple() const { return simple_; }
  IRawElementProviderFragment* fragment() const { return fragment_; }
  IRawElementProviderFragmentRoot* root() const { return root_; }
  // Drops the held interfaces.
  void Disconnect();

 private:
  std::shared_ptr<ThreadQueue> thread_;
  IUnknown* identity_;  // compared only, never called
  IRawElementProviderSimple* simple_;
  IRawElementProviderFragment* fragment_;
  IRawElementProviderFragmentRoot* root_;
};

// On the provider's thread: a connection to the object behind `provider` (its IUnknown identity
// and the interfaces it offers); null for a null provider.
std::shared_ptr<ProviderConnection> Connect(IUnknown* provider);

// Cuts every live connection to the object of that identity (on the calling thread).
void DisconnectAll(IUnknown* identity);

// The root the window answered WM_GETOBJECT with, under the cookie that answer returned; a new
// reference, or null.
IRawElementProviderSimple* ServedRoot(HWND window, LRESULT cookie);

}  // namespace brindle::platform::uia
