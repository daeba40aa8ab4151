/*
 * Refuses every device creation: it nulls the output pointers it was given and answers E_NOTIMPL,
 * reading nothing else.
 */
#include "platform/d3d11/d3d11.h"

HRESULT D3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL*, ID3D11DeviceContext** ppImmediateContext) {
  if (ppDevice != nullptr) *ppDevice = nullptr;
  if (ppImmediateContext != nullptr) *ppImmediateContext = nullptr;
  return E_NOTIMPL;
}
