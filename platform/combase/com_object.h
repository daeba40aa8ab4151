// The reference count every COM object of the stand-ins shares: created with one reference,
// deleted when the last Release drops it (any thread).
#pragma once

#include <atomic>

#include "platform/combase/objidl.h"

namespace brindle::platform {

template <typename Interface>
class ComObject : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace brindle::platform
