// The host's end of the capture bridge read into pixels, for tests that compare frames.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/wgc/wgc_bridge_client.h"

namespace brindle::test {

// The width x height top-left pixels of the shared texture, BGRA by rows; false when it cannot
// be read.
bool CopyBridgePixels(ID3D11Texture2D* shared, int width, int height, std::vector<std::uint32_t>& pixels);

// The frames that come until the bridge has had nothing new for 300 ms: the last one, the screen
// once it is still, is left in `pixels`. False when none came within 5 s or the bridge ended.
bool BridgeFrameOnceStill(WgcBridgeClient& client, int width, int height, std::vector<std::uint32_t>& pixels);

}  // namespace brindle::test
