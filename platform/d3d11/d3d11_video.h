// The Direct3D 11 video processor (d3d11.h, d3d11_1.h): ID3D11VideoDevice (the processor
// enumerator, the processor, input and output views), ID3D11VideoContext and ID3D11VideoContext1
// (stream and output colour spaces, automatic processing, VideoProcessorBlt) and
// ID3D11VideoProcessorEnumerator1::CheckVideoProcessorFormatConversion. The video device and
// context are queried from a device created with D3D11_CREATE_DEVICE_VIDEO_SUPPORT and its
// immediate context.
//
// VideoProcessorBlt runs on the CPU: full-range 8-bit RGB input (B8G8R8A8_UNORM or
// R8G8B8A8_UNORM) scaled bilinearly to the NV12 output and converted to BT.709 studio range, the
// one conversion this processor offers (the colour spaces set are kept but change nothing); the
// chroma is sited left. The machine model (capture_model.h) hides ID3D11VideoContext1 or
// ID3D11VideoProcessorEnumerator1 and fails the creations.
#pragma once

#include "platform/d3d11/d3d11.h"

enum D3D11_VIDEO_FRAME_FORMAT {
  D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0,
};

enum D3D11_VIDEO_USAGE {
  D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0,
  D3D11_VIDEO_USAGE_OPTIMAL_SPEED = 1,
  D3D11_VIDEO_USAGE_OPTIMAL_QUALITY = 2,
};

struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
  D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
  DXGI_RATIONAL InputFrameRate;
  UINT InputWidth;
  UINT InputHeight;
  DXGI_RATIONAL OutputFrameRate;
  UINT OutputWidth;
  UINT OutputHeight;
  D3D11_VIDEO_USAGE Usage;
};

// Nominal_Range: 0 undefined, 1 16-235, 2 0-255.
struct D3D11_VIDEO_PROCESSOR_COLOR_SPACE {
  UINT Usage : 1;
  UINT RGB_Range : 1;
  UINT YCbCr_Matrix : 1;  // 0 BT.601, 1 BT.709
  UINT YCbCr_xvYCC : 1;
  UINT Nominal_Range : 2;
  UINT Reserved : 26;
};

enum D3D11_VPIV_DIMENSION {
  D3D11_VPIV_DIMENSION_UNKNOWN = 0,
  D3D11_VPIV_DIMENSION_TEXTURE2D = 1,
};

struct D3D11_TEX2D_VPIV {
  UINT MipSlice;
  UINT ArraySlice;
};

struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
  UINT FourCC;
  D3D11_VPIV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_VPIV Texture2D;
  };
};

enum D3D11_VPOV_DIMENSION {
  D3D11_VPOV_DIMENSION_UNKNOWN = 0,
  D3D11_VPOV_DIMENSION_TEXTURE2D = 1,
};

struct D3D11_TEX2D_VPOV {
  UINT MipSlice;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
  D3D11_VPOV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_VPOV Texture2D;
  };
};

struct ID3D11VideoProcessorInputView;

struct D3D11_VIDEO_PROCESSOR_STREAM {
  BOOL Enable;
  UINT OutputIndex;
  UINT InputFrameOrField;
  UINT PastFrames;
  UINT FutureFrames;
  ID3D11VideoProcessorInputView** ppPastSurfaces;
  ID3D11VideoProcessorInputView* pInputSurface;
  ID3D11VideoProcessorInputView** ppFutureSurfaces;
  ID3D11VideoProcessorInputView** ppPastSurfacesRight;
  ID3D11VideoProcessorInputView* pInputSurfaceRight;
  ID3D11VideoProcessorInputView** ppFutureSurfacesRight;
};

struct ID3D11VideoProcessorEnumerator : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x31627037, 0x53ab, 0x4200, {0x90, 0x61, 0x05, 0xfa, 0xa9, 0xab, 0x45, 0xf9}};
  virtual HRESULT GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* pContentDesc) = 0;
};

struct ID3D11VideoProcessorEnumerator1 : ID3D11VideoProcessorEnumerator {
  static constexpr GUID kIid = {0x465217f2, 0x5568, 0x43cf, {0xb5, 0xb9, 0xf6, 0x1d, 0x54, 0x53, 0x1c, 0xa1}};
  // Supported: BGRA or RGBA input in full-range sRGB to NV12 in studio-range BT.709.
  virtual HRESULT CheckVideoProcessorFormatConversion(DXGI_FORMAT InputFormat, DXGI_COLOR_SPACE_TYPE InputColorSpace,
                                                      DXGI_FORMAT OutputFormat,
                                                      DXGI_COLOR_SPACE_TYPE OutputColorSpace, BOOL* pSupported) = 0;
};

struct ID3D11VideoProcessor : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x1d7b0652, 0x185f, 0x41c6, {0x85, 0xce, 0x0c, 0x5b, 0xe3, 0xd4, 0xae, 0x6c}};
};

struct ID3D11VideoProcessorInputView : ID3D11View {
  static constexpr GUID kIid = {0x11ec5a5f, 0x51dc, 0x4945, {0xab, 0x34, 0x6e, 0x8c, 0x21, 0x30, 0x0e, 0xa5}};
};

struct ID3D11VideoProcessorOutputView : ID3D11View {
  static constexpr GUID kIid = {0xa048285e, 0x25a9, 0x4527, {0xbd, 0x93, 0xd6, 0x8b, 0x68, 0xc4, 0x42, 0x54}};
};

struct ID3D11VideoDevice : IUnknown {
  static constexpr GUID kIid = {0x10ec4d5b, 0x975a, 0x4689, {0xb9, 0xe4, 0xd0, 0xaa, 0xc3, 0x0f, 0xe3, 0x33}};
  // E_INVALIDARG for a zero size or a frame rate with a zero denominator.
  virtual HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* pDesc,
                                                 ID3D11VideoProcessorEnumerator** ppEnum) = 0;
  // Only rate-conversion index 0 exists.
  virtual HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* pEnum, UINT RateConversionIndex,
                                       ID3D11VideoProcessor** ppVideoProcessor) = 0;
  // Input: a 2D texture of B8G8R8A8_UNORM or R8G8B8A8_UNORM; FourCC 0.
  virtual HRESULT CreateVideoProcessorInputView(ID3D11Resource* pResource, ID3D11VideoProcessorEnumerator* pEnum,
                                                const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* pDesc,
                                                ID3D11VideoProcessorInputView** ppVPIView) = 0;
  // Output: an NV12 texture bound as render target.
  virtual HRESULT CreateVideoProcessorOutputView(ID3D11Resource* pResource, ID3D11VideoProcessorEnumerator* pEnum,
                                                 const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* pDesc,
                                                 ID3D11VideoProcessorOutputView** ppVPOView) = 0;
};

struct ID3D11VideoContext : ID3D11DeviceChild {
  static constexpr GUID kIid = {0x61f21c45, 0x3c0e, 0x4a74, {0x9c, 0xea, 0x67, 0x10, 0x0d, 0x9a, 0xd5, 0xe4}};
  virtual void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* pVideoProcessor, UINT StreamIndex,
                                                         BOOL Enable) = 0;
  virtual void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* pVideoProcessor, UINT StreamIndex,
                                                 const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* pColorSpace) = 0;
  virtual void VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor* pVideoProcessor,
                                                 const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* pColorSpace) = 0;
  // One enabled stream whose input view is given; no source or target rectangles: the whole input
  // is scaled to the whole output. E_INVALIDARG otherwise.
  virtual HRESULT VideoProcessorBlt(ID3D11VideoProcessor* pVideoProcessor, ID3D11VideoProcessorOutputView* pView,
                                    UINT OutputFrame, UINT StreamCount,
                                    const D3D11_VIDEO_PROCESSOR_STREAM* pStreams) = 0;
};

struct ID3D11VideoContext1 : ID3D11VideoContext {
  static constexpr GUID kIid = {0xa7f026da, 0xa5f8, 0x4487, {0xa5, 0x64, 0x15, 0xe3, 0x43, 0x57, 0x65, 0x1e}};
  virtual void VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor* pVideoProcessor,
                                                  DXGI_COLOR_SPACE_TYPE ColorSpace) = 0;
  virtual void VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor* pVideoProcessor, UINT StreamIndex,
                                                  DXGI_COLOR_SPACE_TYPE ColorSpace) = 0;
};
