// The GPU conversion of a capture session on hand-made frames: the documented values of the
// BT.709 passes and the HDR tone map, the 4:2:0 chroma filter, the scratch and composition copies,
// and which path each driver shortcoming leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "capture/displays/display_list.h"
#include "platform/d3d11/texture_memory.h"
#include "tests/capture/capture_session/capture_session_probe.h"
#include "tests/support/capture_model.h"
#include "tests/support/desktop_model.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// Both are even, so the 4:2:0 chroma plane is exactly 32 x 16 pairs.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

// The half-float of a value that fits (no rounding needed for the values used here).
std::uint16_t Half(float value) {
  // Zero has no exponent to move: the formula below would give 0 - 127 + 15 = -112 and a
  // meaningless bit pattern.
  if (value == 0.0f) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  // Moves the exponent from float's bias of 127 to half's 15, and the mantissa keeps its top 10 of
  // 23 bits. 1.0 becomes 0x3C00 and -0.5 becomes 0xB800. Values outside the normal half range are
  // not handled.
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  const std::uint32_t mantissa = (bits >> 13) & 0x3FFu;
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | mantissa);
}

// The conversion's formulas in doubles, from their definitions.
double SrgbOf(double c) {
  // Clamping first keeps a negative base out of pow and makes everything above 1 plain white.
  // Linear 0.4 gives about 0.665.
  c = std::clamp(c, 0.0, 1.0);
  return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
double PqNits(double pq) {
  const double m1 = 2610.0 / 16384, m2 = 2523.0 / 32, c1 = 3424.0 / 4096, c2 = 2413.0 / 128, c3 = 2392.0 / 128;
  const double p = std::pow(std::clamp(pq, 0.0, 1.0), 1 / m2);
  // The first max keeps pow from a negative base at very dark codes, the second keeps the divisor
  // above zero. At code 1 the fraction is exactly 1, which gives 10,000 nits.
  return 10000 * std::pow(std::max(p - c1, 0.0) / std::max(c2 - c3 * p, 1e-6), 1 / m1);
}
// Takes gamma-coded components from 0 to 1. The weights add up to 1, so a grey v gives 16 + 219v:
// 16 for black, 235 for white.
double LumaOf(double r, double g, double b) { return 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b); }

class ColorConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started());
    test::SetDesktopDisplay("Default", server.displayName());
  }

  // A size of 0 x 0 keeps the display's own size. Capture models have to be written before this
  // call, since they decide what Create can build. It may return null after a recorded failure, so
  // callers assert on the result.
  std::unique_ptr<CaptureSession> Open(int width = 0, int height = 0) {
    const std::vector<DisplayInfo> displays = EnumerateDisplays();
    EXPECT_FALSE(displays.empty());
    if (displays.empty()) return nullptr;
    std::string error;
    auto session = CaptureSession::Create(displays.front(), &error, width, height);
    EXPECT_NE(session, nullptr) << error;
    return session;
  }

  // The texture is made on the session's own device, because Direct3D 11 resources can't be used
  // with another device. The bind flags matter: without D3D11_BIND_SHADER_RESOURCE the shaders
  // can't sample the frame directly.
  static ComPtr<ID3D11Texture2D> Texture(CaptureSession& session, DXGI_FORMAT format, int width, int height,
                                         const void* pixels, UINT rowBytes, UINT bind = D3D11_BIND_SHADER_RESOURCE) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    const D3D11_SUBRESOURCE_DATA data{pixels, rowBytes, 0};
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(CaptureSessionProbe::Device(session)->CreateTexture2D(&desc, &data, texture.GetAddressOf()), S_OK);
    return texture;
  }

  // The colour is written as 0xAARRGGBB; on a little-endian host its bytes lie in memory as B, G,
  // R, A, as the format wants.
  static ComPtr<ID3D11Texture2D> SolidBgra(CaptureSession& session, std::uint32_t bgra, int width = kWidth,
                                           int height = kHeight, UINT bind = D3D11_BIND_SHADER_RESOURCE) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, bgra);
    return Texture(session, DXGI_FORMAT_B8G8R8A8_UNORM, width, height, pixels.data(), width * 4, bind);
  }

  static ComPtr<ID3D11Texture2D> SolidHalf(CaptureSession& session, float r, float g, float b,
                                           UINT bind = D3D11_BIND_SHADER_RESOURCE) {
    // Four half-floats per pixel, 8 bytes, which is also why the row is kWidth * 8 bytes long.
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = Half(r), pixels[i + 1] = Half(g), pixels[i + 2] = Half(b), pixels[i + 3] = Half(1.0f);
    }
    return Texture(session, DXGI_FORMAT_R16G16B16A16_FLOAT, kWidth, kHeight, pixels.data(), kWidth * 8, bind);
  }

  static ComPtr<ID3D11Texture2D> SolidPq(CaptureSession& session, unsigned r, unsigned g, unsigned b) {
    // Red sits in the low 10 bits, then green, blue and 2 bits of alpha, set to opaque. A
    // component above 1023 would spill into its neighbour.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight,
                                      r | (g << 10) | (b << 20) | (3u << 30));
    return Texture(session, DXGI_FORMAT_R10G10B10A2_UNORM, kWidth, kHeight, pixels.data(), kWidth * 4);
  }

  struct Nv12Sample {
    int y, cb, cr;
  };
  static Nv12Sample Sample(CaptureSession& session, int x, int y) {
    platform::TextureBytes bytes;
    EXPECT_TRUE(platform::TextureBytesOf(session.Nv12Texture(), bytes));
    // One Cb, Cr pair serves a 2 x 2 block of pixels: the pixel (10, 10) reads chroma row 5 at
    // byte 10. Rows are stepped by rowPitch, which may be larger than the width.
    const std::uint8_t* chroma = bytes.chroma() + static_cast<std::size_t>(y / 2) * bytes.rowPitch + (x / 2) * 2;
    return {bytes.data[static_cast<std::size_t>(y) * bytes.rowPitch + x], chroma[0], chroma[1]};
  }

  static Nv12Sample Convert(CaptureSession& session, ID3D11Texture2D* frame) {
    std::string error;
    EXPECT_TRUE(CaptureSessionProbe::ConvertToNv12(session, frame, &error)) << error;
    // One pixel is enough because callers pass frames of a single colour; (10, 10) also lies
    // inside the 32 x 16 output of the scaled session.
    return Sample(session, 10, 10);
  }

  test::ScopedMachineRoot root;
  // Has to be declared before `display`, whose initialiser asks it for its name.
  test::XvfbServer server{{.width = kWidth, .height = kHeight}};
  test::ScopedVariable display{"DISPLAY", server.displayName()};
};

TEST_F(ColorConversionTest, TypedFormatsAndModes) {
  // A typeless format can't be read through a shader view until it is given a concrete type; a
  // format that already has one comes back unchanged.
  EXPECT_EQ(TypedFormatOf(DXGI_FORMAT_R16G16B16A16_TYPELESS), DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(TypedFormatOf(DXGI_FORMAT_R10G10B10A2_TYPELESS), DXGI_FORMAT_R10G10B10A2_UNORM);
  EXPECT_EQ(TypedFormatOf(DXGI_FORMAT_R8G8B8A8_TYPELESS), DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(TypedFormatOf(DXGI_FORMAT_B8G8R8A8_TYPELESS), DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(TypedFormatOf(DXGI_FORMAT_NV12), DXGI_FORMAT_NV12);
  // The HDR flag decides only for the 10-bit format: half-float is scRGB even without it, and
  // 8-bit stays SDR even with it.
  EXPECT_EQ(ColorModeForFormat(DXGI_FORMAT_R16G16B16A16_FLOAT, false), kColorModeScRgb);
  EXPECT_EQ(ColorModeForFormat(DXGI_FORMAT_R10G10B10A2_UNORM, true), kColorModePq);
  EXPECT_EQ(ColorModeForFormat(DXGI_FORMAT_R10G10B10A2_UNORM, false), kColorModeSdr);
  EXPECT_EQ(ColorModeForFormat(DXGI_FORMAT_B8G8R8A8_UNORM, true), kColorModeSdr);
  for (const char* entry : {"psY", "psUV", "psTonemap"}) EXPECT_TRUE(CompileShader(entry, "ps_4_0")) << entry;
  EXPECT_TRUE(CompileShader("vsMain", "vs_4_0"));
  // A pixel shader entry must not compile under the vertex profile, which shows that failures are
  // reported.
  EXPECT_FALSE(CompileShader("psY", "vs_4_0"));
}

TEST_F(ColorConversionTest, SdrWhiteAndBlack) {
  auto session = Open();
  ASSERT_NE(session, nullptr);
  ASSERT_STREQ(session->ConversionPathName(), "hlsl_bt709");
  const Nv12Sample white = Convert(*session, SolidBgra(*session, 0xFFFFFFFF).Get());
  // Greys carry no colour, so both chroma values stay at their midpoint of 128 at either end of
  // the range.
  EXPECT_EQ(white.y, 235);
  EXPECT_EQ(white.cb, 128);
  EXPECT_EQ(white.cr, 128);
  const Nv12Sample black = Convert(*session, SolidBgra(*session, 0xFF000000).Get());
  EXPECT_EQ(black.y, 16);
  EXPECT_EQ(black.cb, 128);
  EXPECT_EQ(black.cr, 128);
}

TEST_F(ColorConversionTest, ScRgbToneMap) {
  auto session = Open();
  ASSERT_NE(session, nullptr);
  // The scale divides the linear value before the sRGB curve: 1 / 2.5 = 0.4, a luma of about 162.
  // A colour above white is divided by its largest component, so 4, 2, 1 becomes 1, 0.5, 0.25;
  // clipping each component alone would turn it white.
  const struct {
    const char* name;
    float scale;
    float r, g, b;
    double expectedY;
  } cases[] = {
      {"white at scale 1", 1.0f, 1, 1, 1, 235},
      {"scale 2.5 gives linear 0.4", 2.5f, 1, 1, 1, LumaOf(SrgbOf(0.4), SrgbOf(0.4), SrgbOf(0.4))},
      {"a scale below 1 counts as 1", 0.5f, 1, 1, 1, 235},
      {"negative components are clamped", 1.0f, -0.5f, 0.25f, 0.25f, LumaOf(0, SrgbOf(0.25), SrgbOf(0.25))},
      {"above white keeps the hue", 1.0f, 4, 2, 1, LumaOf(1, SrgbOf(0.5), SrgbOf(0.25))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSessionProbe::SetSdrWhiteScale(*session, c.scale);
    EXPECT_NEAR(Convert(*session, SolidHalf(*session, c.r, c.g, c.b).Get()).y, c.expectedY, 1.0);
  }
}

TEST_F(ColorConversionTest, PqToneMap) {
  auto session = Open();
  ASSERT_NE(session, nullptr);
  // Without this flag a 10-bit frame would be taken as plain SDR and the PQ curve never applied.
  CaptureSessionProbe::SetHdr(*session, true);
  CaptureSessionProbe::SetSdrWhiteScale(*session, 1.0f);
  // PQ 1.0 is 10,000 nits, far above white: the clip leaves white.
  EXPECT_NEAR(PqNits(1.0), 10000, 1e-6);
  EXPECT_EQ(Convert(*session, SolidPq(*session, 1023, 1023, 1023).Get()).y, 235);
  // A grey at 80 nits is SDR white's level.
  const double code = 0.5;  // about 92 nits
  // Rounded to the code the texture can hold, so both sides start from the same value: 512 / 1023
  // is about 93 nits, or 1.16 times the 80 nits of white at scale 1. The min brings that to 1, so
  // the expected luma is 235.
  const unsigned v = static_cast<unsigned>(std::lround(code * 1023));
  const double nits = PqNits(v / 1023.0) / 80;  // BT.2020 to BT.709 keeps a grey grey
  const double expected = LumaOf(SrgbOf(std::min(nits, 1.0)), SrgbOf(std::min(nits, 1.0)), SrgbOf(std::min(nits, 1.0)));
  EXPECT_NEAR(Convert(*session, SolidPq(*session, v, v, v).Get()).y, expected, 1.0);
}

// The unscaled chroma filter is sited left: columns 2x - 1, 2x, 2x + 1 weigh 1/4, 1/2, 1/4.
TEST_F(ColorConversionTest, ChromaImpulse) {
  auto session = Open();
  ASSERT_NE(session, nullptr);
  // Column 4 is the centre of block 2 and touches no other block. Column 5 is the right neighbour
  // of block 2 and the left one of block 3, so both get the same smaller share. A filter centred
  // between the two columns would not tell them apart.
  for (const int column : {4, 5}) {
    SCOPED_TRACE(column);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xFF000000);
    // The line runs the full height, so filtering between rows can't change the result and only
    // the horizontal weights show.
    for (int y = 0; y < kHeight; ++y) pixels[static_cast<std::size_t>(y) * kWidth + column] = 0xFFFF0000;  // red
    const auto frame = Texture(*session, DXGI_FORMAT_B8G8R8A8_UNORM, kWidth, kHeight, pixels.data(), kWidth * 4);
    std::string error;
    ASSERT_TRUE(CaptureSessionProbe::ConvertToNv12(*session, frame.Get(), &error)) << error;
    // Turns a chroma block into a luma position for Sample; row 8 is well away from the top and
    // bottom edges.
    const auto crAt = [&](int block) { return Sample(*session, block * 2, 8).cr; };
    if (column == 4) {
      EXPECT_EQ(crAt(2), 184);  // 128 + 224 x 0.5 x 1/2
      EXPECT_EQ(crAt(1), 128);
      EXPECT_EQ(crAt(3), 128);
    } else {
      EXPECT_EQ(crAt(2), 156);  // 128 + 224 x 0.5 x 1/4
      EXPECT_EQ(crAt(3), 156);
      EXPECT_EQ(crAt(1), 128);
    }
  }
}

TEST_F(ColorConversionTest, FramesWithoutShaderBindingGoThroughTheScratchCopy) {
  auto session = Open();
  ASSERT_NE(session, nullptr);
  // A render target that can't be bound as a shader resource forces the copy; the right luma shows
  // that the copy was really what got converted.
  EXPECT_EQ(Convert(*session, SolidBgra(*session, 0xFFFFFFFF, kWidth, kHeight, D3D11_BIND_RENDER_TARGET).Get()).y, 235);
  ID3D11Texture2D* first = CaptureSessionProbe::ScratchTexture(*session);
  ASSERT_NE(first, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  first->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  // Another format re-creates the scratch texture.
  EXPECT_EQ(Convert(*session, SolidHalf(*session, 1, 1, 1, D3D11_BIND_RENDER_TARGET).Get()).y, 235);
  ASSERT_NE(CaptureSessionProbe::ScratchTexture(*session), nullptr);
  // Fetched again because the earlier pointer may be dangling once the texture is replaced. The
  // format is checked rather than the address, since a new texture could land at the old one.
  CaptureSessionProbe::ScratchTexture(*session)->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
}

TEST_F(ColorConversionTest, FailedLumaShaderLeavesTheToneMapForTheVideoProcessor) {
  // Only the luma pass fails to compile, so the tone map can still be built. The 32 x 16 output is
  // half the frame each way, which makes the video processor scale as well.
  test::WriteCaptureModel({"fail-compile psY"});
  auto session = Open(32, 16);
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->ConversionPathName(), "video_processor_cs1");
  EXPECT_TRUE(CaptureSessionProbe::HasToneMapSubset(*session));
  // The chroma shader compiles under this model, yet must not be kept: the plane passes are used
  // together or not at all.
  EXPECT_FALSE(CaptureSessionProbe::HasShaderPlanes(*session));
  // An HDR frame is tone-mapped into a composition texture of the frame's size, then scaled.
  EXPECT_EQ(Convert(*session, SolidHalf(*session, 1, 1, 1).Get()).y, 235);
  ID3D11Texture2D* composition = CaptureSessionProbe::CompositionTexture(*session);
  ASSERT_NE(composition, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  composition->GetDesc(&desc);
  // The frame's size, not the output's 32 x 16, because tone mapping comes before scaling.
  EXPECT_EQ(desc.Width, static_cast<UINT>(kWidth));
  EXPECT_EQ(desc.Height, static_cast<UINT>(kHeight));
  // Black after white, so a result left over from the previous conversion would be noticed.
  EXPECT_EQ(Convert(*session, SolidBgra(*session, 0xFF000000).Get()).y, 16);
  // A size of zero fails and leaves the texture alone.
  EXPECT_FALSE(CaptureSessionProbe::EnsureOutputTextures(*session, 0, 10));
  // The same pointer shows that the size is refused before the existing texture is let go.
  EXPECT_EQ(CaptureSessionProbe::CompositionTexture(*session), composition);
}

TEST_F(ColorConversionTest, VideoProcessorPathNames) {
  // Failing each shader rules out the HLSL path and the tone map. The ColorSpace1 name then needs
  // both newer interfaces; hiding either one gives the legacy path.
  const struct {
    const char* name;
    std::vector<std::string> model;
    const char* path;
  } cases[] = {
      {"colour spaces checked", {"fail-compile *"}, "video_processor_cs1"},
      {"no ColorSpace1 context", {"fail-compile *", "hide ID3D11VideoContext1"}, "video_processor_legacy"},
      {"no ColorSpace1 enumerator",
       {"fail-compile *", "hide ID3D11VideoProcessorEnumerator1"},
       "video_processor_legacy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteCaptureModel(c.model);
    auto session = Open();
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->ConversionPathName(), c.path);
    EXPECT_FALSE(CaptureSessionProbe::HasToneMapSubset(*session));
    // An 8-bit SDR frame needs no tone map, so each of these paths must still convert it.
    EXPECT_EQ(Convert(*session, SolidBgra(*session, 0xFFFFFFFF).Get()).y, 235);
    // Without the tone map an HDR frame cannot be made 8-bit.
    std::string error;
    EXPECT_FALSE(CaptureSessionProbe::ConvertToNv12(*session, SolidHalf(*session, 1, 1, 1).Get(), &error));
    EXPECT_EQ(error, "Tone-map HDR desktop texture failed");
  }
}

}  // namespace
}  // namespace brindle
