#include "platform/mfplat/media_event_queue.h"

#include <utility>

#include "platform/mfplat/attribute_store.h"

namespace brindle::platform {
namespace {

class MediaEvent final : public AttributeStore<IMFMediaEvent> {
 public:
  MediaEvent(MediaEventType type, HRESULT status) : type_(type), status_(status) {}
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {IMFMediaEvent::kIid}); }
  HRESULT GetType(MediaEventType* type) override {
    if (type == nullptr) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT GetStatus(HRESULT* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }

 private:
  MediaEventType type_;
  HRESULT status_;
};

// The result a BeginGetEvent callback receives; EndGetEvent takes its event.
class EventResult final : public ComObject<IMFAsyncResult> {
 public:
  EventResult(IMFMediaEvent* event, IUnknown* state) : event_(event), state_(state) {}
  ~EventResult() override {
    if (event_) event_->Release();
    if (state_) state_->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IMFAsyncResult::kIid)) return E_NOINTERFACE;
    *out = static_cast<IMFAsyncResult*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetState(IUnknown** state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    if (state_) state_->AddRef();
    return state_ ? S_OK : E_POINTER;
  }
  HRESULT GetStatus() override { return S_OK; }
  // The event, once.
  IMFMediaEvent* TakeEvent() { return std::exchange(event_, nullptr); }

 private:
  IMFMediaEvent* event_;
  IUnknown* state_;
};

}  // namespace

IMFMediaEvent* CreateMediaEvent(MediaEventType type, HRESULT status) { return new MediaEvent(type, status); }

HRESULT MediaEventQueue::GetEvent(DWORD flags, IMFMediaEvent** event) {
  if (event == nullptr) return E_POINTER;
  *event = nullptr;
  std::unique_lock lock(mutex_);
  if (shutDown_) return MF_E_SHUTDOWN;
  if (callback_ != nullptr) return MF_E_MULTIPLE_SUBSCRIBERS;
  if (events_.empty() && (flags & MF_EVENT_FLAG_NO_WAIT)) return MF_E_NO_EVENTS_AVAILABLE;
  changed_.wait(lock, [&] { return shutDown_ || !events_.empty(); });
  if (shutDown_) return MF_E_SHUTDOWN;
  *event = events_.front();
  events_.pop_front();
  return S_OK;
}

HRESULT MediaEventQueue::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  if (callback == nullptr) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (shutDown_) return MF_E_SHUTDOWN;
  if (callback_ != nullptr) return MF_E_MULTIPLE_SUBSCRIBERS;
  callback->AddRef();
  if (state) state->AddRef();
  callback_ = callback;
  state_ = state;
  if (!dispatcher_.joinable()) dispatcher_ = std::thread([this] { Dispatch(); });
  changed_.notify_all();
  return S_OK;
}

HRESULT MediaEventQueue::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  if (result == nullptr || event == nullptr) return E_POINTER;
  auto* ours = dynamic_cast<EventResult*>(result);
  if (ours == nullptr) return E_INVALIDARG;
  *event = ours->TakeEvent();
  return *event ? S_OK : E_INVALIDARG;
}

void MediaEventQueue::QueueEvent(MediaEventType type, HRESULT status) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  events_.push_back(CreateMediaEvent(type, status));
  changed_.notify_all();
}

void MediaEventQueue::Dispatch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return shutDown_ || (callback_ != nullptr && !events_.empty()); });
    if (shutDown_) return;
    IMFAsyncCallback* callback = std::exchange(callback_, nullptr);
    auto* result = new EventResult(events_.front(), std::exchange(state_, nullptr));
    events_.pop_front();
    lock.unlock();
    callback->Invoke(result);
    result->Release();
    callback->Release();
    lock.lock();
  }
}

void MediaEventQueue::Shutdown() {
  std::thread dispatcher;
  {
    std::lock_guard lock(mutex_);
    if (!shutDown_) {
      shutDown_ = true;
      for (IMFMediaEvent* event : events_) event->Release();
      events_.clear();
      if (callback_) std::exchange(callback_, nullptr)->Release();
      if (state_) std::exchange(state_, nullptr)->Release();
      changed_.notify_all();
    }
    dispatcher = std::move(dispatcher_);
  }
  if (!dispatcher.joinable()) return;
  // A callback that shuts its own source down must not wait for itself.
  if (dispatcher.get_id() == std::this_thread::get_id()) {
    dispatcher.detach();
  } else {
    dispatcher.join();
  }
}

}  // namespace brindle::platform
