// Windows Imaging Component (wincodec.h), the subset that turns the program's icon into a PNG and
// image files into clipboard bitmaps: IWICImagingFactory (CreateStream, CreateDecoderFromStream,
// CreateFormatConverter, CreateBitmapScaler, CreateBitmapFlipRotator, CreateEncoder),
// IWICStream::InitializeFromMemory, the decoders of PNG, JPEG, GIF (frame 0), WebP and BMP with
// their frames, the format converter, the bitmap scaler, the flip-rotator and the PNG encoder with
// its frame. The factory comes from CoCreateInstance with CLSID_WICImagingFactory2 (combaseapi.h).
//
// Pixels are 32bpp BGRA only, the format the decoders deliver and the encoder takes. A decoder
// reads the image's size at creation and its pixels at the frame's first CopyPixels. Data that no
// decoder recognises gives WINCODEC_ERR_COMPONENTNOTFOUND, as Windows answers when no installed
// decoder recognises a stream; a recognised but broken image WINCODEC_ERR_BADIMAGE. PNG is the
// only container that can be written.
#pragma once

#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

inline constexpr GUID CLSID_WICImagingFactory2 = {
    0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};
inline constexpr GUID IID_IWICImagingFactory = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
inline constexpr GUID GUID_ContainerFormatPng = {
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
inline constexpr GUID GUID_ContainerFormatJpeg = {
    0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
inline constexpr GUID GUID_ContainerFormatGif = {
    0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
inline constexpr GUID GUID_ContainerFormatBmp = {
    0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
inline constexpr GUID GUID_ContainerFormatWebp = {
    0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};
inline constexpr GUID GUID_WICPixelFormat24bppBGR = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};

enum WICDecodeOptions { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };
enum WICBitmapDitherType { WICBitmapDitherTypeNone = 0 };
enum WICBitmapPaletteType { WICBitmapPaletteTypeCustom = 0 };
enum WICBitmapTransformOptions {
  WICBitmapTransformRotate0 = 0,
  WICBitmapTransformRotate90 = 0x1,
  WICBitmapTransformRotate180 = 0x2,
  WICBitmapTransformRotate270 = 0x3,
  WICBitmapTransformFlipHorizontal = 0x8,
  WICBitmapTransformFlipVertical = 0x10,
};
enum WICBitmapEncoderCacheOption { WICBitmapEncoderNoCache = 2 };
enum WICBitmapInterpolationMode {
  WICBitmapInterpolationModeNearestNeighbor = 0,
  WICBitmapInterpolationModeLinear = 1,
  WICBitmapInterpolationModeCubic = 2,
  WICBitmapInterpolationModeFant = 3,
  WICBitmapInterpolationModeHighQualityCubic = 4,
};

struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

struct IWICPalette;
struct IPropertyBag2;

struct IWICBitmapSource : IUnknown {
  virtual HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) = 0;
  // A null rectangle means the whole image. E_INVALIDARG for a rectangle outside the image, a
  // stride below width x 4 or a buffer too small; WINCODEC_ERR_NOTINITIALIZED before Initialize.
  virtual HRESULT CopyPixels(const WICRect* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) = 0;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {};

struct IWICBitmapDecoder : IUnknown {
  virtual HRESULT GetContainerFormat(GUID* pguidContainerFormat) = 0;
  virtual HRESULT GetFrameCount(UINT* pCount) = 0;
  // WINCODEC_ERR_FRAMEMISSING for an index past the last frame.
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame) = 0;
};

struct IWICFormatConverter : IWICBitmapSource {
  // WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a destination other than 32bpp BGRA;
  // WINCODEC_ERR_WRONGSTATE when already initialised.
  virtual HRESULT Initialize(IWICBitmapSource* pISource, REFWICPixelFormatGUID dstFormat, WICBitmapDitherType dither,
                             IWICPalette* pIPalette, double alphaThresholdPercent,
                             WICBitmapPaletteType paletteTranslate) = 0;
};

struct IWICBitmapScaler : IWICBitmapSource {
  // E_INVALIDARG for a zero size or an unknown mode; the cubic modes resample bicubically,
  // the others too (this program asks for nothing else).
  virtual HRESULT Initialize(IWICBitmapSource* pISource, UINT uiWidth, UINT uiHeight,
                             WICBitmapInterpolationMode mode) = 0;
};

struct IWICBitmapFlipRotator : IWICBitmapSource {
  // A rotation (clockwise, 0 to 270) with an optional flip, applied after the rotation;
  // E_INVALIDARG for other bits, WINCODEC_ERR_WRONGSTATE when already initialised.
  virtual HRESULT Initialize(IWICBitmapSource* pISource, WICBitmapTransformOptions options) = 0;
};

struct IWICStream : IStream {
  // The stream reads the caller's bytes in place; they must outlive it. E_INVALIDARG for null.
  virtual HRESULT InitializeFromMemory(BYTE* pbBuffer, DWORD cbBufferSize) = 0;
};

struct IWICBitmapFrameEncode : IUnknown {
  virtual HRESULT Initialize(IPropertyBag2* pIEncoderOptions) = 0;
  virtual HRESULT SetSize(UINT uiWidth, UINT uiHeight) = 0;
  // Answers the format that will be written (32bpp BGRA) in *pPixelFormat.
  virtual HRESULT SetPixelFormat(WICPixelFormatGUID* pPixelFormat) = 0;
  // Takes the source's pixels (a null rectangle: all). WINCODEC_ERR_WRONGSTATE before
  // Initialize; a source whose size differs from SetSize gives E_INVALIDARG.
  virtual HRESULT WriteSource(IWICBitmapSource* pIBitmapSource, WICRect* prc) = 0;
  virtual HRESULT Commit() = 0;
};

struct IWICBitmapEncoder : IUnknown {
  virtual HRESULT Initialize(IStream* pIStream, WICBitmapEncoderCacheOption cacheOption) = 0;
  virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** ppIFrameEncode, IPropertyBag2** ppIEncoderOptions) = 0;
  // Writes the PNG to the stream; WINCODEC_ERR_WRONGSTATE unless one frame was committed.
  virtual HRESULT Commit() = 0;
};

struct IWICImagingFactory : IUnknown {
  virtual HRESULT CreateStream(IWICStream** ppIWICStream) = 0;
  virtual HRESULT CreateDecoderFromStream(IStream* pIStream, const GUID* pguidVendor, WICDecodeOptions metadataOptions,
                                          IWICBitmapDecoder** ppIDecoder) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** ppIFormatConverter) = 0;
  virtual HRESULT CreateBitmapScaler(IWICBitmapScaler** ppIBitmapScaler) = 0;
  virtual HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** ppIBitmapFlipRotator) = 0;
  // WINCODEC_ERR_COMPONENTNOTFOUND for a container other than PNG.
  virtual HRESULT CreateEncoder(REFGUID guidContainerFormat, const GUID* pguidVendor,
                                IWICBitmapEncoder** ppIEncoder) = 0;
};

namespace brindle::platform {
// What CoCreateInstance calls for CLSID_WICImagingFactory2.
IWICImagingFactory* CreateWicImagingFactory();
}  // namespace brindle::platform
