// Textures shared by name: creation over a shared segment, the IDXGIResource1 and IDXGIKeyedMutex
// faces of such a texture, and the device's open by name (d3d11_shared.h gives the results).
#pragma once

#include "platform/d3d11/d3d11_objects.h"
#include "platform/d3d11/d3d11_shared.h"

namespace brindle::platform::d3d11 {

class Device;

// CreateTexture2D for a description with D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX.
HRESULT CreateSharedTexture(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture);
// QueryInterface of a shared texture for IDXGIResource1 or IDXGIKeyedMutex; E_NOINTERFACE else.
HRESULT QuerySharedTexture(Texture2D* texture, REFIID riid, void** out);

}  // namespace brindle::platform::d3d11
