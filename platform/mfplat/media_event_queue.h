// The event queue behind a stand-in's IMFMediaEventGenerator (what MFCreateEventQueue gives on
// Windows). Events are handed out in order, to one GetEvent or one BeginGetEvent at a time; a
// BeginGetEvent callback runs on the queue's own dispatch thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/mfplat/mfobjects.h"

namespace brindle::platform {

class MediaEventQueue {
 public:
  MediaEventQueue() = default;
  ~MediaEventQueue() { Shutdown(); }
  MediaEventQueue(const MediaEventQueue&) = delete;
  MediaEventQueue& operator=(const MediaEventQueue&) = delete;

  HRESULT GetEvent(DWORD flags, IMFMediaEvent** event);
  HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state);
  HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event);
  // Ignored after Shutdown.
  void QueueEvent(MediaEventType type, HRESULT status);
  // Wakes a blocked GetEvent with MF_E_SHUTDOWN and drops a pending callback without calling it.
  void Shutdown();

 private:
  void Dispatch();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<IMFMediaEvent*> events_;
  IMFAsyncCallback* callback_ = nullptr;  // pending BeginGetEvent
  IUnknown* state_ = nullptr;
  bool shutDown_ = false;
  std::thread dispatcher_;
};

// A new event with its type and status.
IMFMediaEvent* CreateMediaEvent(MediaEventType type, HRESULT status);

}  // namespace brindle::platform
