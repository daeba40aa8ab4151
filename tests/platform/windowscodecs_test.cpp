#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "platform/windowscodecs/bicubic_scaler.h"
#include "platform/windowscodecs/wincodec.h"

namespace {

using brindle::platform::ScaleBgraBicubic;

std::vector<std::uint8_t> Filled(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  std::vector<std::uint8_t> image;
  for (std::uint32_t i = 0; i < width * height; ++i) image.insert(image.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(BicubicScalerTest, ConstantImageStaysConstant) {
  const struct {
    std::uint32_t from, to;
  } cases[] = {{256, 180}, {4, 9}, {7, 3}, {1, 5}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const auto scaled = ScaleBgraBicubic(Filled(c.from, c.from, {10, 120, 250, 255}), c.from, c.from, c.to, c.to);
    ASSERT_EQ(scaled.size(), static_cast<std::size_t>(c.to) * c.to * 4);
    for (std::size_t i = 0; i < scaled.size(); i += 4) {
      ASSERT_EQ(scaled[i], 10);
      ASSERT_EQ(scaled[i + 1], 120);
      ASSERT_EQ(scaled[i + 2], 250);
      ASSERT_EQ(scaled[i + 3], 255);
    }
  }
}

TEST(BicubicScalerTest, CheckerboardKeepsItsSymmetries) {
  // [a b; b a]: the result is symmetric about both diagonals and its two colours trade places
  // under a horizontal mirror.
  const std::vector<std::uint8_t> source = {200, 200, 200, 255, 40, 40, 40, 255, 40, 40, 40, 255, 200, 200, 200, 255};
  constexpr std::uint32_t n = 6;
  const auto scaled = ScaleBgraBicubic(source, 2, 2, n, n);
  ASSERT_EQ(scaled.size(), n * n * 4);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return static_cast<int>(scaled[(y * n + x) * 4]); };
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(at(x, y), at(y, x));
      EXPECT_EQ(at(x, y), at(n - 1 - x, n - 1 - y));
      EXPECT_NEAR(at(x, y) + at(n - 1 - x, y), 240, 1);
    }
  }
  EXPECT_GT(at(0, 0), at(n - 1, 0));
}

TEST(BicubicScalerTest, RefusesEmptySizesAndShortInput) {
  EXPECT_TRUE(ScaleBgraBicubic({}, 0, 0, 2, 2).empty());
  EXPECT_TRUE(ScaleBgraBicubic(Filled(2, 2, {1, 2, 3, 4}), 2, 2, 0, 3).empty());
  EXPECT_TRUE(ScaleBgraBicubic(std::vector<std::uint8_t>(15), 2, 2, 4, 4).empty());
}

class WicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<LPVOID*>(&factory_)),
              S_OK);
  }
  void TearDown() override {
    if (factory_ != nullptr) factory_->Release();
    CoUninitialize();
  }

  // Decodes a PNG, scales it to side x side and encodes it again, checking each step.
  std::vector<BYTE> EncodeScaled(std::vector<BYTE> png, UINT side) {
    IWICStream* input = nullptr;
    EXPECT_EQ(factory_->CreateStream(&input), S_OK);
    EXPECT_EQ(input->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size())), S_OK);
    IWICBitmapDecoder* decoder = nullptr;
    EXPECT_EQ(factory_->CreateDecoderFromStream(input, nullptr, WICDecodeMetadataCacheOnLoad, &decoder), S_OK);
    IWICBitmapFrameDecode* frame = nullptr;
    EXPECT_EQ(decoder->GetFrame(1, &frame), WINCODEC_ERR_FRAMEMISSING);
    EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
    IWICBitmapScaler* scaler = nullptr;
    EXPECT_EQ(factory_->CreateBitmapScaler(&scaler), S_OK);
    EXPECT_EQ(scaler->Initialize(frame, side, side, WICBitmapInterpolationModeCubic), S_OK);
    EXPECT_EQ(scaler->Initialize(frame, side, side, WICBitmapInterpolationModeCubic), WINCODEC_ERR_WRONGSTATE);
    IStream* output = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &output), S_OK);
    IWICBitmapEncoder* encoder = nullptr;
    EXPECT_EQ(factory_->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), S_OK);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(encoder->Initialize(output, WICBitmapEncoderNoCache), S_OK);
    IWICBitmapFrameEncode* target = nullptr;
    EXPECT_EQ(encoder->CreateNewFrame(&target, nullptr), S_OK);
    EXPECT_EQ(target->WriteSource(scaler, nullptr), WINCODEC_ERR_WRONGSTATE);
    EXPECT_EQ(target->Initialize(nullptr), S_OK);
    EXPECT_EQ(target->SetSize(side, side), S_OK);
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    EXPECT_EQ(target->SetPixelFormat(&format), S_OK);
    EXPECT_EQ(target->WriteSource(scaler, nullptr), S_OK);
    EXPECT_EQ(target->Commit(), S_OK);
    EXPECT_EQ(encoder->Commit(), S_OK);
    STATSTG stat{};
    EXPECT_EQ(output->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    EXPECT_EQ(output->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    EXPECT_EQ(output->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    for (IUnknown* object : std::initializer_list<IUnknown*>{target, encoder, output, scaler, frame, decoder, input}) {
      if (object != nullptr) object->Release();
    }
    return bytes;
  }

  IWICImagingFactory* factory_ = nullptr;
};

// The pixels of a PNG as the stand-in decodes them.
std::vector<std::uint8_t> DecodedPixels(IWICImagingFactory* factory, std::vector<BYTE> png, UINT& width, UINT& height) {
  IWICStream* input = nullptr;
  factory->CreateStream(&input);
  input->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size()));
  IWICBitmapDecoder* decoder = nullptr;
  std::vector<std::uint8_t> pixels;
  if (factory->CreateDecoderFromStream(input, nullptr, WICDecodeMetadataCacheOnLoad, &decoder) == S_OK) {
    IWICBitmapFrameDecode* frame = nullptr;
    decoder->GetFrame(0, &frame);
    frame->GetSize(&width, &height);
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    EXPECT_EQ(frame->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
    frame->Release();
    decoder->Release();
  }
  input->Release();
  return pixels;
}

// A PNG written by libpng, the independent writer: 1 x 1 RGBA, one opaque pixel (R 30, G 60, B 90).
std::vector<BYTE> OnePixelPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const png_byte pixel[4] = {30, 60, 90, 255};
  std::vector<BYTE> png(1024);
  png_alloc_size_t size = png.size();
  EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixel, 0, nullptr), 0);
  png.resize(size);
  return png;
}
const std::vector<BYTE> kOnePixelPng = OnePixelPng();

TEST_F(WicTest, DecodeScaleEncodeRoundTripKeepsAConstantColour) {
  const std::vector<BYTE> png = EncodeScaled(kOnePixelPng, 5);
  UINT width = 0;
  UINT height = 0;
  const auto pixels = DecodedPixels(factory_, png, width, height);
  ASSERT_EQ(width, 5u);
  ASSERT_EQ(height, 5u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    SCOPED_TRACE(i);
    // BGRA order.
    EXPECT_EQ(pixels[i], 90);
    EXPECT_EQ(pixels[i + 1], 60);
    EXPECT_EQ(pixels[i + 2], 30);
    EXPECT_EQ(pixels[i + 3], 255);
  }
}

TEST_F(WicTest, NullPointersAndBadArguments) {
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, nullptr),
            E_POINTER);
  LPVOID object = nullptr;
  EXPECT_EQ(CoCreateInstance(GUID_ContainerFormatPng, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, GUID_ContainerFormatPng, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_POINTER);
  EXPECT_EQ(factory_->CreateStream(nullptr), E_INVALIDARG);
  EXPECT_EQ(factory_->CreateBitmapScaler(nullptr), E_INVALIDARG);
  EXPECT_EQ(factory_->CreateFormatConverter(nullptr), E_INVALIDARG);
  IWICBitmapDecoder* decoder = nullptr;
  EXPECT_EQ(factory_->CreateDecoderFromStream(nullptr, nullptr, WICDecodeMetadataCacheOnLoad, &decoder), E_INVALIDARG);

  IWICStream* stream = nullptr;
  ASSERT_EQ(factory_->CreateStream(&stream), S_OK);
  EXPECT_EQ(stream->InitializeFromMemory(nullptr, 4), E_INVALIDARG);
  BYTE four[4] = {1, 2, 3, 4};
  EXPECT_EQ(stream->InitializeFromMemory(four, 4), S_OK);
  EXPECT_EQ(stream->Write(four, 1, nullptr), S_OK);
  EXPECT_EQ(stream->Write(four, 4, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, 7, nullptr), STG_E_INVALIDFUNCTION);
  stream->Release();

  IWICBitmapScaler* scaler = nullptr;
  ASSERT_EQ(factory_->CreateBitmapScaler(&scaler), S_OK);
  UINT width = 0;
  UINT height = 0;
  EXPECT_EQ(scaler->GetSize(&width, &height), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_EQ(scaler->Initialize(nullptr, 2, 2, WICBitmapInterpolationModeCubic), E_INVALIDARG);
  scaler->Release();
}

TEST_F(WicTest, UnsupportedFormatsAreRefused) {
  // A TIFF header: no decoder of this program reads TIFF.
  BYTE notPng[] = {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0};
  IWICStream* stream = nullptr;
  ASSERT_EQ(factory_->CreateStream(&stream), S_OK);
  ASSERT_EQ(stream->InitializeFromMemory(notPng, sizeof notPng), S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  EXPECT_EQ(factory_->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder),
            WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(decoder, nullptr);
  stream->Release();

  std::vector<BYTE> broken = kOnePixelPng;
  broken.resize(20);
  ASSERT_EQ(factory_->CreateStream(&stream), S_OK);
  ASSERT_EQ(stream->InitializeFromMemory(broken.data(), static_cast<DWORD>(broken.size())), S_OK);
  EXPECT_EQ(factory_->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder),
            WINCODEC_ERR_BADIMAGE);
  stream->Release();

  IWICBitmapEncoder* encoder = nullptr;
  EXPECT_EQ(factory_->CreateEncoder(GUID_WICPixelFormat32bppBGRA, nullptr, &encoder), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(encoder, nullptr);

  IWICFormatConverter* converter = nullptr;
  ASSERT_EQ(factory_->CreateFormatConverter(&converter), S_OK);
  IWICBitmapScaler* scaler = nullptr;
  ASSERT_EQ(factory_->CreateBitmapScaler(&scaler), S_OK);
  EXPECT_EQ(converter->Initialize(scaler, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  scaler->Release();
  converter->Release();
}

TEST(ComApartmentTest, SecondInitialisationAndOtherModel) {
  LPVOID object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
}

}  // namespace
