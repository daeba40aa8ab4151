// The bitmap sources: a decoded frame, the format converter, the flip-rotator and the scaler.
// Each holds its pixels as 32bpp BGRA rows once initialised.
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

class LazyFrame final : public PixelSource<IWICBitmapFrameDecode> {
 public:
  LazyFrame(UINT width, UINT height, std::function<bool(std::vector<std::uint8_t>&)> decode)
      : width_(width), height_(height), decode_(std::move(decode)) {}

  HRESULT GetSize(UINT* puiWidth, UINT* puiHeight) override {
    if (puiWidth == nullptr || puiHeight == nullptr) return E_INVALIDARG;
    *puiWidth = width_;
    *puiHeight = height_;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* pPixelFormat) override {
    if (pPixelFormat == nullptr) return E_INVALIDARG;
    *pPixelFormat = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) override {
    if (!ready()) {
      if (failed_) return WINCODEC_ERR_BADIMAGE;
      std::vector<std::uint8_t> pixels;
      if (!decode_(pixels) || pixels.size() != static_cast<std::size_t>(width_) * height_ * 4) {
        failed_ = true;
        return WINCODEC_ERR_BADIMAGE;
      }
      Set(width_, height_, std::move(pixels));
    }
    return PixelSource::CopyPixels(prc, cbStride, cbBufferSize, pbBuffer);
  }

 private:
  UINT width_;
  UINT height_;
  std::function<bool(std::vector<std::uint8_t>&)> decode_;
  bool failed_ = false;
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

// Rotation first, clockwise, then the flips (as WIC composes them).
std::vector<std::uint8_t> Transform(const std::vector<std::uint8_t>& pixels, UINT width, UINT height,
                                    WICBitmapTransformOptions options, UINT& outWidth, UINT& outHeight) {
  const int quarterTurns = options & 0x3;
  outWidth = quarterTurns % 2 == 0 ? width : height;
  outHeight = quarterTurns % 2 == 0 ? height : width;
  std::vector<std::uint8_t> out(pixels.size());
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      UINT tx = x;
      UINT ty = y;
      switch (quarterTurns) {
        case 1: tx = height - 1 - y; ty = x; break;
        case 2: tx = width - 1 - x; ty = height - 1 - y; break;
        case 3: tx = y; ty = width - 1 - x; break;
        default: break;
      }
      if ((options & WICBitmapTransformFlipHorizontal) != 0) tx = outWidth - 1 - tx;
      if ((options & WICBitmapTransformFlipVertical) != 0) ty = outHeight - 1 - ty;
      std::memcpy(&out[(static_cast<std::size_t>(ty) * outWidth + tx) * 4],
                  &pixels[(static_cast<std::size_t>(y) * width + x) * 4], 4);
    }
  }
  return out;
}

class FlipRotator final : public PixelSource<IWICBitmapFlipRotator> {
 public:
  HRESULT Initialize(IWICBitmapSource* pISource, WICBitmapTransformOptions options) override {
    constexpr int kKnownBits = 0x3 | WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical;
    if (pISource == nullptr || (options & ~kKnownBits) != 0) return E_INVALIDARG;
    if (ready()) return WINCODEC_ERR_WRONGSTATE;
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> pixels;
    const HRESULT hr = ReadAllPixels(pISource, width, height, pixels);
    if (FAILED(hr)) return hr;
    UINT outWidth = 0;
    UINT outHeight = 0;
    auto transformed = Transform(pixels, width, height, options, outWidth, outHeight);
    Set(outWidth, outHeight, std::move(transformed));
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

IWICBitmapFrameDecode* CreateLazyFrame(UINT width, UINT height,
                                       std::function<bool(std::vector<std::uint8_t>& bgra)> decode) {
  return new LazyFrame(width, height, std::move(decode));
}
IWICFormatConverter* CreateFormatConverterObject() { return new FormatConverter(); }
IWICBitmapFlipRotator* CreateFlipRotatorObject() { return new FlipRotator(); }
IWICBitmapScaler* CreateBitmapScalerObject() { return new BitmapScaler(); }

}  // namespace brindle::platform
