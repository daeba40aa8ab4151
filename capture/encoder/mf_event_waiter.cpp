#include "capture/encoder/mf_event_waiter.h"

#include <atomic>
#include <mutex>

#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {

// The BeginGetEvent callback: keeps the event it receives and signals a kernel event. Shared
// with the event source, which may call it after the waiter gave up.
class EventCallback final : public IMFAsyncCallback {
 public:
  EventCallback() : signal_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IMFAsyncCallback::kIid)) return E_NOINTERFACE;
    *out = static_cast<IMFAsyncCallback*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }

  HRESULT Invoke(IMFAsyncResult* result) override {
    Microsoft::WRL::ComPtr<IMFMediaEvent> event;
    const HRESULT hr = generator_ ? generator_->EndGetEvent(result, event.GetAddressOf()) : E_UNEXPECTED;
    {
      std::lock_guard lock(mutex_);
      status_ = hr;
      event_ = event;
    }
    SetEvent(signal_.get());
    return S_OK;
  }

  // The generator whose events this callback ends; set before each BeginGetEvent. Not owned:
  // the encoder shuts the transform down, which ends its callbacks, before releasing it.
  void SetGenerator(IMFMediaEventGenerator* generator) {
    std::lock_guard lock(mutex_);
    generator_ = generator;
  }
  HANDLE Signal() const { return signal_.get(); }
  HRESULT Take(Microsoft::WRL::ComPtr<IMFMediaEvent>* event) {
    std::lock_guard lock(mutex_);
    *event = std::move(event_);
    event_.Reset();
    return status_;
  }

 private:
  ~EventCallback() = default;

  std::atomic<ULONG> references_{1};
  ScopedHandle signal_;
  std::mutex mutex_;
  IMFMediaEventGenerator* generator_ = nullptr;
  Microsoft::WRL::ComPtr<IMFMediaEvent> event_;
  HRESULT status_ = S_OK;
};

MfEventWaiter::MfEventWaiter() {
  auto* callback = new EventCallback();
  callback_ = callback;
  callback->Release();  // the ComPtr keeps the one reference
}

MfEventWaiter::~MfEventWaiter() = default;

HRESULT MfEventWaiter::Wait(IMFMediaEventGenerator* generator, std::uint32_t timeoutMs,
                            Microsoft::WRL::ComPtr<IMFMediaEvent>* event) {
  if (callback_->Signal() == nullptr) return E_OUTOFMEMORY;
  if (!requested_) {
    callback_->SetGenerator(generator);
    if (HRESULT hr = generator->BeginGetEvent(callback_.Get(), nullptr); FAILED(hr)) return hr;
    requested_ = true;
  }
  if (WaitForSingleObject(callback_->Signal(), timeoutMs) != WAIT_OBJECT_0) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  requested_ = false;
  return callback_->Take(event);
}

}  // namespace brindle
