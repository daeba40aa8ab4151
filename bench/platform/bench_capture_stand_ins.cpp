// The capture stand-ins at 1920 x 1080 on one thread: the NV12 conversion kernels (vector and
// scalar reference, same size and scaled to 1280 x 720) beside libswscale's bilinear BT.709
// conversion and beside a plain copy of the same bytes; BitBlt of the whole screen over MIT-SHM
// and over XGetImage.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/d3d11/shader_kernels.h"
#include "platform/windows.h"
#include "platform/gdi32/wingdi.h"
#include "tests/support/xvfb_server.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using brindle::platform::KernelInputs;
using brindle::platform::ShaderKernel;
using brindle::platform::TextureBytes;

constexpr int kWidth = 1920, kHeight = 1080;

// Made once and kept until the process ends. The fixed seed gives each run the same noise, and the
// OR sets the top byte, which is alpha in BGRA, to 255.
std::vector<std::uint32_t>& Frame() {
  static auto* frame = [] {
    auto* made = new std::vector<std::uint32_t>(kWidth * kHeight);
    std::mt19937 random(7);
    for (auto& pixel : *made) pixel = random() | 0xFF000000u;
    return made;
  }();
  return *frame;
}

// Bytes a conversion reads and writes.
std::int64_t BytesMoved(int outWidth, int outHeight) {
  // The source counts in full even when the output is smaller: 8,294,400 bytes read plus 3,110,400
  // written at 1920 x 1080, or plus 1,382,400 at 1280 x 720.
  return static_cast<std::int64_t>(kWidth) * kHeight * 4 + static_cast<std::int64_t>(outWidth) * outHeight * 3 / 2;
}

// Fills one NV12 buffer in two passes over the same source: luma at full size, then chroma at half
// size in both directions. The buffer must hold outWidth * outHeight * 3 / 2 bytes, and both sizes
// must be even for the halves to come out whole.
void Convert(int outWidth, int outHeight, bool vector, std::vector<std::uint8_t>& nv12) {
  KernelInputs inputs;
  inputs.source = TextureBytes{reinterpret_cast<std::uint8_t*>(Frame().data()), kWidth * 4, kWidth, kHeight,
                               DXGI_FORMAT_B8G8R8A8_UNORM};
  inputs.params = {0, 1.0f, static_cast<float>(outWidth), static_cast<float>(outHeight)};
  inputs.target = TextureBytes{nv12.data(), static_cast<UINT>(outWidth), static_cast<UINT>(outWidth),
                               static_cast<UINT>(outHeight), DXGI_FORMAT_R8_UNORM};
  brindle::platform::RunKernel(ShaderKernel::kLuma, inputs, 0, 0, outWidth, outHeight, vector);
  // Chroma starts right after the luma plane, at byte 921,600 for 1280 x 720. Its row pitch is
  // still outWidth, since half as many pixels take two bytes each.
  inputs.target = TextureBytes{nv12.data() + outWidth * outHeight, static_cast<UINT>(outWidth),
                               static_cast<UINT>(outWidth / 2), static_cast<UINT>(outHeight / 2), DXGI_FORMAT_R8G8_UNORM};
  brindle::platform::RunKernel(ShaderKernel::kChroma, inputs, 0, 0, outWidth / 2, outHeight / 2, vector);
}

void BM_Kernels(benchmark::State& state) {
  const int outWidth = static_cast<int>(state.range(0)), outHeight = static_cast<int>(state.range(1));
  const bool vector = state.range(2) != 0;
  std::vector<std::uint8_t> nv12(outWidth * outHeight * 3 / 2);
  for (auto _ : state) {
    Convert(outWidth, outHeight, vector, nv12);
    benchmark::DoNotOptimize(nv12.data());
  }
  state.SetBytesProcessed(state.iterations() * BytesMoved(outWidth, outHeight));
  state.SetLabel(vector ? "ours, AVX2" : "ours, scalar reference");
}
// The third argument picks the vector kernels (1) or the scalar reference (0); the scaled size is
// measured with the vector kernels alone.
BENCHMARK(BM_Kernels)->Args({1920, 1080, 1})->Args({1920, 1080, 0})->Args({1280, 720, 1})->Unit(benchmark::kMillisecond);

void BM_Swscale(benchmark::State& state) {
  const int outWidth = static_cast<int>(state.range(0)), outHeight = static_cast<int>(state.range(1));
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, outWidth, outHeight, AV_PIX_FMT_NV12,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Full-range RGB in (1), limited-range YUV out (0), with brightness 0 and contrast and
  // saturation at 1.0 in 16.16 fixed point. Without this call libswscale would use its default
  // BT.601 coefficients.
  sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> nv12(outWidth * outHeight * 3 / 2);
  const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(Frame().data())};
  const int sourceStride[] = {kWidth * 4};
  // NV12 has two planes, luma and interleaved chroma, and both have rows of outWidth bytes.
  std::uint8_t* target[] = {nv12.data(), nv12.data() + outWidth * outHeight};
  const int targetStride[] = {outWidth, outWidth};
  for (auto _ : state) {
    sws_scale(context, source, sourceStride, 0, kHeight, target, targetStride);
    benchmark::DoNotOptimize(nv12.data());
  }
  sws_freeContext(context);
  state.SetBytesProcessed(state.iterations() * BytesMoved(outWidth, outHeight));
  state.SetLabel("libswscale bilinear");
}
BENCHMARK(BM_Swscale)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// The floor: reading the frame once and writing an NV12 frame's worth of bytes.
void BM_CopySameBytes(benchmark::State& state) {
  // Both buffers are allocated and the source is filled before timing starts.
  std::vector<std::uint8_t> read(kWidth * kHeight * 4), written(kWidth * kHeight * 3 / 2);
  std::memcpy(read.data(), Frame().data(), read.size());
  for (auto _ : state) {
    std::memcpy(written.data(), read.data(), written.size());
    std::uint64_t sum = 0;
    // The copy has read the first 3,110,400 bytes; this touches the other 5,184,000 once per 64
    // bytes, a usual cache line, so the whole frame is brought in. The sum goes to DoNotOptimize,
    // or the compiler could drop the loop.
    for (std::size_t i = written.size(); i < read.size(); i += 64) sum += read[i];
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(written.data());
  }
  state.SetBytesProcessed(state.iterations() * BytesMoved(kWidth, kHeight));
  state.SetLabel("memcpy of the same bytes");
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

// Each run starts a server of its own, as MIT-SHM is switched off by a server argument. DISPLAY
// has to name that server before the first GDI call below.
void BM_BitBltScreen(benchmark::State& state) {
  const bool shm = state.range(0) != 0;
  brindle::test::XvfbOptions options{.width = kWidth, .height = kHeight};
  if (!shm) options.extraArguments = {"-extension", "MIT-SHM"};
  brindle::test::XvfbServer server(options);
  if (!server.started()) return state.SkipWithError("no Xvfb");
  setenv("DISPLAY", server.displayName().c_str(), 1);
  BITMAPINFO info{};
  // A negative height makes the bitmap top-down, with the first row in memory being the top of the
  // screen. BI_RGB allows an image size of 0.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // BitBlt draws into whatever bitmap the memory DC holds, so the DIB is selected first. The
  // previous object is kept because a bitmap should not be deleted while it is still selected.
  HGDIOBJ previous = SelectObject(dc, bitmap);
  HDC screen = GetDC(nullptr);
  for (auto _ : state) {
    if (!BitBlt(dc, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY)) state.SkipWithError("BitBlt failed");
  }
  ReleaseDC(nullptr, screen);
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // The 64-bit iteration count comes first, so the product is computed in 64 bits; at 8,294,400
  // bytes a frame, an int would overflow at 259 frames.
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
  state.SetLabel(shm ? "XShmGetImage" : "XGetImage");
}
BENCHMARK(BM_BitBltScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
