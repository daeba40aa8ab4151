/*
 * Creates the Direct3D 11 device an encoder runs on and fills in the description of its NV12
 * textures.
 */
#include "capture/encoder/encode_device.h"

namespace brindle {

Microsoft::WRL::ComPtr<ID3D11Device> CreateEncodeDevice(IDXGIAdapter* adapter) {
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  // Direct3D rejects an explicit adapter combined with any driver type other than UNKNOWN.
  if (FAILED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, nullptr,
                               0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr))) {
    return nullptr;
  }
  Microsoft::WRL::ComPtr<ID3D11Multithread> multithread;
  // Makes the runtime serialise calls on the immediate context, which more than one thread uses.
  if (SUCCEEDED(device.As(&multithread))) multithread->SetMultithreadProtected(TRUE);
  return device;
}

// NV12 halves its chroma in both directions, so width and height must be even.
D3D11_TEXTURE2D_DESC Nv12TextureDesc(int width, int height, D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_NV12;
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = cpuAccess;
  return desc;
}

}  // namespace brindle
