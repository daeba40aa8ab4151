// Screen capture at 1920 x 1080 on one Xvfb: the NV12 conversion on one thread (the shader kernels
// and the integer GDI path) beside libswscale and a plain copy of the same bytes; capture plus
// conversion of a client redrawing at 60 Hz beside ffmpeg's x11grab with the same conversion (CPU
// per frame); and the time from a drawing (after XSync) to the CaptureFrame that returns it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_session/capture_session.h"
#include "capture/capture_session/cpu_nv12_conversion.h"
#include "capture/displays/display_list.h"
#include "tests/capture/capture_session/capture_session_probe.h"
#include "tests/support/root_redrawer.h"
#include "tests/support/xvfb_server.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <X11/Xlib.h>

namespace {

using namespace brindle;
using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Four bytes per pixel: 8,294,400 bytes.
constexpr std::size_t kBgraBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
// A full-size luma plane plus a chroma plane half as large: 2,073,600 + 1,036,800 = 3,110,400
// bytes.
constexpr std::size_t kNv12Bytes = static_cast<std::size_t>(kWidth) * kHeight * 3 / 2;

// A desktop-like frame: flat panels, a gradient and noise where text would be.
std::vector<std::uint8_t> DesktopFrame() {
  std::vector<std::uint8_t> pixels(kBgraBytes);
  // The fixed seed gives every benchmark the same noise, so their timings compare on equal input.
  std::mt19937 random(5);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      // Columns 0 to 639 are flat, 640 to 1279 the gradient and 1280 to 1919 noise. The bytes are
      // in B, G, R, A order.
      if (x < kWidth / 3) {
        p[0] = 200, p[1] = 120, p[2] = 40;
      } else if (x < 2 * kWidth / 3) {
        // The casts keep the low eight bits, so the gradient wraps every 256 pixels: column 767
        // gives 255 and column 768 gives 0.
        p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 128;
      } else {
        p[0] = static_cast<std::uint8_t>(random()), p[1] = static_cast<std::uint8_t>(random()),
        p[2] = static_cast<std::uint8_t>(random());
      }
      p[3] = 255;
    }
  }
  return pixels;
}

// User plus system time. RUSAGE_SELF sums all threads of this process; RUSAGE_CHILDREN counts only
// children that have ended and been waited for.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One X server for the program, the desktop's display.
class Scene {
 public:
  Scene() {
    // Set before any capture session is opened, so code that connects to the default display
    // reaches this server.
    setenv("DISPLAY", server_.displayName().c_str(), 1);
    painter_ = XOpenDisplay(server_.displayName().c_str());
  }
  ~Scene() {
    if (painter_ != nullptr) XCloseDisplay(painter_);
  }
  // Built on the first call, so a run filtered to the CPU converters, libswscale or the copy
  // starts no X server.
  static Scene& Get() {
    static Scene scene;
    return scene;
  }
  const std::string& displayName() const { return server_.displayName(); }
  void Fill(Display* display, unsigned long rgb, int x = 0, int y = 0, unsigned w = kWidth, unsigned h = kHeight) {
    GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XSetForeground(display, gc, rgb);
    XFillRectangle(display, DefaultRootWindow(display), gc, x, y, w, h);
    XFreeGC(display, gc);
    // XSync returns once the server has handled the requests, so the pixels have changed when Fill
    // returns. BM_DrawToFrame starts its clock on that basis.
    XSync(display, False);
  }
  Display* painter() { return painter_; }

  // Takes the first display listed. Returns null without a display, and the error text of a failed
  // Create is dropped, so callers only test the pointer and skip.
  std::unique_ptr<CaptureSession> Open() {
    const std::vector<DisplayInfo> displays = EnumerateDisplays();
    if (displays.empty()) return nullptr;
    std::string error;
    return CaptureSession::Create(displays.front(), &error, 0, 0);
  }

 private:
  // Declared before `painter_`, so the server is running when the constructor connects and
  // outlives the connection closed in the destructor.
  test::XvfbServer server_{{.width = kWidth, .height = kHeight}};
  Display* painter_ = nullptr;
};

void BM_ConvertShaders(benchmark::State& state) {
  auto session = Scene::Get().Open();
  if (!session) return state.SkipWithError("no capture session");
  const std::vector<std::uint8_t> pixels = DesktopFrame();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = kWidth;
  desc.Height = kHeight;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // The row pitch is 7680 bytes; the last value, the depth pitch, has no meaning for a 2D texture.
  const D3D11_SUBRESOURCE_DATA data{pixels.data(), kWidth * 4, 0};
  ComPtr<ID3D11Texture2D> frame;
  // The texture is filled once, outside the timed loop, so the upload is not part of the result.
  CaptureSessionProbe::Device(*session)->CreateTexture2D(&desc, &data, frame.GetAddressOf());
  std::string error;
  for (auto _ : state) {
    if (!CaptureSessionProbe::ConvertToNv12(*session, frame.Get(), &error)) return state.SkipWithError(error.c_str());
  }
  // Counts bytes read plus bytes written, 11,404,800 per iteration, the same sum the copy
  // benchmark uses, so the two rates can be set side by side.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kBgraBytes + kNv12Bytes)));
}
BENCHMARK(BM_ConvertShaders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertCpuBt709(benchmark::State& state) {
  const std::vector<std::uint8_t> pixels = DesktopFrame();
  // Sized for 1920 x 1080 output; an Args pair with more pixels than that would overrun it. The
  // 1280 x 720 case needs 1,382,400 bytes and adds scaling to the conversion.
  std::vector<std::uint8_t> nv12(kNv12Bytes);
  CpuNv12Converter converter;
  const int outWidth = static_cast<int>(state.range(0));
  const int outHeight = static_cast<int>(state.range(1));
  for (auto _ : state) {
    converter.Convert({pixels.data(), kWidth, kHeight, kWidth * 4}, nv12.data(), outWidth, outHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kBgraBytes + kNv12Bytes)));
}
BENCHMARK(BM_ConvertCpuBt709)->Args({kWidth, kHeight})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_SwsScale(benchmark::State& state) {
  const std::vector<std::uint8_t> pixels = DesktopFrame();
  std::vector<std::uint8_t> nv12(kNv12Bytes);
  const int outWidth = static_cast<int>(state.range(0));
  const int outHeight = static_cast<int>(state.range(1));
  // BGR0 makes libswscale ignore the fourth byte, so no time goes into alpha.
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, outWidth, outHeight, AV_PIX_FMT_NV12,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // BT.709 on both sides, from full-range input (1) to limited-range output (0), with brightness 0
  // and with contrast and saturation at 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* src[1] = {pixels.data()};
  const int srcStride[1] = {kWidth * 4};
  // The chroma plane follows the luma directly, at offset 921,600 for 1280 x 720. Its stride
  // equals the luma's because each row holds half as many pairs of two bytes.
  std::uint8_t* dst[2] = {nv12.data(), nv12.data() + static_cast<std::size_t>(outWidth) * outHeight};
  const int dstStride[2] = {outWidth, outWidth};
  for (auto _ : state) {
    sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kBgraBytes + kNv12Bytes)));
}
BENCHMARK(BM_SwsScale)->Args({kWidth, kHeight})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// The floor: reading the frame and writing as many bytes as NV12 holds.
void BM_CopySameBytes(benchmark::State& state) {
  const std::vector<std::uint8_t> pixels = DesktopFrame();
  std::vector<std::uint8_t> out(kNv12Bytes);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), pixels.data(), kNv12Bytes);
    // The copy has read only the first 3,110,400 bytes. One byte in every 64 of the rest, 81,000
    // reads, is enough to pull in each 64-byte cache line.
    for (std::size_t i = kNv12Bytes; i < kBgraBytes; i += 64) sum += pixels[i];
    // Without a use of the sum the compiler could drop the reads above.
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kBgraBytes + kNv12Bytes)));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

void BM_CaptureAndConvert60HzClient(benchmark::State& state) {
  auto session = Scene::Get().Open();
  if (!session) return state.SkipWithError("no capture session");
  test::RootRedrawer client(Scene::Get().displayName(), kWidth, kHeight);
  std::string error;
  std::int64_t frames = 0;
  // Taken after the session and the client are set up, so their start-up on this thread is left
  // out.
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    // Calls that bring no new frame still add their CPU time, so the cost per frame includes the
    // waiting between frames.
    if (session->CaptureFrame(16, false, &error) == kCaptureNewFrame) ++frames;
  }
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000 / frames : 0;
}
BENCHMARK(BM_CaptureAndConvert60HzClient)->Unit(benchmark::kMillisecond)->Iterations(240)->UseRealTime();

// ffmpeg grabbing the same display at 60 fps into NV12 with the same bilinear conversion.
void BM_FfmpegX11grab60HzClient(benchmark::State& state) {
  test::RootRedrawer client(Scene::Get().displayName(), kWidth, kHeight);
  double cpu = 0;
  double frames = 0;
  for (auto _ : state) {
    // framemd5 prints one line per frame besides header lines starting with '#', and grep counts
    // the others, so the pipe delivers just the frame number. Four seconds at 60 fps make about
    // 240, matching the 240 iterations of the capture benchmark.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostats -f x11grab -framerate 60 -video_size " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " +
                                Scene::Get().displayName() +
                                " -t 4 -sws_flags bilinear -vf format=nv12 -f framemd5 - 2>/dev/null | grep -vc '^#'";
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return state.SkipWithError("ffmpeg did not start");
    char line[64] = {};
    // When no frames come through, grep prints 0 and the counter below reports 0 instead of
    // dividing by it.
    if (std::fgets(line, sizeof line, pipe) != nullptr) frames += std::atof(line);
    pclose(pipe);
    // Read after pclose, because the time of the shell and its children is added only once they
    // have been waited for.
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
  }
  state.counters["frames"] = frames;
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000 / frames : 0;
}
BENCHMARK(BM_FfmpegX11grab60HzClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DrawToFrame(benchmark::State& state) {
  auto session = Scene::Get().Open();
  if (!session) return state.SkipWithError("no capture session");
  std::string error;
  // Takes the first picture before timing starts, so that it is not mistaken for the answer to the
  // first drawing.
  while (session->CaptureFrame(100, false, &error) == kCaptureNothingNew) {
  }
  std::vector<double> latencies;
  int i = 0;
  for (auto _ : state) {
    // The colour alternates, white for odd `i` and black for even, so each drawing differs from
    // the one before it and gives the capture a real change to find.
    Scene::Get().Fill(Scene::Get().painter(), (++i % 2) ? 0xffffff : 0x000000, 0, 0, 400, 300);
    const auto drawn = Clock::now();
    while (session->CaptureFrame(16, false, &error) != kCaptureNewFrame) {
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drawn).count());
  }
  std::sort(latencies.begin(), latencies.end());
  // Needs at least one sample. With the 100 iterations set below, these are elements 50 and 95 of
  // the sorted list.
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
}
BENCHMARK(BM_DrawToFrame)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
