// The host's end of the capture bridge for tests: connecting, and frames read into pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/wgc/wgc_bridge_client.h"

namespace brindle::test {

// ConnectWgcBridge (no cursor, no HDR) again while it answers "failed", which may pass with time
// (a loaded tray can miss the moment it has to accept in), for at most 5 s.
std::unique_ptr<WgcBridgeClient> ConnectWgcBridgeWithin5s(ID3D11Device* device, std::uint64_t adapterLuid,
                                                          const std::u16string& gdiName, int width, int height,
                                                          int* status);

// The width x height top-left pixels of the shared texture, BGRA by rows; false when it cannot
// be read.
bool CopyBridgePixels(ID3D11Texture2D* shared, int width, int height, std::vector<std::uint32_t>& pixels);

// The frames that come until the bridge has had nothing new for 300 ms: the last one, the screen
// once it is still, is left in `pixels`. False when none came within 5 s or the bridge ended.
bool BridgeFrameOnceStill(WgcBridgeClient& client, int width, int height, std::vector<std::uint32_t>& pixels);

}  // namespace brindle::test
