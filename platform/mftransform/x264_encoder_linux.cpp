// The H.264 encoders' library: libavcodec's libx264 wrapper, which takes NV12 as it is and
// applies a changed bit_rate, rc_max_rate or rc_buffer_size from the next frame on.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string>

#include "platform/base/unique_resource.h"
#include "platform/mftransform/video_encoder_backend.h"

namespace brindle::platform {
namespace {

constexpr std::uint32_t kMinimumRate = 1000;

void FreeCodecContext(AVCodecContext* context) { avcodec_free_context(&context); }
void FreeFrame(AVFrame* frame) { av_frame_free(&frame); }
void FreePacket(AVPacket* packet) { av_packet_free(&packet); }
// The release of a plane lent to libavcodec: the bytes stay the caller's; only the count drops.
void ReturnLoan(void* loans, std::uint8_t*) { --*static_cast<int*>(loans); }

// x264 writes the lowest profile the tools it uses need, so the tools follow the profile asked:
// High gets CABAC and the 8x8 transform, Main CABAC alone, the baselines neither (and no
// weighted prediction, which Main would also need).
std::string ProfileTools(std::uint32_t profile) {
  switch (profile) {
    case 100: return "cabac=1:8x8dct=1:weightp=0";
    case 77: return "cabac=1:8x8dct=0:weightp=0";
    default: return "cabac=0:8x8dct=0:weightp=0";
  }
}

const char* ProfileName(std::uint32_t profile) {
  switch (profile) {
    case 100: return "high";
    case 77: return "main";
    default: return "baseline";
  }
}

class X264Backend final : public VideoEncoderBackend {
 public:
  bool Open(const VideoEncoderSettings& settings, std::string& error) override {
    // libx264's informational lines would land on the host's standard error.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
      error = "libx264 is not available";
      return false;
    }
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) {
      error = "out of memory";
      return false;
    }
    AVCodecContext* c = context_.get();
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_NV12;
    // Rate control runs at the nominal rate: one tick per picture.
    c->time_base = AVRational{1, settings.fps};
    c->framerate = AVRational{settings.fps, 1};
    c->gop_size = settings.gopSize > 0 ? static_cast<int>(settings.gopSize) : 250;
    c->max_b_frames = static_cast<int>(settings.bFrames);
    SetRate(settings.meanBitrate, VbvMaxRate(settings), VbvBufferSize(settings));
    if (settings.minQp > 0) c->qmin = static_cast<int>(settings.minQp);
    c->thread_count = settings.threads;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    if (settings.lowLatency) av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", ProfileName(settings.profile), 0);
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    // No scene-cut keyframes: keyframes come from the GOP and from requests only.
    const std::string params = ProfileTools(settings.profile) + ":scenecut=0:bframes=" +
                               std::to_string(settings.bFrames) + (settings.lowLatency ? ":rc-lookahead=0" : "");
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
      error = "avcodec_open2 failed (" + std::to_string(rc) + ")";
      return false;
    }
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = settings.width;
    frame_->height = settings.height;
    return true;
  }

  bool Encode(const Nv12Picture& picture, std::int64_t frameIndex, bool forceIdr,
              std::vector<EncodedPacket>& packets) override {
    AVFrame* f = frame_.get();
    // The frame lends the caller's planes for this call as buffers that are never freed: a frame
    // without buffers would be copied whole by avcodec_send_frame before x264 copies it again.
    // x264 takes the picture in during the call, so the loans come back before it returns.
    int loans = 0;
    const auto lend = [&](int plane, const std::uint8_t* data, std::size_t pitch, int rows) {
      f->data[plane] = const_cast<std::uint8_t*>(data);
      f->linesize[plane] = static_cast<int>(pitch);
      f->buf[plane] = av_buffer_create(f->data[plane], pitch * rows, ReturnLoan, &loans, 0);
      if (f->buf[plane] != nullptr) ++loans;
    };
    lend(0, picture.luma, picture.lumaPitch, f->height);
    lend(1, picture.chroma, picture.chromaPitch, f->height / 2);
    f->pts = frameIndex;
    f->pict_type = forceIdr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const bool lent = f->buf[0] != nullptr && f->buf[1] != nullptr;
    const int sent = lent ? avcodec_send_frame(context_.get(), f) : AVERROR(ENOMEM);
    av_buffer_unref(&f->buf[0]);
    av_buffer_unref(&f->buf[1]);
    f->data[0] = f->data[1] = nullptr;
    // A library that kept the planes past the call would read the caller's freed memory later.
    if (sent < 0 || loans != 0) return false;
    for (;;) {
      const int rc = avcodec_receive_packet(context_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      EncodedPacket packet;
      packet.bytes.assign(packet_->data, packet_->data + packet_->size);
      packet.frameIndex = packet_->pts;
      packet.keyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      packets.push_back(std::move(packet));
      av_packet_unref(packet_.get());
    }
  }

  bool Reconfigure(std::uint32_t meanBitrate, std::uint32_t maxBitrate, std::uint32_t bufferSize) override {
    SetRate(meanBitrate, maxBitrate, bufferSize);
    return true;
  }

 private:
  // libx264 counts in kilobits: a rate below one kilobit would read as "no bitrate".
  void SetRate(std::uint32_t meanBitrate, std::uint32_t maxBitrate, std::uint32_t bufferSize) {
    context_->bit_rate = std::max<std::uint32_t>(kMinimumRate, meanBitrate);
    context_->rc_max_rate = std::max<std::uint32_t>(kMinimumRate, maxBitrate);
    context_->rc_buffer_size = static_cast<int>(std::max<std::uint32_t>(kMinimumRate, bufferSize));
  }

  UniqueResource<AVCodecContext, FreeCodecContext> context_;
  UniqueResource<AVFrame, FreeFrame> frame_;
  UniqueResource<AVPacket, FreePacket> packet_;
};

}  // namespace

std::unique_ptr<VideoEncoderBackend> MakeX264Backend() { return std::make_unique<X264Backend>(); }

}  // namespace brindle::platform
