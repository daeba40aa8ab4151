// 1080p NV12 at 60 fps with desktop-like motion through our encoders and, frame by frame in
// alternation, through the same library driven directly at the same settings (the peer):
// H.264 via EncodeNv12 and EncodeTexture on the system encoder beside libavcodec's libx264
// (ultrafast, zero latency, 4 sliced threads, CBR VBV, High tools); H.265 via EncodeTexture on a
// model hardware encoder beside libx265 (ultrafast, zero latency, 4 pool threads). Counters:
// per-frame latency from submission to access unit (p50, p95) and process CPU per frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <x265.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "capture/encoder/encode_device.h"
#include "capture/encoder/mf_video_encoder.h"
#include "platform/dxgi/dxgi.h"
#include "tests/capture/encoder/nv12_frames.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 60, kFrames = 120;
constexpr std::int32_t kBitrate = 12'000'000;

// Counts user and system time of all threads in the process, so an encoder's worker threads are
// included and a frame can cost more CPU than wall time.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pictures are built once, on the first call. The benchmarks make that call before Side::Time,
// so the building stays out of the samples. A picture is 1920 x 1080 x 3/2 = 3,110,400 bytes,
// about 373 MB for all 120.
const std::vector<std::vector<std::uint8_t>>& Frames() {
  static const auto frames = [] {
    std::vector<std::vector<std::uint8_t>> all;
    for (int i = 0; i < kFrames; ++i) all.push_back(brindle::test::DesktopNv12Frame(kWidth, kHeight, i * 3));
    return all;
  }();
  return frames;
}

// Latency and CPU samples of one side.
struct Side {
  std::vector<double> latencyMs;
  double cpuMs = 0;
  int frames = 0;
  // Runs one encode synchronously. The CPU clock is read outside the wall clock on both ends, so
  // the cost of getrusage does not enter the latency sample.
  void Time(const std::function<void()>& encode) {
    const double cpu = CpuMs(), start = NowMs();
    encode();
    latencyMs.push_back(NowMs() - start);
    cpuMs += CpuMs() - cpu;
    ++frames;
  }
  // Sorts the samples in place, which loses their order, and takes the one at the truncated index:
  // of 600 samples, p95 is index 0.95 x 599 = 569. The index is computed only when there are
  // samples, since size() - 1 would wrap around at zero.
  double Percentile(double p) {
    std::sort(latencyMs.begin(), latencyMs.end());
    return latencyMs.empty() ? 0 : latencyMs[static_cast<std::size_t>(p * (latencyMs.size() - 1))];
  }
};

void Report(benchmark::State& state, Side& ours, Side& peer) {
  state.counters["ours_p50_ms"] = ours.Percentile(0.5);
  state.counters["ours_p95_ms"] = ours.Percentile(0.95);
  state.counters["ours_cpu_ms"] = ours.cpuMs / std::max(1, ours.frames);
  state.counters["peer_p50_ms"] = peer.Percentile(0.5);
  state.counters["peer_p95_ms"] = peer.Percentile(0.95);
  state.counters["peer_cpu_ms"] = peer.cpuMs / std::max(1, peer.frames);
}

// libavcodec's libx264 at the settings the system encoder gives it.
class PeerX264 {
 public:
  PeerX264() {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    context_ = avcodec_alloc_context3(codec);
    context_->width = kWidth;
    context_->height = kHeight;
    context_->pix_fmt = AV_PIX_FMT_NV12;
    context_->time_base = {1, kFps};
    context_->framerate = {kFps, 1};
    context_->gop_size = kFps * 4;
    context_->max_b_frames = 0;
    context_->bit_rate = kBitrate;
    context_->rc_max_rate = kBitrate;
    // 6,000,000 bits, half a second at the bit rate; with the maximum rate equal to the average it
    // bounds how far a single picture may overshoot.
    context_->rc_buffer_size = kBitrate / 2;
    // With the zerolatency tune, x264 gives these threads slices of one picture rather than
    // successive pictures, so they add no frames of delay.
    context_->thread_count = 4;
    av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context_->priv_data, "profile", "high", 0);
    // The ultrafast preset turns CABAC and the 8x8 transform off; these parameters are applied on
    // top of it and put them back, which the High profile allows.
    av_opt_set(context_->priv_data, "x264-params", "cabac=1:8x8dct=1:weightp=0:scenecut=0", 0);
    avcodec_open2(context_, codec, nullptr);
    // The frame gets no buffers of its own; Encode points it at the caller's picture, so freeing
    // it leaves that memory alone.
    frame_ = av_frame_alloc();
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = kWidth;
    frame_->height = kHeight;
    packet_ = av_packet_alloc();
  }
  ~PeerX264() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  // Expects a packed picture without row padding: the luma plane, then at byte 1920 x 1080 =
  // 2,073,600 the interleaved chroma, whose rows are also 1920 bytes wide (960 pairs).
  void Encode(const std::uint8_t* nv12, std::int64_t index) {
    frame_->data[0] = const_cast<std::uint8_t*>(nv12);
    frame_->linesize[0] = kWidth;
    frame_->data[1] = const_cast<std::uint8_t*>(nv12) + kWidth * kHeight;
    frame_->linesize[1] = kWidth;
    frame_->pts = index;
    // The packets are drained after each frame, so the next send is not turned away for unread
    // output.
    avcodec_send_frame(context_, frame_);
    while (avcodec_receive_packet(context_, packet_) == 0) av_packet_unref(packet_);
  }

 private:
  AVCodecContext* context_;
  AVFrame* frame_;
  AVPacket* packet_;
};

// libx265 at the settings the model's hardware encoder gives it (I420 from the NV12 chroma).
class PeerX265 {
 public:
  PeerX265() {
    param_ = x265_param_alloc();
    x265_param_default_preset(param_, "ultrafast", "zerolatency");
    param_->sourceWidth = kWidth;
    param_->sourceHeight = kHeight;
    param_->internalCsp = X265_CSP_I420;
    param_->fpsNum = kFps;
    param_->fpsDenom = 1;
    param_->bRepeatHeaders = 1;
    param_->bAnnexB = 1;
    param_->logLevel = X265_LOG_NONE;
    param_->keyframeMax = 7200;
    param_->scenecutThreshold = 0;
    param_->bframes = 0;
    param_->rc.rateControlMode = X265_RC_ABR;
    // x265 takes rates in kilobits: 12,000 per second here, and below a buffer of 6,000, again
    // half a second.
    param_->rc.bitrate = kBitrate / 1000;
    param_->rc.vbvMaxBitrate = kBitrate / 1000;
    param_->rc.vbvBufferSize = kBitrate / 2000;
    x265_param_parse(param_, "pools", "4");
    x265_param_apply_profile(param_, "main");
    encoder_ = x265_encoder_open(param_);
    picture_ = x265_picture_alloc();
    x265_picture_init(param_, picture_);
    // 960 x 540 = 518,400 bytes per plane, allocated once so that Encode does not allocate them
    // inside the timing.
    u_.resize(kWidth / 2 * kHeight / 2);
    v_.resize(u_.size());
  }
  ~PeerX265() {
    x265_encoder_close(encoder_);
    x265_picture_free(picture_);
    x265_param_free(param_);
  }
  void Encode(const std::uint8_t* nv12, std::int64_t index) {
    const std::uint8_t* chroma = nv12 + kWidth * kHeight;
    // Splits the chroma pairs into two planes: pair 960, the first of the second chroma row, comes
    // from bytes 1920 and 1921. The peer's samples include this loop.
    for (std::size_t i = 0; i < u_.size(); ++i) {
      u_[i] = chroma[2 * i];
      v_[i] = chroma[2 * i + 1];
    }
    picture_->planes[0] = const_cast<std::uint8_t*>(nv12);
    picture_->stride[0] = kWidth;
    picture_->planes[1] = u_.data();
    picture_->stride[1] = kWidth / 2;
    picture_->planes[2] = v_.data();
    picture_->stride[2] = kWidth / 2;
    picture_->pts = index;
    x265_nal* nals = nullptr;
    std::uint32_t count = 0;
    // The NAL units belong to the encoder and last until its next call, so there is nothing to
    // free; the null output picture means no reconstruction is wanted.
    x265_encoder_encode(encoder_, &nals, &count, picture_, nullptr);
  }

 private:
  x265_param* param_;
  x265_encoder* encoder_;
  x265_picture* picture_;
  std::vector<std::uint8_t> u_, v_;
};

// A model GPU with an x265-backed hardware HEVC encoder, and a device on it.
struct ModelMachine {
  // Declared first, so it exists before files are written under it and outlives the device.
  brindle::test::ScopedMachineRoot root;
  ComPtr<ID3D11Device> device;
  // The fixture files are written before the factory is created and asked for the adapter. The id
  // 0x1001 in both ties the encoder to that adapter, and the temporary stream closes its file at
  // the end of its statement.
  ModelMachine() {
    brindle::test::WriteDisplayFixture({"adapter 0x1001 1002 0 Bench GPU"});
    std::filesystem::create_directories(root.path() / "media");
    std::ofstream(root.path() / "media" / "encoders") << "encoder 0x1001 hevc x265 sync name=Bench HEVC\n";
    ComPtr<IDXGIFactory1> factory;
    CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf()));
    ComPtr<IDXGIAdapter1> adapter;
    factory->EnumAdapters1(0, adapter.GetAddressOf());
    device = brindle::CreateEncodeDevice(adapter.Get());
  }
  ComPtr<ID3D11Texture2D> Texture() const {
    const D3D11_TEXTURE2D_DESC desc =
        brindle::Nv12TextureDesc(kWidth, kHeight, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf());
    return texture;
  }
  // The frame's rows are kWidth bytes apart, so the same packed layout the peers read fills both
  // planes in one call; the last pitch has no meaning for a 2D texture.
  void Upload(ID3D11Texture2D* texture, const std::vector<std::uint8_t>& frame) const {
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    context->UpdateSubresource(texture, 0, nullptr, frame.data(), kWidth, 0);
  }
};

const brindle::EncodedFrameCallback kDiscard = [](const brindle::EncodedVideoFrame&) {};

void BM_H264_EncodeNv12(benchmark::State& state) {
  brindle::MfVideoEncoder ours;
  std::string error;
  ours.Create(nullptr, "h264_mf_software", kWidth, kHeight, kFps, kBitrate, nullptr, &error, 2);
  PeerX264 peer;
  Side oursSide, peerSide;
  std::int64_t index = 0;
  for (auto _ : state) {
    const auto& frame = Frames()[index % kFrames];
    // 1500 ticks per frame at 60 fps make 90,000 per second; frame 2 gets 3000.
    const auto timestamp = static_cast<std::uint32_t>(index * 1500);
    oursSide.Time([&] { ours.EncodeNv12(frame.data(), timestamp, false, kDiscard, &error, false); });
    peerSide.Time([&] { peer.Encode(frame.data(), index); });
    ++index;
  }
  Report(state, oursSide, peerSide);
}
// A fixed iteration count keeps the number of samples, and so the percentile indexes, the same for
// every run: 600 are five passes over the pictures.
BENCHMARK(BM_H264_EncodeNv12)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_H264_EncodeTexture(benchmark::State& state) {
  ModelMachine machine;
  brindle::MfVideoEncoder ours;
  std::string error;
  ours.Create(machine.device.Get(), "h264_mf_software", kWidth, kHeight, kFps, kBitrate, nullptr, &error, 2);
  PeerX264 peer;
  ComPtr<ID3D11Texture2D> texture = machine.Texture();
  Side oursSide, peerSide;
  std::int64_t index = 0;
  for (auto _ : state) {
    const auto& frame = Frames()[index % kFrames];
    machine.Upload(texture.Get(), frame);  // the capture's work, outside the timing
    const auto timestamp = static_cast<std::uint32_t>(index * 1500);
    oursSide.Time([&] { ours.EncodeTexture(texture.Get(), timestamp, false, kDiscard, &error, false); });
    peerSide.Time([&] { peer.Encode(frame.data(), index); });
    ++index;
  }
  Report(state, oursSide, peerSide);
}
BENCHMARK(BM_H264_EncodeTexture)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_H265_EncodeTexture(benchmark::State& state) {
  ModelMachine machine;
  brindle::MfVideoEncoder ours;
  std::string error;
  ours.Create(machine.device.Get(), "hevc_mf", kWidth, kHeight, kFps, kBitrate, nullptr, &error, 0);
  PeerX265 peer;
  ComPtr<ID3D11Texture2D> texture = machine.Texture();
  Side oursSide, peerSide;
  std::int64_t index = 0;
  for (auto _ : state) {
    const auto& frame = Frames()[index % kFrames];
    machine.Upload(texture.Get(), frame);
    const auto timestamp = static_cast<std::uint32_t>(index * 1500);
    oursSide.Time([&] { ours.EncodeTexture(texture.Get(), timestamp, false, kDiscard, &error, false); });
    peerSide.Time([&] { peer.Encode(frame.data(), index); });
    ++index;
  }
  Report(state, oursSide, peerSide);
}
// 300 iterations are two and a half passes over the pictures; p95 is then index 284.
BENCHMARK(BM_H265_EncodeTexture)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
