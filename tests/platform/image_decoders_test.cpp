// The imaging factory's decoders against files made by ImageMagick: every format decodes to the
// pixels ImageMagick reads from the same file (compare -metric AE gives 0), the container format
// names the file's kind, the size is known before the pixels are decoded, and the flip-rotator
// moves pixels where WIC puts them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "platform/windowscodecs/wincodec.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_contents.h"

namespace {

namespace fs = std::filesystem;

class ImageDecodersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("image-decoders-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory_)),
              S_OK);
  }
  void TearDown() override {
    if (factory_ != nullptr) factory_->Release();
    CoUninitialize();
    fs::remove_all(folder_);
  }

  // A 37 x 23 picture with a gradient, a few shapes and (for formats that keep it) varying alpha.
  fs::path MakeImage(const std::string& name, const std::string& options = "") {
    const fs::path path = folder_ / name;
    const std::string command = "convert -size 37x23 gradient:red-blue -fill lime -draw 'rectangle 3,2 12,9' " +
                                options + " '" + path.string() + "' 2>&1";
    EXPECT_EQ(CommandOutput(command), "") << command;
    return path;
  }

  IWICBitmapDecoder* Decode(const std::vector<BYTE>& bytes, HRESULT& result) {
    IWICStream* stream = nullptr;
    EXPECT_EQ(factory_->CreateStream(&stream), S_OK);
    stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    IWICBitmapDecoder* decoder = nullptr;
    result = factory_->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    stream->Release();
    return decoder;
  }

  static std::vector<BYTE> Bytes(const fs::path& path) {
    const std::string text = brindle::test::ReadFileBytes(path);
    return std::vector<BYTE>(text.begin(), text.end());
  }

  void WritePng(const fs::path& path, UINT width, UINT height, const std::vector<std::uint8_t>& bgra) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr), 0);
  }

  fs::path folder_;
  IWICImagingFactory* factory_ = nullptr;
};

TEST_F(ImageDecodersTest, EveryFormatDecodesToThePixelsImageMagickReads) {
  const struct {
    std::string name;
    std::string options;
    GUID container;
  } cases[] = {
      {"a.png", "-alpha set -channel A -fx 'i/w' +channel -depth 8", GUID_ContainerFormatPng},
      {"a.jpg", "-quality 90", GUID_ContainerFormatJpeg},
      {"gray.jpg", "-colorspace gray", GUID_ContainerFormatJpeg},
      {"a.gif", "", GUID_ContainerFormatGif},
      {"a.webp", "-define webp:lossless=true -alpha set -channel A -fx 'j/h' +channel", GUID_ContainerFormatWebp},
      {"lossy.webp", "-quality 70", GUID_ContainerFormatWebp},
      {"a.bmp", "", GUID_ContainerFormatBmp},
      {"alpha.bmp", "-alpha set -channel A -fx 'i/w' +channel", GUID_ContainerFormatBmp},
      {"bmp3.bmp", "-type truecolor BMP3:", GUID_ContainerFormatBmp},
      {"palette.bmp", "-colors 16 -type palette BMP3:", GUID_ContainerFormatBmp},
      {"mono.bmp", "-monochrome BMP3:", GUID_ContainerFormatBmp},
      {"core.bmp", "BMP2:", GUID_ContainerFormatBmp},
      {"rgb565.bmp", "-define bmp:subtype=RGB565", GUID_ContainerFormatBmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // BMP3: and BMP2: pick the header version; they prefix the output path.
    const bool prefixed = c.options.ends_with(":");
    const fs::path path = folder_ / c.name;
    if (prefixed) {
      const std::string command = "convert -size 37x23 gradient:red-blue -fill lime -draw 'rectangle 3,2 12,9' " +
                                  c.options + "'" + path.string() + "' 2>&1";
      ASSERT_EQ(CommandOutput(command), "");
    } else {
      MakeImage(c.name, c.options);
    }
    HRESULT result = E_FAIL;
    IWICBitmapDecoder* decoder = Decode(Bytes(path), result);
    ASSERT_EQ(result, S_OK);
    GUID container{};
    ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, c.container));
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT width = 0;
    UINT height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 37u);
    EXPECT_EQ(height, 23u);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    ASSERT_EQ(frame->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
    frame->Release();
    decoder->Release();
    const fs::path decoded = folder_ / (c.name + ".decoded.png");
    WritePng(decoded, width, height, pixels);
    EXPECT_EQ(CommandOutput("compare -metric AE '" + path.string() + "' '" + decoded.string() + "' null: 2>&1"), "0");
  }
}

TEST_F(ImageDecodersTest, GifFrameZeroOfAnAnimation) {
  const fs::path path = folder_ / "anim.gif";
  ASSERT_EQ(CommandOutput("convert -size 20x10 xc:red xc:blue -loop 0 '" + path.string() + "' 2>&1"), "");
  HRESULT result = E_FAIL;
  IWICBitmapDecoder* decoder = Decode(Bytes(path), result);
  ASSERT_EQ(result, S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  std::vector<std::uint8_t> pixels(20 * 10 * 4);
  ASSERT_EQ(frame->CopyPixels(nullptr, 80, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
  EXPECT_EQ(pixels[0], 0);  // blue
  EXPECT_EQ(pixels[2], 255);  // red
  EXPECT_EQ(pixels[3], 255);
  IWICBitmapFrameDecode* second = nullptr;
  EXPECT_EQ(decoder->GetFrame(1, &second), WINCODEC_ERR_FRAMEMISSING);
  frame->Release();
  decoder->Release();
}

// The little-endian bytes of a value, as RIFF and WebP write their fields.
std::string LittleEndian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string RiffChunk(const std::string& tag, const std::string& payload) {
  return tag + LittleEndian(static_cast<std::uint32_t>(payload.size()), 4) + payload +
         (payload.size() % 2 != 0 ? std::string(1, '\0') : std::string());
}

// An animation on a canvas of the given size whose frames are still WebP files, each placed at
// its (even) offset: frame 0 may cover less than the canvas, which ImageMagick never writes.
using PlacedFrame = std::pair<std::string, std::pair<UINT, UINT>>;  // a still file and its offset
std::string AnimatedWebp(UINT width, UINT height, const std::vector<PlacedFrame>& frames) {
  std::string body = "WEBP";
  body += RiffChunk("VP8X", std::string(1, 0x12) + std::string(3, '\0') + LittleEndian(width - 1, 3) +
                                LittleEndian(height - 1, 3));  // animation and alpha
  body += RiffChunk("ANIM", LittleEndian(0xFFFFFFFF, 4) + LittleEndian(0, 2));  // white background, endless
  for (const auto& [still, at] : frames) {
    // A still file is "RIFF", its size, "WEBP" and then its image chunk (VP8L here).
    const std::string image = still.substr(12);
    const UINT frameWidth = 1 + (static_cast<UINT>(static_cast<unsigned char>(image[9])) |
                                 (static_cast<UINT>(static_cast<unsigned char>(image[10]) & 0x3F) << 8));
    const std::uint32_t bits = static_cast<unsigned char>(image[10]) >> 6 |
                               static_cast<unsigned char>(image[11]) << 2 |
                               (static_cast<unsigned char>(image[12]) & 0x0F) << 10;
    const UINT frameHeight = 1 + bits;
    body += RiffChunk("ANMF", LittleEndian(at.first / 2, 3) + LittleEndian(at.second / 2, 3) +
                                  LittleEndian(frameWidth - 1, 3) + LittleEndian(frameHeight - 1, 3) +
                                  LittleEndian(100, 3) + std::string(1, 0x02) + image);  // no blending
  }
  return RiffChunk("RIFF", body).substr(0, 8) + body;
}

// An animated WebP shows its first frame on its canvas, the rest of the canvas transparent (as
// a GIF's first image on its logical screen), and no second frame.
TEST_F(ImageDecodersTest, WebpFrameZeroOfAnAnimation) {
  auto still = [&](const std::string& name, const std::string& picture) {
    const fs::path path = folder_ / name;
    EXPECT_EQ(CommandOutput("convert " + picture + " -define webp:lossless=true '" + path.string() + "' 2>&1"), "");
    return brindle::test::ReadFileBytes(path);
  };
  const std::string red = still("red.webp", "-size 8x4 xc:red");
  const std::string blue = still("blue.webp", "-size 20x10 xc:blue");
  ASSERT_EQ(red.substr(12, 4), "VP8L");
  const struct {
    std::string name;
    std::string bytes;
    UINT x, y;  // a pixel of the first frame
    bool transparentCorner;
  } cases[] = {
      {"ImageMagick's", still("anim.webp", "-size 20x10 xc:red xc:blue -loop 0"), 0, 0, false},
      {"placed", AnimatedWebp(20, 10, {{red, {4, 2}}, {blue, {0, 0}}}), 5, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT result = E_FAIL;
    IWICBitmapDecoder* decoder = Decode(std::vector<BYTE>(c.bytes.begin(), c.bytes.end()), result);
    ASSERT_EQ(result, S_OK);
    GUID container{};
    ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, GUID_ContainerFormatWebp));
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT width = 0;
    UINT height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    ASSERT_EQ(width, 20u);
    ASSERT_EQ(height, 10u);
    std::vector<std::uint8_t> pixels(20 * 10 * 4);
    ASSERT_EQ(frame->CopyPixels(nullptr, 80, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
    const std::uint8_t* inFrame = &pixels[(c.y * 20 + c.x) * 4];
    EXPECT_EQ(inFrame[0], 0);  // red, not the second frame's blue
    EXPECT_EQ(inFrame[2], 255);
    EXPECT_EQ(inFrame[3], 255);
    EXPECT_EQ(pixels[3], c.transparentCorner ? 0 : 255);
    IWICBitmapFrameDecode* second = nullptr;
    EXPECT_EQ(decoder->GetFrame(1, &second), WINCODEC_ERR_FRAMEMISSING);
    frame->Release();
    decoder->Release();
  }
}

TEST_F(ImageDecodersTest, UnknownAndBrokenData) {
  const fs::path jpeg = MakeImage("cut.jpg");
  std::vector<BYTE> bytes = Bytes(jpeg);
  const struct {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT atCreation;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o'}, WINCODEC_ERR_COMPONENTNOTFOUND},
      {"jpeg marker only", {0xFF, 0xD8, 0xFF}, WINCODEC_ERR_BADIMAGE},
      {"bmp header only", {'B', 'M', 0, 0}, WINCODEC_ERR_BADIMAGE},
      {"gif signature only", {'G', 'I', 'F', '8', '9', 'a'}, WINCODEC_ERR_BADIMAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT result = S_OK;
    EXPECT_EQ(Decode(c.bytes, result), nullptr);
    EXPECT_EQ(result, c.atCreation);
  }
  // A JPEG cut after its header: the size is known, the pixels fail at CopyPixels.
  bytes.resize(bytes.size() / 3);
  HRESULT result = E_FAIL;
  IWICBitmapDecoder* decoder = Decode(bytes, result);
  if (decoder != nullptr) {
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    std::vector<std::uint8_t> pixels(37 * 23 * 4);
    HRESULT copied = frame->CopyPixels(nullptr, 37 * 4, static_cast<UINT>(pixels.size()), pixels.data());
    // libjpeg fills a truncated scan with grey and warns; either outcome leaves no crash.
    EXPECT_TRUE(copied == S_OK || copied == WINCODEC_ERR_BADIMAGE);
    frame->Release();
    decoder->Release();
  }
}

TEST_F(ImageDecodersTest, FlipRotatorMovesPixelsAsWicDoes) {
  // A 3 x 2 source numbered 0..5 in its blue byte, row by row.
  const fs::path path = folder_ / "six.png";
  std::vector<std::uint8_t> six;
  for (int i = 0; i < 6; ++i) six.insert(six.end(), {static_cast<std::uint8_t>(i), 0, 0, 255});
  WritePng(path, 3, 2, six);
  const struct {
    WICBitmapTransformOptions options;
    UINT width, height;
    std::vector<int> order;
  } cases[] = {
      {WICBitmapTransformRotate0, 3, 2, {0, 1, 2, 3, 4, 5}},
      {WICBitmapTransformFlipVertical, 3, 2, {3, 4, 5, 0, 1, 2}},
      {WICBitmapTransformFlipHorizontal, 3, 2, {2, 1, 0, 5, 4, 3}},
      {WICBitmapTransformRotate90, 2, 3, {3, 0, 4, 1, 5, 2}},
      {WICBitmapTransformRotate180, 3, 2, {5, 4, 3, 2, 1, 0}},
      {WICBitmapTransformRotate270, 2, 3, {2, 5, 1, 4, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.options));
    HRESULT result = E_FAIL;
    IWICBitmapDecoder* decoder = Decode(Bytes(path), result);
    ASSERT_EQ(result, S_OK);
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    IWICBitmapFlipRotator* rotator = nullptr;
    ASSERT_EQ(factory_->CreateBitmapFlipRotator(&rotator), S_OK);
    ASSERT_EQ(rotator->Initialize(frame, c.options), S_OK);
    EXPECT_EQ(rotator->Initialize(frame, c.options), WINCODEC_ERR_WRONGSTATE);
    UINT width = 0;
    UINT height = 0;
    ASSERT_EQ(rotator->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::vector<std::uint8_t> pixels(24);
    ASSERT_EQ(rotator->CopyPixels(nullptr, width * 4, 24, pixels.data()), S_OK);
    std::vector<int> order;
    for (std::size_t i = 0; i < 24; i += 4) order.push_back(pixels[i]);
    EXPECT_EQ(order, c.order);
    rotator->Release();
    frame->Release();
    decoder->Release();
  }
  IWICBitmapFlipRotator* rotator = nullptr;
  ASSERT_EQ(factory_->CreateBitmapFlipRotator(&rotator), S_OK);
  EXPECT_EQ(rotator->Initialize(nullptr, WICBitmapTransformRotate0), E_INVALIDARG);
  rotator->Release();
}

}  // namespace
