// Direct3D 11 (d3d11.h, d3d11_1.h... d3d11_4.h), the subset capture, colour conversion and
// encoding call: D3D11CreateDevice on a DXGI adapter; ID3D11Device (CreateBuffer,
// CreateTexture2D, CreateShaderResourceView, CreateRenderTargetView, CreateVertexShader,
// CreatePixelShader, CreateSamplerState, CreateRasterizerState, GetImmediateContext,
// GetDeviceRemovedReason, GetFeatureLevel); ID3D11Multithread; ID3D11DeviceContext (the input
// assembler, rasterizer, output-merger and shader stage setters the conversion uses, Draw,
// CopyResource, CopySubresourceRegion, UpdateSubresource, Map, Unmap, Flush); ID3D11Texture2D,
// ID3D11Buffer and the views. The video device, context and processor are in d3d11_video.h.
//
// There is no GPU: a texture is host memory in Direct3D's layout (rows of RowPitch bytes; NV12
// with even sizes, the interleaved chroma rows right after the luma rows, at RowPitch x Height in
// a mapping), and Draw runs the CPU kernel that the shader's bytecode names (d3dcompiler.h). The
// device answers QueryInterface for IDXGIDevice, textures for IDXGIResource and IDXGISurface1.
// The machine model's capture switches (platform/dxgi/capture_model.h) hide optional interfaces
// and fail creations, as drivers without them do.
#pragma once

#include "platform/combase/objidl.h"
#include "platform/d3d11/d3d11_types.h"
#include "platform/dxgi/dxgi.h"

struct ID3D11Device;
struct ID3D11ClassLinkage;  // never used: always null

struct ID3D11DeviceChild : IUnknown {
  static constexpr GUID kIid = {0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};
  virtual void GetDevice(ID3D11Device** ppDevice) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
  static constexpr GUID kIid = {0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
};

struct ID3D11Texture2D : ID3D11Resource {
  static constexpr GUID kIid = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
  static constexpr GUID kIid = {0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
  virtual void GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x839d1216, 0xbb2e, 0x412b, {0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1}};
  virtual void GetResource(ID3D11Resource** ppResource) = 0;
};

struct ID3D11RenderTargetView : ID3D11View {
  static constexpr GUID kIid = {0xdfdba067, 0x0b8d, 0x4865, {0x87, 0x5b, 0xd7, 0xb4, 0x51, 0x6c, 0xc1, 0x64}};
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
  static constexpr GUID kIid = {0xb0e06fe0, 0x8192, 0x4e1a, {0xb1, 0xca, 0x36, 0xd7, 0x41, 0x47, 0x10, 0xb2}};
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

struct ID3D11VertexShader : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x3b301d64, 0xd678, 0x4289, {0x88, 0x97, 0x22, 0xf8, 0x92, 0x8b, 0x72, 0xf3}};
};

struct ID3D11PixelShader : ID3D11DeviceChild {
  static constexpr GUID kIid = {0xea82e40d, 0x51dc, 0x4f33, {0x93, 0xd4, 0xdb, 0x7c, 0x91, 0x25, 0xae, 0x8c}};
};

struct ID3D11SamplerState : ID3D11DeviceChild {
  static constexpr GUID kIid = {0xda6fea51, 0x564c, 0x4487, {0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5}};
  virtual void GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};

struct ID3D11RasterizerState : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x9bb4ab81, 0xab1a, 0x4d8f, {0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7}};
  virtual void GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};

// Never created here: the conversion binds none (null), which is all these setters accept.
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11BlendState : ID3D11DeviceChild {};
struct ID3D11DepthStencilState : ID3D11DeviceChild {};

struct ID3D11DeviceContext : ID3D11DeviceChild {
  static constexpr GUID kIid = {0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
  virtual void IASetInputLayout(ID3D11InputLayout* pInputLayout) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;
  virtual void RSSetState(ID3D11RasterizerState* pRasterizerState) = 0;
  virtual void RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) = 0;
  virtual void OMSetBlendState(ID3D11BlendState* pBlendState, const float BlendFactor[4], UINT SampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState, UINT StencilRef) = 0;
  virtual void OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                  void* pDepthStencilView) = 0;
  virtual void VSSetShader(ID3D11VertexShader* pVertexShader, void* const* ppClassInstances,
                           UINT NumClassInstances) = 0;
  virtual void PSSetShader(ID3D11PixelShader* pPixelShader, void* const* ppClassInstances,
                           UINT NumClassInstances) = 0;
  virtual void PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) = 0;
  virtual void PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) = 0;
  virtual void PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                    ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
  // Runs the bound pixel shader's kernel over the viewport of the bound target. Only the
  // full-screen triangle (3 vertices, triangle list, the vsMain kernel) is drawn; anything the
  // kernel reads that is not bound ends the process with a message, as a debug layer would stop.
  virtual void Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
  // Only between resources of the same size, format and subresource count (else nothing happens,
  // as the debug layer reports and the driver ignores).
  virtual void CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) = 0;
  virtual void CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                     UINT DstZ, ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                     const D3D11_BOX* pSrcBox) = 0;
  // A null box is the whole subresource; an NV12 source holds the chroma rows right after Height
  // luma rows of SrcRowPitch bytes.
  virtual void UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                 const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
  // Staging and dynamic resources with the CPU access the map type needs, else E_INVALIDARG, as is
  // a subresource already mapped. NV12 maps as one block: the chroma rows at RowPitch x Height.
  virtual HRESULT Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                      D3D11_MAPPED_SUBRESOURCE* pMappedResource) = 0;
  virtual void Unmap(ID3D11Resource* pResource, UINT Subresource) = 0;
  virtual void Flush() = 0;
};

struct ID3D11Device : IUnknown {
  static constexpr GUID kIid = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                               ID3D11Buffer** ppBuffer) = 0;
  // E_INVALIDARG for what the runtime refuses: a zero size, odd NV12 sizes, multisampling, CPU
  // access on default usage, binding on staging usage, GDI compatibility on a format other than
  // B8G8R8A8_UNORM, NV12 bound as shader resource on a device that refuses it (capture_model.h).
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                  ID3D11Texture2D** ppTexture2D) = 0;
  // A null description views the whole resource in its own format (a typeless one fails).
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                           ID3D11ShaderResourceView** ppSRView) = 0;
  // On NV12, R8_UNORM views the luma plane and R8G8_UNORM the chroma plane.
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                         ID3D11RenderTargetView** ppRTView) = 0;
  // Bytecode of D3DCompile; other bytes are E_INVALIDARG.
  virtual HRESULT CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                     ID3D11ClassLinkage* pClassLinkage, ID3D11VertexShader** ppVertexShader) = 0;
  virtual HRESULT CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                    ID3D11ClassLinkage* pClassLinkage, ID3D11PixelShader** ppPixelShader) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc, ID3D11SamplerState** ppSamplerState) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                        ID3D11RasterizerState** ppRasterizerState) = 0;
  virtual void GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) = 0;
  // S_OK while the device works; the model can remove it (DXGI_ERROR_DEVICE_REMOVED).
  virtual HRESULT GetDeviceRemovedReason() = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

// Queried from the device or its immediate context.
struct ID3D11Multithread : IUnknown {
  static constexpr GUID kIid = {0x9b7e4e00, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  // Returns the previous setting.
  virtual BOOL SetMultithreadProtected(BOOL bMTProtect) = 0;
  virtual BOOL GetMultithreadProtected() = 0;
};

// pAdapter is required (driver type D3D_DRIVER_TYPE_UNKNOWN), as every caller here passes one;
// E_INVALIDARG otherwise. A software adapter makes a device as WARP does. Feature levels: the
// default list, or the caller's, of which 11_1 and 11_0 are offered.
HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                          const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext);

#include "platform/d3d11/d3d11_video.h"
#include "platform/d3d11/d3d11_shared.h"
