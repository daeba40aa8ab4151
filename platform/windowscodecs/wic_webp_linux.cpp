// The WebP format over libwebp (still images; an animation's frames need the demuxer, which this
// program does not ask for, and fail to decode).
#include <webp/decode.h>

#include <cstring>

#include "platform/windowscodecs/image_codec.h"

namespace brindle::platform {
namespace {

bool RecognisesWebp(const ImageBytes& bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

bool ReadWebpSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  int w = 0;
  int h = 0;
  if (WebPGetInfo(bytes.data(), bytes.size(), &w, &h) == 0 || w <= 0 || h <= 0) return false;
  width = static_cast<UINT>(w);
  height = static_cast<UINT>(h);
  return true;
}

bool DecodeWebp(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  if (bgra.size() != static_cast<std::size_t>(width) * height * 4) return false;
  return WebPDecodeBGRAInto(bytes.data(), bytes.size(), bgra.data(), bgra.size(), static_cast<int>(width) * 4) !=
         nullptr;
}

}  // namespace

const ImageCodec& WebpCodec() {
  static const ImageCodec codec{GUID_ContainerFormatWebp, RecognisesWebp, ReadWebpSize, DecodeWebp};
  return codec;
}

}  // namespace brindle::platform
