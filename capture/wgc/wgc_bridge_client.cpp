#include "capture/wgc/wgc_bridge_client.h"

namespace brindle {

std::unique_ptr<WgcBridgeClient> ConnectWgcBridge(ID3D11Device* device, std::uint64_t adapterLuid,
                                                  const std::u16string& gdiName, int width, int height, bool cursor,
                                                  bool hdr, int* status) {
  // No tray runs a bridge server for this session.
  if (status != nullptr) *status = kWgcBridgeFailed;
  return nullptr;
}

int WaitWgcBridgeFrame(WgcBridgeClient& client, int budgetMs, bool cursor,
                       const std::function<bool(ID3D11Texture2D* shared)>& onFrame) {
  return kWgcBridgeBroken;
}

}  // namespace brindle
