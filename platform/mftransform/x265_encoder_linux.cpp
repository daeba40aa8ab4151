// The H.265 encoders' library: libx265's own API. libavcodec's libx265 wrapper takes no NV12, so
// the chroma is split into I420 planes here; bitrate changes go through x265_encoder_reconfig.
#include <x265.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mftransform/video_encoder_backend.h"

namespace brindle::platform {
namespace {

// The integer division in Kilobits drops the remainder: 1,999 bits gives 1, and 999 gives 0, which
// is then raised to 1.
constexpr int kKbps = 1000;

// x265 counts in kilobits; at least one.
int Kilobits(std::uint32_t bits) { return std::max(1, static_cast<int>(bits / kKbps)); }

// Open must succeed before Encode or Reconfigure, since neither checks encoder_. param_ outlives
// Open because Encode initialises its output picture from it and Reconfigure edits its rates in
// place.
class X265Backend final : public VideoEncoderBackend {
 public:
  // Open can fail at several points, so each handle is released only if it was made.
  ~X265Backend() override {
    if (encoder_) x265_encoder_close(encoder_);
    if (param_) x265_param_free(param_);
    if (picture_) x265_picture_free(picture_);
  }

  bool Open(const VideoEncoderSettings& settings, std::string& error) override {
    param_ = x265_param_alloc();
    picture_ = x265_picture_alloc();
    if (param_ == nullptr || picture_ == nullptr) {
      error = "out of memory";
      return false;
    }
    // The preset call fills the whole parameter set with defaults, so it has to come before the
    // single fields below or it would overwrite them.
    if (x265_param_default_preset(param_, "ultrafast", settings.lowLatency ? "zerolatency" : nullptr) < 0) {
      error = "x265 preset refused";
      return false;
    }
    x265_param* p = param_;
    p->sourceWidth = settings.width;
    p->sourceHeight = settings.height;
    p->internalCsp = X265_CSP_I420;
    p->fpsNum = static_cast<std::uint32_t>(settings.fps);
    p->fpsDenom = 1;
    // The parameter sets travel with each keyframe, so the stream needs no separate header call
    // and a decoder can start at a later keyframe.
    p->bRepeatHeaders = 1;
    p->bAnnexB = 1;
    p->logLevel = X265_LOG_NONE;
    p->keyframeMax = settings.gopSize > 0 ? static_cast<int>(settings.gopSize) : 250;
    p->keyframeMin = 1;
    p->scenecutThreshold = 0;
    // With closed GOPs a keyframe is an IDR picture, which is what Encode's keyframe test looks
    // for.
    p->bOpenGOP = 0;
    p->bframes = static_cast<int>(settings.bFrames);
    p->rc.rateControlMode = X265_RC_ABR;
    p->rc.bitrate = Kilobits(settings.meanBitrate);
    p->rc.vbvMaxBitrate = Kilobits(VbvMaxRate(settings));
    p->rc.vbvBufferSize = Kilobits(VbvBufferSize(settings));
    if (settings.minQp > 0) p->rc.qpMin = static_cast<int>(settings.minQp);
    const std::string pools = std::to_string(settings.threads);
    x265_param_parse(p, "pools", pools.c_str());
    p->vui.bEnableVideoSignalTypePresentFlag = 1;
    p->vui.videoFormat = 5;  // unspecified
    p->vui.bEnableVideoFullRangeFlag = 0;
    p->vui.bEnableColorDescriptionPresentFlag = 1;
    p->vui.colorPrimaries = 1;            // BT.709
    p->vui.transferCharacteristics = 13;  // IEC 61966-2-1 (sRGB)
    p->vui.matrixCoeffs = 1;              // BT.709
    if (x265_param_apply_profile(p, "main") < 0) {
      error = "x265 refused the Main profile";
      return false;
    }
    encoder_ = x265_encoder_open(p);
    if (encoder_ == nullptr) {
      error = "x265_encoder_open failed";
      return false;
    }
    // Takes the colour space from the finished parameters, so Encode only has to fill in planes,
    // strides, time and slice type.
    x265_picture_init(p, picture_);
    width_ = settings.width;
    height_ = settings.height;
    // Each chroma plane has a quarter of the luma samples: 1920x1080 needs 960 * 540 = 518,400
    // bytes. The size is fixed here, and SplitChroma writes within it without allocating per
    // picture.
    u_.resize(static_cast<std::size_t>(width_ / 2) * (height_ / 2));
    v_.resize(u_.size());
    return true;
  }

  bool Encode(const Nv12Picture& picture, std::int64_t frameIndex, bool forceIdr,
              std::vector<EncodedPacket>& packets) override {
    SplitChroma(picture);
    picture_->planes[0] = const_cast<std::uint8_t*>(picture.luma);
    picture_->stride[0] = static_cast<int>(picture.lumaPitch);
    picture_->planes[1] = u_.data();
    picture_->stride[1] = width_ / 2;
    picture_->planes[2] = v_.data();
    picture_->stride[2] = width_ / 2;
    picture_->pts = frameIndex;
    // AUTO leaves the choice to the encoder, so a picture that was not forced can still become a
    // keyframe when the GOP length is reached.
    picture_->sliceType = forceIdr ? X265_TYPE_IDR : X265_TYPE_AUTO;
    x265_nal* nals = nullptr;
    std::uint32_t count = 0;
    x265_picture out;
    x265_picture_init(param_, &out);
    const int rc = x265_encoder_encode(encoder_, &nals, &count, picture_, &out);
    if (rc < 0) return false;
    // No output is not an error: with B-frames or lookahead the encoder holds pictures back and
    // hands them out on later calls.
    if (rc == 0 || count == 0) return true;
    // The NAL units of one call form one coded picture, with its parameter sets on a keyframe, so
    // they are joined in order into a single packet.
    EncodedPacket packet;
    for (std::uint32_t i = 0; i < count; ++i) {
      packet.bytes.insert(packet.bytes.end(), nals[i].payload, nals[i].payload + nals[i].sizeBytes);
    }
    // The index comes from the output picture, as the one handed out may be older than the one
    // just passed in.
    packet.frameIndex = out.pts;
    packet.keyframe = out.sliceType == X265_TYPE_IDR;
    packets.push_back(std::move(packet));
    return true;
  }

  bool Reconfigure(std::uint32_t meanBitrate, std::uint32_t maxBitrate, std::uint32_t bufferSize) override {
    // The caller gives final limits here: VbvMaxRate and VbvBufferSize are not applied again, so a
    // zero becomes one kilobit rather than a default. The other parameters keep the values from
    // Open.
    param_->rc.bitrate = Kilobits(meanBitrate);
    param_->rc.vbvMaxBitrate = Kilobits(maxBitrate);
    param_->rc.vbvBufferSize = Kilobits(bufferSize);
    return x265_encoder_reconfig(encoder_, param_) >= 0;
  }

 private:
  // Splits interleaved chroma into u_ and v_: a row 10 20 30 40 gives U 10 30 and V 20 40. Source
  // rows step by chromaPitch, which may include padding, while the target rows are packed at half
  // the width.
  void SplitChroma(const Nv12Picture& picture) {
    const int chromaWidth = width_ / 2;
    for (int y = 0; y < height_ / 2; ++y) {
      const std::uint8_t* row = picture.chroma + static_cast<std::size_t>(y) * picture.chromaPitch;
      std::uint8_t* u = u_.data() + static_cast<std::size_t>(y) * chromaWidth;
      std::uint8_t* v = v_.data() + static_cast<std::size_t>(y) * chromaWidth;
      for (int x = 0; x < chromaWidth; ++x) {
        u[x] = row[2 * x];
        v[x] = row[2 * x + 1];
      }
    }
  }

  x265_param* param_ = nullptr;
  x265_picture* picture_ = nullptr;
  x265_encoder* encoder_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> u_, v_;
};

}  // namespace

std::unique_ptr<VideoEncoderBackend> MakeX265Backend() { return std::make_unique<X265Backend>(); }

}  // namespace brindle::platform
