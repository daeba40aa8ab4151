// Windows.Graphics.Capture of a monitor or a window into Direct3D 11 textures, in this process
// (and inside the tray for the bridge). A capture that cannot start because the system lacks the
// capture classes or the borderless cursor control says so through `unsupported`, so callers go
// on to desktop duplication or GDI.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/d3d11/d3d11.h"
#include "platform/windows.h"
#include "platform/winrt_capture/winrt_capture.h"
#include "platform/wrl/client.h"

namespace brindle {

// One running capture; its creator owns it. Used by one thread; only the frame event is set
// from the capture's own thread.
class WgcCaptureSession {
 public:
  WgcCaptureSession() = default;
  ~WgcCaptureSession() { Close(); }
  WgcCaptureSession(const WgcCaptureSession&) = delete;
  WgcCaptureSession& operator=(const WgcCaptureSession&) = delete;

  static std::unique_ptr<WgcCaptureSession> Create(HMONITOR monitor, ID3D11Device* device, HWND window, bool cursor,
                                                   bool requireBorderless, std::string* error, bool* unsupported,
                                                   bool hdr);

  // Set once for every frame that arrives; owned by the capture.
  HANDLE FrameEvent() const { return frameEvent; }
  // Applies a changed setting to the running session.
  void SetCursorCapture(bool on);
  bool CursorCapture() const { return cursorEnabled; }
  IDirect3D11CaptureFramePool* FramePool() const { return framePool.Get(); }
  // Unregisters the handler, closes and releases the session and the pool, closes the event.
  void Close();

 private:
  friend bool CreateWgcCapture(WgcCaptureSession&, HMONITOR, ID3D11Device*, HWND, bool, bool, std::string*, bool*,
                               bool);

  Microsoft::WRL::ComPtr<IDirect3D11CaptureFramePool> framePool;
  Microsoft::WRL::ComPtr<IGraphicsCaptureSession> session;
  HANDLE frameEvent = nullptr;
  EventRegistrationToken token{};
  bool registered = false;
  bool cursorEnabled = false;
};

// Starts capturing the monitor (or `window` when not null) on `device`. False with `error` set
// (the failed step's text) and, when the system lacks the capture classes or the borderless
// cursor control that `requireBorderless` asks for, `unsupported` set.
bool CreateWgcCapture(WgcCaptureSession& session, HMONITOR monitor, ID3D11Device* device, HWND window, bool cursor,
                      bool requireBorderless, std::string* error, bool* unsupported, bool hdr);

// The newest frame of the capture, handed to `onFrame` with its content size, older ones closed
// unread. False when there was none; `failed` (with `error`) when the pool failed.
bool WgcTryGetNextFrame(
    WgcCaptureSession& session, bool* failed, std::string* error,
    const std::function<void(ID3D11Texture2D* texture, int contentWidth, int contentHeight)>& onFrame);

}  // namespace brindle
