// Windows.Graphics.Capture of a monitor or a window into Direct3D 11 textures, in this process.
// This Windows has no capture classes registered: every capture fails to start as unsupported,
// so callers go on to desktop duplication or GDI.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/d3d11/d3d11.h"
#include "platform/windows.h"

namespace brindle {

// One running capture; its creator owns it.
class WgcCaptureSession {
 public:
  // Owned by the capture: set once for every frame that arrives.
  HANDLE FrameEvent() const { return frameEvent_; }
  void SetCursorCapture(bool on) { cursorEnabled_ = on; }
  bool CursorCapture() const { return cursorEnabled_; }

 private:
  HANDLE frameEvent_ = nullptr;
  bool cursorEnabled_ = false;
};

// Starts capturing the monitor (or `window` when not null) on `device`. False with `error` set
// and, when the system lacks the capture classes or the borderless cursor control that
// `requireBorderless` asks for, `unsupported` set.
bool CreateWgcCapture(WgcCaptureSession& session, HMONITOR monitor, ID3D11Device* device, HWND window, bool cursor,
                      bool requireBorderless, std::string* error, bool* unsupported, bool hdr);

// The newest frame of the capture, handed to `onFrame` with its content size, older ones closed
// unread. False when there was none; `failed` (with `error`) when the pool failed.
bool WgcTryGetNextFrame(
    WgcCaptureSession& session, bool* failed, std::string* error,
    const std::function<void(ID3D11Texture2D* texture, int contentWidth, int contentHeight)>& onFrame);

}  // namespace brindle
