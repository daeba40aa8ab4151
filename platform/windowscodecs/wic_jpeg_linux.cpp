// The JPEG format over libjpeg-turbo, which writes BGRA rows itself; Adobe's CMYK files (stored
// inverted) are turned to RGB here.
// Our declarations come first: jpeglib.h needs stdio's types, and it defines TRUE and FALSE as
// macros only where the platform's constants are not already declared.
#include "platform/windowscodecs/image_codec.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace brindle::platform {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void Silent(j_common_ptr) {}

bool RecognisesJpeg(const ImageBytes& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Runs `body` on a decompressor over the bytes with its header read; false on any libjpeg error.
template <typename Body>
bool WithJpeg(const ImageBytes& bytes, Body body) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  error.manager.output_message = Silent;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const bool ok = body(info);
  jpeg_destroy_decompress(&info);
  return ok;
}

bool ReadJpegSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  return WithJpeg(bytes, [&](jpeg_decompress_struct& info) {
    width = info.image_width;
    height = info.image_height;
    return true;
  });
}

bool DecodeJpeg(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  return WithJpeg(bytes, [&](jpeg_decompress_struct& info) {
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height) return false;
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = bgra.data() + static_cast<std::size_t>(info.output_scanline) * width * 4;
      jpeg_read_scanlines(&info, &row, 1);
      if (cmyk) {
        for (UINT x = 0; x < width; ++x) {
          std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          // Inverted CMYK: each stored value is 255 - ink, so colour = stored x stored(K) / 255.
          const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
          p[0] = static_cast<std::uint8_t>(y * k / 255);
          p[1] = static_cast<std::uint8_t>(m * k / 255);
          p[2] = static_cast<std::uint8_t>(c * k / 255);
          p[3] = 255;
        }
      }
    }
    jpeg_finish_decompress(&info);
    return true;
  });
}

}  // namespace

const ImageCodec& JpegCodec() {
  static const ImageCodec codec{GUID_ContainerFormatJpeg, RecognisesJpeg, ReadJpegSize, DecodeJpeg};
  return codec;
}

}  // namespace brindle::platform
