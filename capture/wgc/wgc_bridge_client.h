// The host's end of the capture bridge: frames of a capture that the tray process of the same
// Windows session runs as the signed-in user, through a shared texture. No tray serves the
// bridge here, so a connection always fails (status 1) and the session captures by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/d3d11/d3d11.h"
#include "platform/windows.h"

namespace brindle {

// The connected bridge: pipe, frame event, shared texture and the cursor setting last sent.
struct WgcBridgeClient {
  bool lastCursor = false;
};

// Status values of ConnectWgcBridge.
enum WgcBridgeStatus : int { kWgcBridgeConnected = 0, kWgcBridgeFailed = 1, kWgcBridgeUnavailable = 2 };

std::unique_ptr<WgcBridgeClient> ConnectWgcBridge(ID3D11Device* device, std::uint64_t adapterLuid,
                                                  const std::u16string& gdiName, int width, int height, bool cursor,
                                                  bool hdr, int* status);

// Results of WaitWgcBridgeFrame.
enum WgcBridgeFrameResult : int {
  kWgcBridgeFrame = 0,
  kWgcBridgeNoFrame = 1,
  kWgcBridgeResized = 2,
  kWgcBridgeBroken = 3,
};

int WaitWgcBridgeFrame(WgcBridgeClient& client, int budgetMs, bool cursor,
                       const std::function<bool(ID3D11Texture2D* shared)>& onFrame);

}  // namespace brindle
