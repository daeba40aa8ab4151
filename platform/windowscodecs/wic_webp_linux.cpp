// The WebP format over libwebp. An animation (its canvas flagged as animated) shows its first
// frame, composed on the transparent canvas by libwebp's animation decoder, as GIF shows its first
// image on the logical screen.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "platform/windowscodecs/image_codec.h"

namespace brindle::platform {
namespace {

bool RecognisesWebp(const ImageBytes& bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

// The canvas size for a still image and an animation alike.
bool ReadWebpSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
      features.height <= 0) {
    return false;
  }
  width = static_cast<UINT>(features.width);
  height = static_cast<UINT>(features.height);
  return true;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

bool DecodeFirstFrame(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  WebPAnimDecoderOptions options{};
  if (WebPAnimDecoderOptionsInit(&options) == 0) return false;
  options.color_mode = MODE_BGRA;  // straight alpha, as 32bppBGRA holds it
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 || info.canvas_width != width ||
      info.canvas_height != height) {
    return false;
  }
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) return false;
  std::memcpy(bgra.data(), canvas, bgra.size());
  return true;
}

bool DecodeWebp(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  if (bgra.size() != static_cast<std::size_t>(width) * height * 4) return false;
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return false;
  if (features.has_animation) return DecodeFirstFrame(bytes, width, height, bgra);
  return WebPDecodeBGRAInto(bytes.data(), bytes.size(), bgra.data(), bgra.size(), static_cast<int>(width) * 4) !=
         nullptr;
}

}  // namespace

const ImageCodec& WebpCodec() {
  static const ImageCodec codec{GUID_ContainerFormatWebp, RecognisesWebp, ReadWebpSize, DecodeWebp};
  return codec;
}

}  // namespace brindle::platform
