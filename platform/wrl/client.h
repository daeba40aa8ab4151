// The COM smart pointer of the Windows Runtime Library (wrl/client.h): Microsoft::WRL::ComPtr,
// the subset the program uses. A copy adds a reference; destruction releases it.
#pragma once

#include <utility>

#include "platform/combase/objidl.h"

namespace Microsoft::WRL {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The slot for an out parameter; the caller makes sure the pointer is empty.
  T** GetAddressOf() { return &object_; }
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &object_;
  }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  // QueryInterface for U's interface id (U::kIid).
  template <typename U>
  HRESULT As(ComPtr<U>* out) const {
    if (!object_) return E_POINTER;
    return object_->QueryInterface(U::kIid, reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
  }

 private:
  T* object_ = nullptr;
};

}  // namespace Microsoft::WRL
