// The GIF format over giflib: the first image, placed on the logical screen, with its
// transparent colour as alpha 0 and the rest of the screen transparent.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "platform/windowscodecs/image_codec.h"

namespace brindle::platform {
namespace {

// Feeds giflib from memory through a read callback and a cursor, then copies the first image's
// colours into a BGRA buffer. The size query and the decode each open the bytes afresh with their
// own reader, which giflib holds by pointer, so the reader must outlive the open file; declaring
// it first ensures that. The decode writes opaque pixels only and relies on the caller having
// zeroed the buffer for the transparent ones.
struct GifReader {
  const ImageBytes* bytes;
  std::size_t offset = 0;
};

// A short count tells giflib that the data has ended: asked for 16 bytes with 10 left, it copies
// 10. The offset never passes the size, so the subtraction cannot wrap.
int ReadGifBytes(GifFileType* file, GifByteType* buffer, int length) {
  auto* reader = static_cast<GifReader*>(file->UserData);
  const std::size_t left = reader->bytes->size() - reader->offset;
  const std::size_t count = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), left);
  std::memcpy(buffer, reader->bytes->data() + reader->offset, count);
  reader->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Opening already reads the screen descriptor, so ReadGifSize needs no further parsing. The result
// is null on failure.
GifFile OpenGif(GifReader& reader) {
  int error = 0;
  return GifFile(DGifOpen(&reader, ReadGifBytes, &error));
}

bool RecognisesGif(const ImageBytes& bytes) {
  return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool ReadGifSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  GifReader reader{&bytes};
  GifFile file = OpenGif(reader);
  if (!file || file->SWidth <= 0 || file->SHeight <= 0) return false;
  width = static_cast<UINT>(file->SWidth);
  height = static_cast<UINT>(file->SHeight);
  return true;
}

bool DecodeGif(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  GifReader reader{&bytes};
  GifFile file = OpenGif(reader);
  // This reads all images in the file, so an error in a later one also fails the decode.
  if (!file || DGifSlurp(file.get()) != GIF_OK || file->ImageCount < 1) return false;
  if (static_cast<UINT>(file->SWidth) != width || static_cast<UINT>(file->SHeight) != height) return false;
  const SavedImage& image = file->SavedImages[0];
  // The image's own colour table takes precedence over the screen's.
  const ColorMapObject* colours = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
  if (colours == nullptr || image.RasterBits == nullptr) return false;
  GraphicsControlBlock control{};
  // Without a graphics control extension the block stays as set here; left at zero, it would make
  // colour 0 transparent.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(file.get(), 0, &control);
  const GifImageDesc& place = image.ImageDesc;
  for (int y = 0; y < place.Height; ++y) {
    const long screenY = static_cast<long>(place.Top) + y;
    // Parts outside the screen are clipped, not refused: an image 20 wide at Left 90 on a 100-wide
    // screen draws its first 10 columns.
    if (screenY < 0 || screenY >= static_cast<long>(height)) continue;
    for (int x = 0; x < place.Width; ++x) {
      const long screenX = static_cast<long>(place.Left) + x;
      if (screenX < 0 || screenX >= static_cast<long>(width)) continue;
      const int index = image.RasterBits[static_cast<std::size_t>(y) * place.Width + x];
      // Skipped pixels keep the caller's zeros, and so do indexes beyond the colour table.
      if (index == control.TransparentColor || index >= colours->ColorCount) continue;
      std::uint8_t* pixel = &bgra[(static_cast<std::size_t>(screenY) * width + screenX) * 4];
      const GifColorType& colour = colours->Colors[index];
      pixel[0] = colour.Blue;
      pixel[1] = colour.Green;
      pixel[2] = colour.Red;
      pixel[3] = 255;
    }
  }
  return true;
}

}  // namespace

const ImageCodec& GifCodec() {
  static const ImageCodec codec{GUID_ContainerFormatGif, RecognisesGif, ReadGifSize, DecodeGif};
  return codec;
}

}  // namespace brindle::platform
