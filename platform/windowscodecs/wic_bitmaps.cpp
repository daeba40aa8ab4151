// The bitmap sources: a decoded frame, the format converter and the scaler. Each holds its
// pixels as 32bpp BGRA rows once initialised.
#include <cstring>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/windowscodecs/bicubic_scaler.h"
#include "platform/windowscodecs/wic_bitmaps.h"
#include "platform/windowscodecs/wic_object.h"

namespace brindle::platform {
namespace {

template <typename Interface>
class PixelSource : public WicObject<Interface> {
 public:
  HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) override {
    if (puiWidth == nullptr || puiHeight == nullptr) return E_INVALIDARG;
    if (!ready_) return WINCODEC_ERR_NOTINITIALIZED;
    *puiWidth = width_;
    *puiHeight = height_;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) override {
    if (pPixelFormat == nullptr) return E_INVALIDARG;
    if (!ready_) return WINCODEC_ERR_NOTINITIALIZED;
    *pPixelFormat = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) override {
    if (pbBuffer == nullptr) return E_INVALIDARG;
    if (!ready_) return WINCODEC_ERR_NOTINITIALIZED;
    const WICRect all{0, 0, static_cast<INT>(width_), static_cast<INT>(height_)};
    const WICRect rect = prc != nullptr ? *prc : all;
    if (rect.X < 0 || rect.Y < 0 || rect.Width < 0 || rect.Height < 0 ||
        static_cast<UINT>(rect.X) + static_cast<UINT>(rect.Width) > width_ ||
        static_cast<UINT>(rect.Y) + static_cast<UINT>(rect.Height) > height_) {
      return E_INVALIDARG;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width) * 4;
    if (cbStride < rowBytes) return E_INVALIDARG;
    if (rect.Height > 0 && cbBufferSize < static_cast<std::size_t>(cbStride) * (rect.Height - 1) + rowBytes) {
      return E_INVALIDARG;
    }
    for (INT y = 0; y < rect.Height; ++y) {
      const std::size_t from = ((static_cast<std::size_t>(rect.Y) + y) * width_ + rect.X) * 4;
      std::memcpy(pbBuffer + static_cast<std::size_t>(y) * cbStride, pixels_.data() + from, rowBytes);
    }
    return S_OK;
  }

 protected:
  bool ready() const { return ready_; }
  void Set(UINT width, UINT height, std::vector<std::uint8_t> pixels) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
    ready_ = true;
  }

 private:
  bool ready_ = false;
  UINT width_ = 0;
  UINT height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

class DecodedFrame final : public PixelSource<IWICBitmapFrameDecode> {
 public:
  DecodedFrame(UINT width, UINT height, std::vector<std::uint8_t> pixels) { Set(width, height, std::move(pixels)); }
};

class FormatConverter final : public PixelSource<IWICFormatConverter> {
 public:
  HRESULT Initialize(IWICBitmapSource* pISource, REFWICPixelFormatGUID dstFormat, WICBitmapDitherType,
                     IWICPalette*, double, WICBitmapPaletteType) override {
    if (pISource == nullptr) return E_INVALIDARG;
    if (ready()) return WINCODEC_ERR_WRONGSTATE;
    if (!IsEqualGUID(dstFormat, GUID_WICPixelFormat32bppBGRA)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> pixels;
    const HRESULT hr = ReadAllPixels(pISource, width, height, pixels);
    if (FAILED(hr)) return hr;
    Set(width, height, std::move(pixels));
    return S_OK;
  }
};

class BitmapScaler final : public PixelSource<IWICBitmapScaler> {
 public:
  HRESULT Initialize(IWICBitmapSource* pISource, UINT uiWidth, UINT uiHeight,
                     WICBitmapInterpolationMode mode) override {
    if (pISource == nullptr || uiWidth == 0 || uiHeight == 0 || mode < WICBitmapInterpolationModeNearestNeighbor ||
        mode > WICBitmapInterpolationModeHighQualityCubic) {
      return E_INVALIDARG;
    }
    if (ready()) return WINCODEC_ERR_WRONGSTATE;
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> pixels;
    const HRESULT hr = ReadAllPixels(pISource, width, height, pixels);
    if (FAILED(hr)) return hr;
    auto scaled = ScaleBgraBicubic(pixels, width, height, uiWidth, uiHeight);
    if (scaled.empty()) return E_INVALIDARG;
    Set(uiWidth, uiHeight, std::move(scaled));
    return S_OK;
  }
};

}  // namespace

HRESULT ReadAllPixels(IWICBitmapSource* source, UINT& width, UINT& height, std::vector<std::uint8_t>& pixels) {
  HRESULT hr = source->GetSize(&width, &height);
  if (FAILED(hr)) return hr;
  WICPixelFormatGUID format{};
  hr = source->GetPixelFormat(&format);
  if (FAILED(hr)) return hr;
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return source->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data());
}

IWICBitmapFrameDecode* CreateDecodedFrame(UINT width, UINT height, std::vector<std::uint8_t> pixels) {
  return new DecodedFrame(width, height, std::move(pixels));
}
IWICFormatConverter* CreateFormatConverterObject() { return new FormatConverter(); }
IWICBitmapScaler* CreateBitmapScalerObject() { return new BitmapScaler(); }

}  // namespace brindle::platform
