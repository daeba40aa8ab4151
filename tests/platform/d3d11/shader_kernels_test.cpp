// The conversion shaders compiled with D3DCompile and drawn by their CPU kernels: the documented
// values (white, black, red, FP16 at white scales 1 and 2.5, negative scRGB, the hue-preserving
// clip, PQ at 10,000 nits, the chroma filter), the compiler's refusals and a draw that reads an
// unbound input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/shader_kernels.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/wrl/client.h"
#include "tests/support/capture_model.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::platform::FloatToHalf;
using brindle::platform::KernelColor;
using brindle::platform::KernelInputs;
using brindle::platform::ShaderKernel;
using brindle::platform::TextureBytes;
using Microsoft::WRL::ComPtr;

// The program's declarations and entry points as the conversion writes them (bodies elided: the
// kernels are what runs).
const std::string kProgram = R"(
Texture2D<float4> srcTex : register(t0);
SamplerState srcSampler : register(s0);
cbuffer ColorParams : register(b0) { uint mode; float sdrWhiteScale; float dstWidth; float dstHeight; };
struct VSOut { float4 pos : SV_Position; };
VSOut vsMain(uint id : SV_VertexID) { VSOut o; return o; }
float psY(VSOut i) : SV_Target { return 0; }
float2 psUV(VSOut i) : SV_Target { return 0; }
float4 psTonemap(VSOut i) : SV_Target { return 0; }
)";

HRESULT Compile(const char* entry, const char* target, ComPtr<ID3DBlob>& code, std::string* message = nullptr) {
  ComPtr<ID3DBlob> errors;
  const HRESULT hr = D3DCompile(kProgram.data(), kProgram.size(), nullptr, nullptr, nullptr, entry, target,
                                D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, code.ReleaseAndGetAddressOf(), errors.GetAddressOf());
  if (message != nullptr && errors) *message = static_cast<const char*>(errors->GetBufferPointer());
  return hr;
}

TEST(D3DCompileTest, EntryPointsCompileForTheirProfilesOnly) {
  brindle::test::ScopedMachineRoot root;
  ComPtr<ID3DBlob> code;
  EXPECT_EQ(Compile("vsMain", "vs_4_0", code), S_OK);
  for (const char* entry : {"psY", "psUV", "psTonemap"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(Compile(entry, "ps_4_0", code), S_OK);
    EXPECT_GT(code->GetBufferSize(), 0u);
  }
  std::string message;
  EXPECT_EQ(Compile("psY", "vs_4_0", code, &message), E_FAIL);
  EXPECT_NE(message.find("psY"), std::string::npos);
  EXPECT_EQ(Compile("psMissing", "ps_4_0", code, &message), E_FAIL);
  EXPECT_NE(message.find("entrypoint not found"), std::string::npos);

  brindle::test::WriteCaptureModel({"fail-compile psY"});
  EXPECT_EQ(Compile("psY", "ps_4_0", code), E_FAIL);
  EXPECT_EQ(Compile("psTonemap", "ps_4_0", code), S_OK);
  brindle::test::WriteCaptureModel({"fail-compile *"});
  EXPECT_EQ(Compile("vsMain", "vs_4_0", code), E_FAIL);
}

// One source pixel through a kernel at the same size, in the scalar reference.
struct Source {
  DXGI_FORMAT format;
  std::vector<std::uint8_t> bytes;
  UINT width = 1, height = 1;
};

KernelColor Shade(ShaderKernel kernel, const Source& source, std::uint32_t mode, float whiteScale) {
  KernelInputs inputs;
  inputs.source = TextureBytes{const_cast<std::uint8_t*>(source.bytes.data()),
                               static_cast<UINT>(source.bytes.size() / source.height), source.width, source.height,
                               source.format};
  inputs.params = {mode, whiteScale, static_cast<float>(source.width), static_cast<float>(source.height)};
  return brindle::platform::ShadeScalar(kernel, inputs, 0, 0);
}

Source Bgra(std::uint8_t b, std::uint8_t g, std::uint8_t r) { return {DXGI_FORMAT_B8G8R8A8_UNORM, {b, g, r, 255}}; }

Source Fp16(float r, float g, float b) {
  const std::uint16_t h[4] = {FloatToHalf(r), FloatToHalf(g), FloatToHalf(b), FloatToHalf(1.0f)};
  Source s{DXGI_FORMAT_R16G16B16A16_FLOAT, std::vector<std::uint8_t>(8)};
  std::memcpy(s.bytes.data(), h, 8);
  return s;
}

Source Pq(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const std::uint32_t packed = r | (g << 10) | (b << 20) | (3u << 30);
  Source s{DXGI_FORMAT_R10G10B10A2_UNORM, std::vector<std::uint8_t>(4)};
  std::memcpy(s.bytes.data(), &packed, 4);
  return s;
}

int Byte(float value) { return brindle::platform::FloatToUnorm8(value); }

TEST(ShaderKernelsTest, DocumentedLumaAndChromaValues) {
  struct Case {
    const char* name;
    Source source;
    int y, cb, cr;
  };
  const Case cases[] = {
      {"white", Bgra(255, 255, 255), 235, 128, 128},
      {"black", Bgra(0, 0, 0), 16, 128, 128},
      {"red", Bgra(0, 0, 255), 63, 102, 240},
      {"blue", Bgra(255, 0, 0), 32, 240, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Byte(Shade(ShaderKernel::kLuma, c.source, 0, 1.0f).r), c.y);
    const KernelColor chroma = Shade(ShaderKernel::kChroma, c.source, 0, 1.0f);
    EXPECT_EQ(Byte(chroma.r), c.cb);
    EXPECT_EQ(Byte(chroma.g), c.cr);
  }
}

TEST(ShaderKernelsTest, HdrToneMapFollowsTheWhiteLevel) {
  // FP16 1.0 at white scale 1 is full white; at 2.5 it is linear 0.4 before the sRGB curve; a
  // scale below 1 counts as 1; negative components count as 0.
  EXPECT_EQ(Byte(Shade(ShaderKernel::kToneMap, Fp16(1, 1, 1), 1, 1.0f).r), 255);
  const float expected = 1.055f * std::pow(0.4f, 1.0f / 2.4f) - 0.055f;
  EXPECT_NEAR(Shade(ShaderKernel::kToneMap, Fp16(1, 1, 1), 1, 2.5f).g, expected, 1e-4);
  EXPECT_EQ(Byte(Shade(ShaderKernel::kToneMap, Fp16(1, 1, 1), 1, 0.5f).b), 255);
  const KernelColor negative = Shade(ShaderKernel::kToneMap, Fp16(-0.5f, 1, 1), 1, 1.0f);
  EXPECT_EQ(negative.r, 0.0f);
  EXPECT_EQ(negative.a, 1.0f);
  // PQ 1.0 is 10,000 nits: far above white, so the clip keeps the hue and white stays white.
  const KernelColor bright = Shade(ShaderKernel::kToneMap, Pq(1023, 1023, 1023), 2, 1.0f);
  EXPECT_NEAR(bright.r, 1.0f, 1e-3);
  EXPECT_NEAR(bright.g, 1.0f, 1e-3);
  // A saturated red above white divides all channels by the largest one: red stays pure red.
  const KernelColor red = Shade(ShaderKernel::kToneMap, Pq(1023, 0, 0), 2, 1.0f);
  EXPECT_NEAR(red.r, 1.0f, 1e-3);
  EXPECT_LT(red.g, 0.01f);
}

// Same size, SDR: the chroma filter is left-sited, 1/4, 1/2, 1/4 across and 1/2, 1/2 down; an
// impulse in column 2 of row 0 spreads to chroma columns 0 and 1 as the weights say.
TEST(ShaderKernelsTest, ChromaImpulseSpreadsByTheSitedWeights) {
  Source source{DXGI_FORMAT_B8G8R8A8_UNORM, std::vector<std::uint8_t>(4 * 4 * 2, 0), 4, 2};
  source.bytes[2 * 4 + 0] = 255;  // blue at (2, 0)
  KernelInputs inputs;
  inputs.source = TextureBytes{source.bytes.data(), 16, 4, 2, source.format};
  inputs.params = {0, 1.0f, 4, 2};
  const auto cb = [&](int x) { return brindle::platform::ShadeScalar(ShaderKernel::kChroma, inputs, x, 0).r * 255 - 128; };
  // Chroma 0 covers columns 0 (twice, clamped) and 1: nothing. Chroma 1 covers columns 1, 2, 3 with
  // 2 in the middle (1/2), and the impulse sits in one of its two rows (1/2).
  EXPECT_NEAR(cb(0), 0.0f, 0.01f);
  EXPECT_NEAR(cb(1), 224 * 0.5f * 0.5f * 0.5f, 0.05f);
}

// The vector kernels write the reference's bytes: luma for every 24-bit colour at the same size,
// and luma and chroma of seeded images, same size and scaled both ways (shrinking by 1.5 as
// 1080p to 720p does, and by about 2), edges clamped.
struct Plane {
  std::vector<std::uint8_t> bytes;
  TextureBytes view;
  Plane(UINT width, UINT height, DXGI_FORMAT format, UINT bytesPerPixel)
      : bytes(static_cast<std::size_t>(width) * height * bytesPerPixel + 64),
        view{bytes.data(), width * bytesPerPixel, width, height, format} {}
};

std::size_t Mismatches(ShaderKernel kernel, const TextureBytes& source, UINT dstWidth, UINT dstHeight) {
  const bool chroma = kernel == ShaderKernel::kChroma;
  const UINT width = chroma ? dstWidth / 2 : dstWidth, height = chroma ? dstHeight / 2 : dstHeight;
  Plane vector(width, height, chroma ? DXGI_FORMAT_R8G8_UNORM : DXGI_FORMAT_R8_UNORM, chroma ? 2 : 1);
  Plane scalar(width, height, vector.view.format, chroma ? 2 : 1);
  KernelInputs inputs;
  inputs.source = source;
  inputs.params = {0, 1.0f, static_cast<float>(dstWidth), static_cast<float>(dstHeight)};
  inputs.target = vector.view;
  brindle::platform::RunKernel(kernel, inputs, 0, 0, static_cast<int>(width), static_cast<int>(height));
  inputs.target = scalar.view;
  brindle::platform::RunKernelScalar(kernel, inputs, 0, 0, static_cast<int>(width), static_cast<int>(height));
  std::size_t differing = 0;
  for (std::size_t i = 0; i < vector.bytes.size(); ++i) differing += vector.bytes[i] != scalar.bytes[i];
  return differing;
}

TEST(ShaderKernelsTest, VectorLumaEqualsTheReferenceForEveryColour) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  Plane image(4096, 4096, DXGI_FORMAT_B8G8R8A8_UNORM, 4);
  auto* pixels = reinterpret_cast<std::uint32_t*>(image.bytes.data());
  for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) pixels[colour] = colour | 0xFF000000u;
  EXPECT_EQ(Mismatches(ShaderKernel::kLuma, image.view, 4096, 4096), 0u);
}

TEST(ShaderKernelsTest, VectorKernelsEqualTheReferenceOnSeededImages) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(20261219);
  Plane image(518, 262, DXGI_FORMAT_B8G8R8A8_UNORM, 4);
  for (auto& byte : image.bytes) byte = static_cast<std::uint8_t>(random());
  struct Size {
    UINT width, height;
  };
  for (const Size size : {Size{518, 262}, Size{1280, 720}, Size{256, 144}, Size{518, 130}, Size{346, 174}}) {
    for (ShaderKernel kernel : {ShaderKernel::kLuma, ShaderKernel::kChroma}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (kernel == ShaderKernel::kLuma ? " luma" : " chroma"));
      EXPECT_EQ(Mismatches(kernel, image.view, size.width, size.height), 0u);
    }
  }
  // RGBA sources read their channels the other way round, and still agree.
  image.view.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  EXPECT_EQ(Mismatches(ShaderKernel::kChroma, image.view, 640, 360), 0u);
}

// The vector tone map writes the reference's bytes for every half float (as greys and in seeded
// colours), every PQ code and seeded PQ colours, at white levels on both sides of 1.
TEST(ShaderKernelsTest, VectorToneMapEqualsTheReference) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("f16c")) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(99);
  auto compare = [](const Plane& image, std::uint32_t mode, float white) {
    Plane vector(image.view.width, image.view.height, DXGI_FORMAT_B8G8R8A8_UNORM, 4);
    Plane scalar(image.view.width, image.view.height, DXGI_FORMAT_B8G8R8A8_UNORM, 4);
    KernelInputs inputs;
    inputs.source = image.view;
    inputs.params = {mode, white, static_cast<float>(image.view.width), static_cast<float>(image.view.height)};
    const int w = static_cast<int>(image.view.width), h = static_cast<int>(image.view.height);
    inputs.target = vector.view;
    brindle::platform::RunKernel(ShaderKernel::kToneMap, inputs, 0, 0, w, h);
    inputs.target = scalar.view;
    brindle::platform::RunKernelScalar(ShaderKernel::kToneMap, inputs, 0, 0, w, h);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < vector.bytes.size(); ++i) differing += vector.bytes[i] != scalar.bytes[i];
    return differing;
  };
  Plane halves(256, 512, DXGI_FORMAT_R16G16B16A16_FLOAT, 8);
  auto* h = reinterpret_cast<std::uint16_t*>(halves.bytes.data());
  for (std::uint32_t i = 0; i < 65536; ++i) {
    // Every finite half as a grey, then seeded colours of finite halves.
    const auto grey = static_cast<std::uint16_t>((i & 0x7C00) == 0x7C00 ? 0 : i);
    h[i * 4] = h[i * 4 + 1] = h[i * 4 + 2] = grey;
    h[i * 4 + 3] = 0x3C00;
    auto any = [&] {
      std::uint16_t v;
      do v = static_cast<std::uint16_t>(random()); while ((v & 0x7C00) == 0x7C00);
      return v;
    };
    const std::uint32_t j = i + 65536;
    h[j * 4] = any();
    h[j * 4 + 1] = any();
    h[j * 4 + 2] = any();
    h[j * 4 + 3] = 0x3C00;
  }
  for (float white : {1.0f, 2.5f, 0.5f}) {
    SCOPED_TRACE(white);
    EXPECT_EQ(compare(halves, 1, white), 0u);
  }
  Plane codes(1024, 64, DXGI_FORMAT_R10G10B10A2_UNORM, 4);
  auto* p = reinterpret_cast<std::uint32_t*>(codes.bytes.data());
  for (std::uint32_t i = 0; i < 1024; ++i) p[i] = i | (i << 10) | (i << 20);
  for (std::uint32_t i = 1024; i < 1024 * 64; ++i) p[i] = random() & 0x3FFFFFFF;
  for (float white : {1.0f, 3.0f}) {
    SCOPED_TRACE(white);
    EXPECT_EQ(compare(codes, 2, white), 0u);
  }
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brindle::test::WriteDisplayFixture({"adapter 1 8086 0 Test", "output \\\\.\\DISPLAY1 0 0 64 64 1 1 0 60 96 1"});
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
    ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.GetAddressOf(), nullptr, context.GetAddressOf()),
              S_OK);
  }
  brindle::test::ScopedMachineRoot root;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
};

// The luma pass of a white frame through the real pipeline objects writes 235 into the plane.
TEST_F(DrawTest, LumaPassWritesThePlane) {
  ComPtr<ID3DBlob> vs, ps;
  ASSERT_EQ(Compile("vsMain", "vs_4_0", vs), S_OK);
  ASSERT_EQ(Compile("psY", "ps_4_0", ps), S_OK);
  ComPtr<ID3D11VertexShader> vertex;
  ComPtr<ID3D11PixelShader> pixel;
  ASSERT_EQ(device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, vertex.GetAddressOf()), S_OK);
  ASSERT_EQ(device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, pixel.GetAddressOf()), S_OK);
  EXPECT_EQ(device->CreatePixelShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                      pixel.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  ASSERT_EQ(device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                      pixel.ReleaseAndGetAddressOf()),
            S_OK);

  std::vector<std::uint32_t> white(8 * 4, 0xFFFFFFFF);
  const D3D11_TEXTURE2D_DESC frameDesc{8, 4, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA initial{white.data(), 32, 0};
  ComPtr<ID3D11Texture2D> frame, nv12;
  ASSERT_EQ(device->CreateTexture2D(&frameDesc, &initial, frame.GetAddressOf()), S_OK);
  const D3D11_TEXTURE2D_DESC nv12Desc{8, 4, 1, 1, DXGI_FORMAT_NV12, {1, 0}, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_RENDER_TARGET, 0, 0};
  ASSERT_EQ(device->CreateTexture2D(&nv12Desc, nullptr, nv12.GetAddressOf()), S_OK);
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_EQ(device->CreateShaderResourceView(frame.Get(), nullptr, view.GetAddressOf()), S_OK);
  D3D11_RENDER_TARGET_VIEW_DESC lumaDesc{};
  lumaDesc.Format = DXGI_FORMAT_R8_UNORM;
  lumaDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  ComPtr<ID3D11RenderTargetView> luma;
  ASSERT_EQ(device->CreateRenderTargetView(nv12.Get(), &lumaDesc, luma.GetAddressOf()), S_OK);
  const brindle::platform::KernelColorParams params{0, 1.0f, 8, 4};
  const D3D11_BUFFER_DESC bufferDesc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ComPtr<ID3D11Buffer> constants;
  ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, constants.GetAddressOf()), S_OK);
  context->UpdateSubresource(constants.Get(), 0, nullptr, &params, 0, 0);
  D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
                                 D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, 0, 0,
                                 D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, D3D11_FLOAT32_MAX};
  ComPtr<ID3D11SamplerState> sampler;
  ASSERT_EQ(device->CreateSamplerState(&samplerDesc, sampler.GetAddressOf()), S_OK);

  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vertex.Get(), nullptr, 0);
  ID3D11Buffer* buffers[] = {constants.Get()};
  context->PSSetConstantBuffers(0, 1, buffers);
  ID3D11SamplerState* samplers[] = {sampler.Get()};
  context->PSSetSamplers(0, 1, samplers);
  ID3D11ShaderResourceView* views[] = {view.Get()};
  context->PSSetShaderResources(0, 1, views);
  const D3D11_VIEWPORT viewport{0, 0, 8, 4, 0, 1};
  context->RSSetViewports(1, &viewport);
  ID3D11RenderTargetView* targets[] = {luma.Get()};
  context->OMSetRenderTargets(1, targets, nullptr);
  context->PSSetShader(pixel.Get(), nullptr, 0);
  context->Draw(3, 0);

  brindle::platform::TextureBytes bytes;
  ASSERT_TRUE(brindle::platform::TextureBytesOf(nv12.Get(), bytes));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(bytes.data[y * bytes.rowPitch + x], 235) << x << "," << y;
  }
  EXPECT_EQ(bytes.chroma()[0], 0);  // the chroma plane was not touched

  // Without its sampler the luma kernel cannot run: the draw stops the process and says why.
  ID3D11SamplerState* none[] = {nullptr};
  context->PSSetSamplers(0, 1, none);
  EXPECT_DEATH(context->Draw(3, 0), "sampler 0 is not bound");
}

}  // namespace
