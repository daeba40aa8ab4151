/*
 * Connects a test to the capture bridge and hands it the screen as plain pixels once the picture
 * has settled. BridgeFrameOnceStill waits for frame after frame and has CopyBridgePixels write
 * each into the same buffer, so the newest one remains.
 */
#include "tests/capture/wgc/bridge_frames.h"

#include <chrono>
#include <cstring>

#include "platform/d3d11/texture_memory.h"

namespace brindle::test {

std::unique_ptr<WgcBridgeClient> ConnectWgcBridgeWithin5s(ID3D11Device* device, std::uint64_t adapterLuid,
                                                          const std::u16string& gdiName, int width, int height,
                                                          int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto client = ConnectWgcBridge(device, adapterLuid, gdiName, width, height, false, false, status);
    // The deadline is checked after an attempt, so at least one is made. Any status other than
    // "failed" ends the loop at once, with a null client.
    if (client != nullptr || *status != kWgcBridgeFailed || std::chrono::steady_clock::now() >= deadline) return client;
  }
}

bool CopyBridgePixels(ID3D11Texture2D* shared, int width, int height, std::vector<std::uint32_t>& pixels) {
  platform::TextureBytes bytes;
  if (!platform::TextureBytesOf(shared, bytes)) return false;
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    // Rows are copied one by one because rowPitch may exceed width * 4; the result has no padding.
    std::memcpy(&pixels[static_cast<std::size_t>(y) * width],
                bytes.data + static_cast<std::size_t>(y) * bytes.rowPitch, static_cast<std::size_t>(width) * 4);
  }
  return true;
}

bool BridgeFrameOnceStill(WgcBridgeClient& client, int width, int height, std::vector<std::uint32_t>& pixels) {
  bool any = false;
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Before the first frame, 50 waits of 100 ms make the 5 s. After it, one silent wait of 300 ms
    // means still. A screen that keeps changing for all 50 attempts gives false.
    const int result = WaitWgcBridgeFrame(client, any ? 300 : 100, false, [&](ID3D11Texture2D* shared) {
      return CopyBridgePixels(shared, width, height, pixels);
    });
    if (result == kWgcBridgeFrame) {
      any = true;
    } else if (result != kWgcBridgeNoFrame || any) {
      return any && result == kWgcBridgeNoFrame;
    }
  }
  return false;
}

}  // namespace brindle::test
