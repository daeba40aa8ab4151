// The host's end of the capture bridge: frames of a capture that the tray process of the same
// Windows session runs as the signed-in user, through a shared keyed-mutex texture. The tray is
// trusted only when it runs in this session from this program's own image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/scoped_handle.h"
#include "platform/d3d11/d3d11.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

namespace brindle {

// The connected bridge: pipe, frame event, shared texture and the cursor setting last sent.
struct WgcBridgeClient {
  ScopedHandle pipe;
  ScopedHandle frameEvent;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  Microsoft::WRL::ComPtr<IDXGIKeyedMutex> mutex;
  bool lastCursor = false;
};

// Status values of ConnectWgcBridge.
enum WgcBridgeStatus : int { kWgcBridgeConnected = 0, kWgcBridgeFailed = 1, kWgcBridgeUnavailable = 2 };

// Asks the tray for a capture of the display `gdiName` on the adapter `adapterLuid` at this size.
// Status 2 (unavailable) is final for the capture session; 1 may pass with time.
std::unique_ptr<WgcBridgeClient> ConnectWgcBridge(ID3D11Device* device, std::uint64_t adapterLuid,
                                                  const std::u16string& gdiName, int width, int height, bool cursor,
                                                  bool hdr, int* status);

// True when the pipe's server runs in this process's session from this process's image.
bool VerifyWgcBridgeServer(HANDLE pipe);

// Results of WaitWgcBridgeFrame.
enum WgcBridgeFrameResult : int {
  kWgcBridgeFrame = 0,
  kWgcBridgeNoFrame = 1,
  kWgcBridgeResized = 2,
  kWgcBridgeBroken = 3,
};

// Waits up to `budgetMs` for a frame and hands the shared texture to `onFrame` under key 1.
int WaitWgcBridgeFrame(WgcBridgeClient& client, int budgetMs, bool cursor,
                       const std::function<bool(ID3D11Texture2D* shared)>& onFrame);

}  // namespace brindle
