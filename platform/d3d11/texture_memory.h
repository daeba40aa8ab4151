// The host memory behind this platform's textures, for the stand-ins that fill or read them
// (desktop duplication, the Media Foundation transforms, the shader kernels) and for tests.
// Textures are in Direct3D's layout: rows of rowPitch bytes from the top; an NV12 texture has
// even sizes, `height` luma rows and then height / 2 rows of interleaved Cb, Cr.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d11/d3d11.h"

namespace brindle::platform {

// Bytes per pixel of a format this platform can hold (NV12: 1, its luma), 0 for another.
UINT FormatBytesPerPixel(DXGI_FORMAT format);
// The format's typeless family (B8G8R8A8_UNORM and _TYPELESS are one), for copy compatibility.
DXGI_FORMAT FormatFamily(DXGI_FORMAT format);

struct TextureBytes {
  std::uint8_t* data = nullptr;
  UINT rowPitch = 0;
  UINT width = 0;
  UINT height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  std::uint8_t* chroma() const { return data + static_cast<std::size_t>(rowPitch) * height; }
};

// The bytes of a texture made by this platform's devices; false for any other object.
bool TextureBytesOf(ID3D11Resource* texture, TextureBytes& bytes);

// Memory that backs a texture from outside (an X shared-memory segment): `owner` keeps it.
struct ExternalTextureMemory {
  std::uint8_t* data = nullptr;
  UINT rowPitch = 0;
  std::shared_ptr<void> owner;
};

// A texture of `device` over that memory, which must hold desc.Height rows of rowPitch bytes.
HRESULT CreateTextureOverMemory(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, ExternalTextureMemory memory,
                                ID3D11Texture2D** texture);

}  // namespace brindle::platform
