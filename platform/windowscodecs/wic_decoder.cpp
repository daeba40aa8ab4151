// The decoder of every image format: the container's identity, one frame whose size comes from
// the header, and pixels decoded when they are first asked for, so that a caller can refuse an
// image by its size before paying for it.
#include <array>
#include <memory>

#include "platform/base/win_errors.h"
#include "platform/windowscodecs/image_codec.h"
#include "platform/windowscodecs/wic_bitmaps.h"
#include "platform/windowscodecs/wic_object.h"

namespace brindle::platform {
namespace {

// A frame whose pixels would not fit the UINT buffer sizes of CopyPixels is refused outright.
constexpr std::uint64_t kMaxFrameBytes = 0x7FFFFFFF;

class ImageDecoder final : public WicObject<IWICBitmapDecoder> {
 public:
  ImageDecoder(const ImageCodec& codec, std::shared_ptr<const ImageBytes> bytes, UINT width, UINT height)
      : codec_(codec), bytes_(std::move(bytes)), width_(width), height_(height) {}

  HRESULT GetContainerFormat(GUID* pguidContainerFormat) override {
    if (pguidContainerFormat == nullptr) return E_INVALIDARG;
    *pguidContainerFormat = codec_.container;
    return S_OK;
  }
  HRESULT GetFrameCount(UINT* pCount) override {
    if (pCount == nullptr) return E_INVALIDARG;
    *pCount = 1;
    return S_OK;
  }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame) override {
    if (ppIBitmapFrame == nullptr) return E_INVALIDARG;
    *ppIBitmapFrame = nullptr;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    const ImageCodec* codec = &codec_;
    auto bytes = bytes_;
    const UINT width = width_;
    const UINT height = height_;
    *ppIBitmapFrame = CreateLazyFrame(width_, height_, [codec, bytes, width, height](std::vector<std::uint8_t>& bgra) {
      bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
      return codec->decode(*bytes, width, height, bgra);
    });
    return S_OK;
  }

 private:
  const ImageCodec& codec_;
  std::shared_ptr<const ImageBytes> bytes_;
  UINT width_;
  UINT height_;
};

}  // namespace

HRESULT CreateImageDecoder(ImageBytes bytes, IWICBitmapDecoder** decoder) {
  *decoder = nullptr;
  const std::array<const ImageCodec*, 5> codecs = {&PngCodec(), &JpegCodec(), &GifCodec(), &WebpCodec(), &BmpCodec()};
  for (const ImageCodec* codec : codecs) {
    if (!codec->recognises(bytes)) continue;
    UINT width = 0;
    UINT height = 0;
    if (!codec->readSize(bytes, width, height) || width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * height * 4 > kMaxFrameBytes) {
      return WINCODEC_ERR_BADIMAGE;
    }
    *decoder = new ImageDecoder(*codec, std::make_shared<const ImageBytes>(std::move(bytes)), width, height);
    return S_OK;
  }
  return WINCODEC_ERR_COMPONENTNOTFOUND;
}

}  // namespace brindle::platform
