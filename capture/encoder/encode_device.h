// Direct3D pieces the encoders share: a device for encoding on a given GPU and the description
// of a one-plane-pair NV12 texture.
#pragma once

#include "platform/d3d11/d3d11.h"
#include "platform/wrl/client.h"

namespace brindle {

// A video-capable device on `adapter` with multithread protection on (the encoder's transform
// and the capture worker both use it); empty when the adapter makes none.
Microsoft::WRL::ComPtr<ID3D11Device> CreateEncodeDevice(IDXGIAdapter* adapter);

// width x height NV12, one mip, one array slice, one sample.
D3D11_TEXTURE2D_DESC Nv12TextureDesc(int width, int height, D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess);

}  // namespace brindle
