// Encoder selection with the machine model's hardware encoders on two model GPUs: which
// candidate wins, what is probed and created, what the cache remembers, the real-time verdicts on
// a test clock, and the encoder's own behaviour on GPU input (cross-GPU frames, stream changes,
// moved sample times, a silent asynchronous transform, the codec-setting writes per vendor).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "capture/encoder/codec_settings.h"
#include "capture/encoder/encode_device.h"
#include "capture/encoder/encoder_choice_cache.h"
#include "capture/encoder/encoder_probe.h"
#include "capture/encoder/encoder_selection.h"
#include "capture/encoder/hevc_encoder_support.h"
#include "capture/encoder/mf_video_encoder.h"
#include "platform/dxgi/dxgi.h"
#include "platform/mftransform/transform_model.h"
#include "tests/capture/encoder/nv12_frames.h"
#include "tests/capture/encoder/stream_oracle.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

constexpr int kWidth = 640, kHeight = 360;

// Two GPUs: 0 (capture, LUID 0x1001) and 1 (LUID 0x2001), of the given PCI vendors.
class ModelGpus : public ::testing::Test {
 protected:
  // The counters and the choice cache outlive a test. A choice remembered by an earlier one would
  // skip a probe and upset the exact encode and creation counts checked below.
  void SetUp() override {
    platform::ResetTransformCounters();
    EncoderChoiceCache::Instance().Clear();
    // Latency is what the model's delays add to a clock of the test's own.
    SetEncoderProbeClock([this] { return clockMs_.load(); });
    // A model delay moves the clock instead of being measured in real time: an encoder with
    // delayms=30 adds 30 ms to the probe's clock per delay, so verdicts do not depend on how busy
    // the test machine is.
    platform::SetTransformDelaySeam([this](int delayMs) { clockMs_ = clockMs_.load() + delayMs; });
    // Vendor 1002 is neither of the two with codec settings of their own; a test that needs
    // another vendor calls Gpus again before it creates a device.
    Gpus("1002", "1002");
  }
  // Both hooks hold a pointer to this fixture object, so they must be gone before it is destroyed.
  void TearDown() override {
    SetEncoderProbeClock(nullptr);
    platform::SetTransformDelaySeam(nullptr);
  }

  // Vendors are hex text without a prefix. The display line follows GPU Zero, which makes that the
  // capture GPU; the third adapter is the software one.
  void Gpus(const std::string& vendor0, const std::string& vendor1) {
    test::WriteDisplayFixture({"adapter 0x1001 " + vendor0 + " 0 GPU Zero",
                               "output \\\\.\\DISPLAY1 0 0 1280 720 1 1 0 60 96 1",
                               "adapter 0x2001 " + vendor1 + " 0 GPU One", "adapter 0x3001 1414 1 Software"});
  }

  // Opening the file truncates it, so each call replaces the whole encoder list, and the stream
  // closes on return, before a test can create an encoder. A test that never calls this has no
  // hardware encoders. The text after name= is the key for the counters.
  void Encoders(const std::vector<std::string>& lines) {
    std::filesystem::create_directories(root_.path() / "media");
    std::ofstream out(root_.path() / "media" / "encoders");
    for (const auto& line : lines) out << line << "\n";
  }

  // The index follows the adapter lines of the fixture: 0 is LUID 0x1001, 1 is LUID 0x2001. Each
  // call makes a new device.
  static ComPtr<ID3D11Device> Device(UINT index) {
    ComPtr<IDXGIFactory1> factory;
    CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf()));
    ComPtr<IDXGIAdapter1> adapter;
    factory->EnumAdapters1(index, adapter.GetAddressOf());
    ComPtr<ID3D11Device> device;
    // D3D11 accepts an explicit adapter only with the UNKNOWN driver type; a hardware type beside
    // a non-null adapter is an invalid argument.
    EXPECT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
              S_OK);
    return device;
  }

  // A captured NV12 frame on `device`.
  static ComPtr<ID3D11Texture2D> Frame(ID3D11Device* device, int index) {
    const D3D11_TEXTURE2D_DESC desc =
        Nv12TextureDesc(kWidth, kHeight, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()), S_OK);
    const auto pixels = test::DesktopNv12Frame(kWidth, kHeight, index);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    // The pitch is kWidth for both planes: a luma row has one byte per pixel, and a chroma row has
    // half as many pairs of two bytes. The texture has no CPU access, so the pixels go through the
    // context.
    context->UpdateSubresource(texture.Get(), 0, nullptr, pixels.data(), kWidth, 0);
    return texture;
  }

  // Counts add up over a whole test, probes included, so expectations after a second selection are
  // totals.
  static int Creations(const char* name) { return platform::CountersOf(name).creations; }
  static int Encodes(const char* name) { return platform::CountersOf(name).encodes; }

  test::ScopedMachineRoot root_;
  // Milliseconds on the test's clock: read by the probe, advanced by the delay hook.
  std::atomic<double> clockMs_{0};
};

// At 60 fps a frame lasts 16.67 ms. The capture GPU's 30 ms encoder misses that and the other
// GPU's 2 ms encoder meets it, so being real-time outweighs being on the capture GPU.
TEST_F(ModelGpus, AFastOtherGpuWinsOverASlowCaptureGpuAndIsRemembered) {
  Encoders({"encoder 0x1001 hevc x265 async delayms=30 name=Slow HEVC",
            "encoder 0x2001 hevc x265 async delayms=2 name=Fast HEVC"});
  ComPtr<ID3D11Device> capture = Device(0);
  ComPtr<ID3D11Texture2D> frame = Frame(capture.Get(), 0);
  std::string chosen, error;
  auto encoder = SelectEncoder(frame.Get(), 0, 1, 60, 4'000'000, &chosen, {}, &error, 0);
  ASSERT_TRUE(encoder) << error;
  EXPECT_EQ(chosen, "hevc_mf (GPU 1)");
  EXPECT_EQ(encoder->FriendlyName(), "Fast HEVC");
  // A probe encodes 16 frames; both encoders were probed in full before the choice.
  EXPECT_EQ(Encodes("Slow HEVC"), 16);
  EXPECT_EQ(Encodes("Fast HEVC"), 16);
  EXPECT_EQ(Creations("Fast HEVC"), 2);  // the probe's, then the winner's

  // The next worker for this output still probes the capture GPU first, then takes the
  // remembered encoder without probing it.
  encoder.reset();
  auto again = SelectEncoder(frame.Get(), 0, 1, 60, 4'000'000, &chosen, {}, &error, 0);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(chosen, "hevc_mf (GPU 1)");
  // 32 is a second probe of 16 frames on the capture GPU, while the remembered encoder stays at
  // its first 16.
  EXPECT_EQ(Encodes("Slow HEVC"), 32);
  EXPECT_EQ(Encodes("Fast HEVC"), 16);
  // One more than before: the encoder handed to the caller. A new probe would have added another.
  EXPECT_EQ(Creations("Fast HEVC"), 3);
}

// Ranking alone would also pick the capture GPU here, since both encoders are real-time. The zero
// creation count is what shows that the search stops early, even though the other encoder is
// faster (1 ms against 3).
TEST_F(ModelGpus, ARealTimeCaptureGpuNeverOpensAnother) {
  Encoders({"encoder 0x1001 h264 x264 sync delayms=3 name=Capture H264",
            "encoder 0x2001 h264 x264 sync delayms=1 name=Other H264"});
  ComPtr<ID3D11Device> capture = Device(0);
  std::string chosen, error;
  auto encoder = SelectEncoder(Frame(capture.Get(), 0).Get(), 0, 0, 60, 4'000'000, &chosen, {}, &error, 2);
  ASSERT_TRUE(encoder) << error;
  EXPECT_EQ(chosen, "h264_mf");
  EXPECT_EQ(Creations("Other H264"), 0);
}

// Only H.264 has a software fallback. The HEVC request fails with a summary in the error string,
// while the reason for the single candidate goes to stderr.
TEST_F(ModelGpus, NoHardwareMeansSoftwareH264OnceAndNoHevc) {
  ComPtr<ID3D11Device> capture = Device(0);
  ComPtr<ID3D11Texture2D> frame = Frame(capture.Get(), 0);
  std::string chosen, error;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SelectEncoder(frame.Get(), 0, 1, 60, 4'000'000, &chosen, {}, &error, 0));
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "No hardware HEVC encoder available");
  EXPECT_NE(lines.find("hevc_mf: No Media Foundation encoder available for hevc_mf\n"), std::string::npos) << lines;

  auto software = SelectEncoder(frame.Get(), 0, 0, 60, 4'000'000, &chosen, {}, &error, 0);
  ASSERT_TRUE(software) << error;
  EXPECT_EQ(chosen, "h264_mf_software");
  // The key has to match the selection just made in every part, codec 0 and profile 0 included, or
  // the lookup would miss for the wrong reason.
  EXPECT_FALSE(EncoderChoiceCache::Instance().Find({0, 0x1001, kWidth, kHeight, 60, 0, 0}));  // never cached
  // Excluding the fallback by name leaves nothing to try, which gives a different error from
  // having no hardware HEVC.
  EXPECT_FALSE(SelectEncoder(frame.Get(), 0, 0, 60, 4'000'000, &chosen, {"h264_mf_software"}, &error, 0));
  EXPECT_EQ(error, "All encoders failed on this output");
}

// The model holds back one frame and adds no delay.
TEST_F(ModelGpus, OneFrameOfLagIsDepthOneAndAFrameOfLatency) {
  Encoders({"encoder 0x1001 h264 x264 sync lag=1 name=Lagging"});
  ComPtr<ID3D11Device> capture = Device(0);
  ComPtr<ID3D11Texture2D> frame = Frame(capture.Get(), 0);
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 60, 4'000'000, nullptr, &error, 2)) << error;
  EncoderProbeStats stats;
  ASSERT_TRUE(ProbeEncoderLatency(encoder, frame.Get(), 60, true, &stats, &error)) << error;
  EXPECT_DOUBLE_EQ(stats.p95DepthFrames, 1.0);
  // 1500 ticks of the 90 kHz clock are 16.67 ms, one frame at 60 fps: the lag counts as latency
  // although the test clock never moves.
  EXPECT_GE(stats.p95LatencyMs, 1500 / 90.0);
  // A p95 of a whole frame does not spoil the verdict, which goes by mean and depth; depth 1.0 is
  // under the limit of 1.05.
  EXPECT_TRUE(IsRealTimeProbe(stats, 60));
}

// No frame is encoded: creation alone must make both rounds of writes, the ones before the types
// and then the ones after the input type.
TEST_F(ModelGpus, CodecSettingsFollowTheEncodeAdaptersVendor) {
  struct Case {
    const char* vendor;
    EncodeAdapterKind kind;
  } cases[] = {{"8086", {true, false}}, {"10de", {false, true}}, {"1002", {false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    // The vendor must be in the fixture before the device is created, as the encoder takes its
    // adapter kind from that device's GPU.
    Gpus(c.vendor, "1002");
    Encoders({"encoder 0x1001 h264 x264 sync name=Vendor H264"});
    ComPtr<ID3D11Device> capture = Device(0);
    MfVideoEncoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 60, 6'000'000, nullptr, &error, 2)) << error;
    // 240 is the GOP size for H.264 at 60 fps. For vendor 1002 the joined list has 8 + 4 = 12
    // writes.
    std::vector<CodecSettingWrite> expected = SettingsBeforeTypes(c.kind, 6'000'000, 240);
    const auto after = SettingsAfterInputType(c.kind, 6'000'000);
    expected.insert(expected.end(), after.begin(), after.end());
    const auto writes = platform::CountersOf("Vendor H264").lastWrites;
    // Stops the test on a length mismatch, so the loop below cannot index past the shorter list.
    ASSERT_EQ(writes.size(), expected.size());
    // Values are compared by position; the setting itself only labels a failure.
    for (std::size_t i = 0; i < writes.size(); ++i) {
      SCOPED_TRACE(writes[i].setting);
      EXPECT_EQ(writes[i].value, expected[i].value);
    }
  }
}

// Profile 2 tries 100, 77, 256 and 66 in turn. The first encoder refuses 100 and 77 and takes 256.
// The second accepts only 1, which is not on the ladder, and creation must still succeed.
TEST_F(ModelGpus, ProfileLadderAndItsEnd) {
  Encoders({"encoder 0x1001 h264 x264 sync profiles=256,66 name=Baseline Only",
            "encoder 0x2001 h264 x264 sync profiles=1 name=No Profile"});
  std::string error;
  MfVideoEncoder baseline;
  ASSERT_TRUE(baseline.Create(Device(0).Get(), "h264_mf", kWidth, kHeight, 30, 2'000'000, nullptr, &error, 2)) << error;
  EXPECT_EQ(platform::CountersOf("Baseline Only").lastOutputProfile, 256u);
  MfVideoEncoder none;
  ComPtr<ID3D11Device> other = Device(1);
  ASSERT_TRUE(none.Create(other.Get(), "h264_mf", kWidth, kHeight, 30, 2'000'000, nullptr, &error, 2)) << error;
  EXPECT_EQ(platform::CountersOf("No Profile").lastOutputProfile, 0u);  // every profile refused: none set
}

TEST_F(ModelGpus, HardwareEncoderRefusesBytesAndDecodesFramesFromAnotherGpu) {
  Encoders({"encoder 0x2001 h264 x264 async name=GPU One H264"});
  ComPtr<ID3D11Device> capture = Device(0);
  ComPtr<ID3D11Device> other = Device(1);
  MfVideoEncoder encoder;
  std::string error;
  // The first device is where frames come from, the seventh argument the one that encodes. Tests
  // that pass null there encode on the capture device.
  ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 30, 3'000'000, other.Get(), &error, 2))
      << error;
  const auto bytes = test::DesktopNv12Frame(kWidth, kHeight, 0);
  // A hardware encoder takes textures only. The refusal must also leave the encoder usable, since
  // the same one encodes 20 frames below.
  EXPECT_FALSE(encoder.EncodeNv12(bytes.data(), 0, false, nullptr, &error, false));
  EXPECT_EQ(error, "Software NV12 input requires software encoder");

  test::ScopedTempDir dir;
  const auto stream = dir.path() / "cross.h264";
  const auto raw = dir.path() / "input.nv12";
  std::ofstream out(stream, std::ios::binary), input(raw, std::ios::binary);
  int units = 0;
  const EncodedFrameCallback output = [&](const EncodedVideoFrame& frame) {
    out.write(reinterpret_cast<const char*>(frame.data), static_cast<std::streamsize>(frame.size));
    ++units;
  };
  // The raw file gets the same pictures in the same order as the encoder, so the quality check can
  // compare frame by frame. 3000 ticks are one frame at 30 fps, and only the first frame is forced
  // to be a key frame.
  for (int i = 0; i < 20; ++i) {
    const auto pixels = test::DesktopNv12Frame(kWidth, kHeight, i);
    input.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    ASSERT_TRUE(encoder.EncodeTexture(Frame(capture.Get(), i).Get(), static_cast<std::uint32_t>(i * 3000), i == 0,
                                      output, &error, false))
        << error;
  }
  // Both files must be flushed and closed before the decoder reads them.
  out.close();
  input.close();
  EXPECT_EQ(units, 20);
  EXPECT_EQ(test::DecodeErrors(stream, "h264"), "");
  // A stream can decode without errors and still show the wrong picture, for instance after a bad
  // copy between GPUs; the PSNR against the input catches that.
  EXPECT_GT(test::PsnrAgainstNv12(stream, "h264", raw, kWidth, kHeight), 30.0);
}

// Success with no output is a valid result: the first call returns true with 0 units, and the
// second delivers the delayed frame and its own, 2 in all. A caller must not take an empty round
// for a failure.
TEST_F(ModelGpus, AStreamChangeRoundGivesNoFrame) {
  Encoders({"encoder 0x1001 h264 x264 sync streamchange=1 name=Changing"});
  ComPtr<ID3D11Device> capture = Device(0);
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 30, 3'000'000, nullptr, &error, 2)) << error;
  int units = 0;
  const EncodedFrameCallback output = [&](const EncodedVideoFrame&) { ++units; };
  ASSERT_TRUE(encoder.EncodeTexture(Frame(capture.Get(), 0).Get(), 0, true, output, &error, false)) << error;
  EXPECT_EQ(units, 0);
  ASSERT_TRUE(encoder.EncodeTexture(Frame(capture.Get(), 1).Get(), 3000, false, output, &error, false)) << error;
  EXPECT_EQ(units, 2);
}

// The transform moves its sample times by 70 units of 100 ns, so an output no longer matches its
// input exactly and its stamp has to be derived. The encoder's own sample times start at 0 and the
// stream at 900,000 ticks, so a stamp taken from the sample time alone would be far outside the
// limit.
TEST_F(ModelGpus, MovedSampleTimesStayWithinAFrameOfTheirInputs) {
  Encoders({"encoder 0x1001 h264 x264 async timeshift=-70 name=Shifting"});
  ComPtr<ID3D11Device> capture = Device(0);
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 60, 3'000'000, nullptr, &error, 2)) << error;
  std::vector<std::uint64_t> stamps;
  const EncodedFrameCallback output = [&](const EncodedVideoFrame& frame) { stamps.push_back(frame.timestamp); };
  ComPtr<ID3D11Texture2D> frame = Frame(capture.Get(), 0);
  constexpr std::uint32_t kStart = 10 * 90000;  // 10 s into the stream
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(encoder.EncodeTexture(frame.Get(), kStart + i * 1500, i == 0, output, &error, false)) << error;
    // One output per input is required here, otherwise the newest stamp could belong to an earlier
    // frame.
    ASSERT_EQ(stamps.size(), static_cast<std::size_t>(i + 1));
    // Signed 64-bit, so a stamp slightly before its input gives a small negative drift and not a
    // huge positive one. The limit of 1500 ticks is one frame at 60 fps.
    const std::int64_t drift = static_cast<std::int64_t>(stamps.back()) - (kStart + i * 1500);
    EXPECT_LE(std::abs(drift), 1500) << i;
  }
}

TEST_F(ModelGpus, ASilentAsyncTransformFailsAfterASecond) {
  Encoders({"encoder 0x1001 h264 x264 async silentafter=1 name=Silent"});
  ComPtr<ID3D11Device> capture = Device(0);
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(capture.Get(), "h264_mf", kWidth, kHeight, 30, 3'000'000, nullptr, &error, 2)) << error;
  // Real time, not the test's clock: the wait for the transform's event is a real one.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(encoder.EncodeTexture(Frame(capture.Get(), 0).Get(), 0, true, nullptr, &error, false));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 0x800705B4 is the Windows timeout error as an HRESULT. The bounds around one second show that
  // the call really waits and that it gives up after one wait.
  EXPECT_EQ(error, "GetEvent (wait output) (HRESULT 0x800705B4)");
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 2.0);
}

// Runs the software encoder without a device. The repeat comes 9000 ticks after the first frame,
// which would stretch the rate six-fold to 900 Mb/s. The ceiling is the larger of 100 Mb/s and the
// target, so 150 Mb/s must stay and not drop to 100.
TEST_F(ModelGpus, AStretchAboveOneHundredMegabitsKeepsTheTarget) {
  MfVideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Create(nullptr, "h264_mf_software", 320, 180, 60, 4'000'000, nullptr, &error, 0)) << error;
  encoder.SetBitrate(150'000'000);
  const auto pixels = test::DesktopNv12Frame(320, 180, 0);
  ASSERT_TRUE(encoder.EncodeNv12(pixels.data(), 0, true, nullptr, &error, false)) << error;
  ASSERT_TRUE(encoder.EncodeNv12(pixels.data(), 9000, false, nullptr, &error, true)) << error;  // 100 ms repeat
  EXPECT_EQ(encoder.AppliedBitrate(), 150'000'000);
}

// The order matters: a positive answer is kept for the process, so the failing case must come
// first. It is not kept, as the next call succeeds once an encoder exists, even one that is not on
// the capture GPU.
TEST_F(ModelGpus, HevcSupportIsProbedUntilItWorksThenRemembered) {
  EXPECT_FALSE(ProbeHevcEncoderSupport());
  Encoders({"encoder 0x2001 hevc x265 async name=Probe HEVC"});
  EXPECT_TRUE(ProbeHevcEncoderSupport());
  const int creations = Creations("Probe HEVC");
  // From here any attempt to list the GPUs would fail, so a true answer can only be the remembered
  // one.
  test::WriteDisplayFixture({"fail CreateDXGIFactory1 0x887A0001"});
  EXPECT_TRUE(ProbeHevcEncoderSupport());  // no GPU touched
  EXPECT_EQ(Creations("Probe HEVC"), creations);
}

}  // namespace
}  // namespace brindle
