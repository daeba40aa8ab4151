// The capture pipeline with the Media Foundation encoders on a real X server: what a client
// draws is what a decoder of the access units shows (H.264 on the software encoder, H.265 on an
// x265-backed hardware transform of the machine model), and a transform that stops answering
// never holds up Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "capture/capture_session/capture_session.h"
#include "capture/displays/display_list.h"
#include "capture/encode_limits/encode_level_limits.h"
#include "capture/encoder/encoder_choice_cache.h"
#include "capture/encoder/mf_encoder_factory.h"
#include "capture/pipeline/display_capture_pipeline.h"
#include "tests/rtc/command_output.h"
#include "tests/support/colour_board.h"
#include "tests/support/desktop_model.h"
#include "tests/support/display_fixture.h"
#include "tests/support/root_painter.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 320, kHeight = 240;

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Luma PSNR in dB of two planes of the same size.
double LumaPsnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
}

class PipelineEncodeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    SetDesktopNames({"Default"});
    SetDesktopDisplay("Default", server_.displayName());
    // One model GPU driving the X server's screen; its encoders come from the machine model.
    WriteDisplayFixture({"adapter 0x1001 1002 0 GPU Zero",
                         "output \\\\.\\DISPLAY1 0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                             " 1 1 0 60 96 1"});
    EncoderChoiceCache::Instance().Clear();
  }
  void TearDown() override { EncoderChoiceCache::Instance().Clear(); }

  void Encoders(const std::vector<std::string>& lines) {
    fs::create_directories(root_.path() / "media");
    std::ofstream out(root_.path() / "media" / "encoders");
    for (const auto& line : lines) out << line << "\n";
  }

  std::unique_ptr<DisplayCapturePipeline> Start(bool hevc) {
    stats_->captureFps = 30;
    PipelineRequest request;
    request.display = EnumerateDisplays().front();
    request.stats = stats_;
    request.isHevc = hevc;
    request.levelLimits = hevc ? H265LevelLimits("", 0) : DefaultH264LevelLimits();
    request.startBitrate = 4'000'000;
    request.callbacks.videoSink = [this](const EncodedVideoFrame& frame, std::uint32_t) {
      std::lock_guard lock(mutex_);
      stream_.append(reinterpret_cast<const char*>(frame.data), frame.size);
      ++units_;
      lastUnit_ = Clock::now();
    };
    CapturePipelineEnvironment environment;
    environment.encoders = MakeMfEncoderFactory();
    environment.openSession = [](const DisplayInfo& display, std::string* error, int width,
                                 int height) -> std::unique_ptr<CaptureSource> {
      return CaptureSession::Create(display, error, width, height);
    };
    return std::make_unique<DisplayCapturePipeline>(request, std::move(environment));
  }

  int Units() {
    std::lock_guard lock(mutex_);
    return units_;
  }
  std::string Encoder() {
    std::lock_guard lock(stats_->mutex);
    return stats_->encoder;
  }

  // The stream so far decoded by ffmpeg, and the last frame's luma against the X server's own
  // dump of the screen through libswscale (BT.709, limited range).
  void CheckStreamShowsTheScreen(const char* extension, int units) {
    const fs::path stream = dir_.path() / (std::string("stream.") + extension);
    {
      std::lock_guard lock(mutex_);
      std::ofstream(stream, std::ios::binary) << stream_;
    }
    const fs::path decoded = dir_.path() / "decoded.yuv", dump = dir_.path() / "root.xwd",
                   reference = dir_.path() / "root.yuv";
    EXPECT_EQ(CommandOutput("ffmpeg -v error -y -i " + Quote(stream) + " -f rawvideo -pix_fmt nv12 " + Quote(decoded)), "");
    CommandOutput("xwd -root -silent -display " + server_.displayName() + " > " + Quote(dump));
    CommandOutput("ffmpeg -hide_banner -loglevel error -y -i " + Quote(dump) +
                  " -sws_flags bilinear -vf scale=out_color_matrix=bt709:out_range=tv,format=nv12 -f rawvideo " +
                  Quote(reference));
    const std::string size = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                           Quote(stream));
    EXPECT_EQ(size, std::to_string(kWidth) + "," + std::to_string(kHeight) + "\n");
    const std::vector<std::uint8_t> frames = FileBytes(decoded), screen = FileBytes(reference);
    const std::size_t frameBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(screen.size(), frameBytes);
    EXPECT_EQ(frames.size(), frameBytes * static_cast<std::size_t>(units));
    ASSERT_GE(frames.size(), frameBytes);
    const double psnr = LumaPsnr(frames.data() + frames.size() - frameBytes, screen.data(), kWidth * kHeight);
    std::printf("%s: %d units, last frame luma PSNR %.1f dB against xwd -root\n", extension, units, psnr);
    EXPECT_GT(psnr, 35.0);
  }

  ScopedMachineRoot root_;
  ScopedTempDir dir_;
  XvfbServer server_{{.width = kWidth, .height = kHeight}};
  ScopedVariable display_{"DISPLAY", server_.displayName()};
  std::shared_ptr<SessionStats> stats_ = std::make_shared<SessionStats>();
  std::mutex mutex_;
  std::string stream_;
  int units_ = 0;
  Clock::time_point lastUnit_{};
};

// A still screen of eight bands and a square: every unit decodes, and the last one is the screen.
void PaintStillScreen(const std::string& display) {
  for (int band = 0; band < 8; ++band) {
    FillRootRect(display, band * kWidth / 8, 0, kWidth / 8, kHeight, 0x102030ul * static_cast<unsigned long>(band + 1));
  }
  FillRootRect(display, 100, 80, 64, 64, 0xf0f0f0);
}

TEST_F(PipelineEncodeTest, TheSoftwareH264StreamDecodesToTheScreen) {
  PaintStillScreen(server_.displayName());
  auto pipeline = Start(false);
  ASSERT_TRUE(WaitUntil([&] { return Units() >= 8; }, 30s));
  pipeline->Stop();
  EXPECT_EQ(Encoder(), "h264_mf_software");
  CheckStreamShowsTheScreen("h264", Units());
}

TEST_F(PipelineEncodeTest, TheHardwareHevcStreamDecodesToTheScreen) {
  Encoders({"encoder 0x1001 hevc x265 async name=Model HEVC"});
  PaintStillScreen(server_.displayName());
  auto pipeline = Start(true);
  ASSERT_TRUE(WaitUntil([&] { return Units() >= 8; }, 60s)) << Encoder();
  pipeline->Stop();
  EXPECT_EQ(Encoder(), "hevc_mf");
  CheckStreamShowsTheScreen("h265", Units());
}

// A hardware transform that stops posting events in the middle of the stream: the worker's wait
// for it is bounded, so Stop returns within two seconds even while the worker waits.
TEST_F(PipelineEncodeTest, ATransformThatFallsSilentNeverHoldsUpStop) {
  Encoders({"encoder 0x1001 h264 x264 async silentafter=80 name=Silent"});
  ColourBoard board(server_.displayName(), kWidth, kHeight);  // a new frame every 33 ms
  ASSERT_TRUE(board.ok());
  auto pipeline = Start(false);
  ASSERT_TRUE(WaitUntil([&] { return Units() > 0; }, 30s));
  ASSERT_EQ(Encoder(), "h264_mf");
  // Units stop while the screen moves: the worker is waiting on the silent transform.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex_);
    return Clock::now() - lastUnit_ > 300ms;
  }, 30s));
  const auto start = Clock::now();
  pipeline->Stop();
  EXPECT_LT(Clock::now() - start, 2s);
  std::lock_guard lock(stats_->mutex);
  // Waiting for its next request for input or for its output, whichever it fell silent before.
  EXPECT_TRUE(stats_->error.starts_with("GetEvent (wait ")) << stats_->error;
  EXPECT_TRUE(stats_->error.ends_with(") (HRESULT 0x800705B4)")) << stats_->error;
}

}  // namespace
}  // namespace brindle::test
