// Construction, negotiation and destruction of a remote session.
#include "session/remote_session.h"

#include <algorithm>
#include <cmath>

#include "capture/encode_limits/encode_size.h"
#include "network/bulk_pacer.h"
#include "platform/winmm/timeapi.h"
#include "rtc/rtc_session.h"

namespace brindle {
namespace {

constexpr std::int32_t kMinBitrate = 300000;
// Caps only the starting value of lastTargetBitrate_, not the bitrate the transport may reach.
constexpr std::int32_t kStartBitrateCap = 4000000;
constexpr std::int32_t kMinTargetBitrate = 1500000;
constexpr std::int32_t kMaxTargetBitrate = 16000000;
constexpr std::uint16_t kTransportMtu = 1200;
constexpr std::size_t kAnswerBytes = 32768;

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

int DisplayWidth(const DisplayInfo& display) { return display.desktopRect.right - display.desktopRect.left; }
int DisplayHeight(const DisplayInfo& display) { return display.desktopRect.bottom - display.desktopRect.top; }

// 0.06 bits per pixel and frame, kept between what a small and a large picture need.
std::int32_t TargetBitrateOf(std::int64_t width, std::int64_t height, std::int32_t fps) {
  // Computed in double, so a large picture cannot overflow before the clamp. 1920x1080 at 60 fps
  // gives about 7.46 Mb/s and is kept; 3840x2160 at 60 gives about 29.9 Mb/s and becomes 16 Mb/s.
  const double bits = std::trunc(static_cast<double>(height) * static_cast<double>(width) * fps * 0.06);
  return static_cast<std::int32_t>(std::clamp(bits, double{kMinTargetBitrate}, double{kMaxTargetBitrate}));
}

}  // namespace

bool ContainsSasType(std::string_view text) { return text.find("\"sas\"") != std::string_view::npos; }

std::string ReadSdpAttribute(std::string_view sdp, std::string_view prefix) {
  while (!sdp.empty()) {
    // A last line without a newline gives npos: substr then takes all that remains, and the
    // emptied view ends the loop.
    const std::size_t end = sdp.find('\n');
    std::string_view line = sdp.substr(0, end);
    sdp = end == std::string_view::npos ? std::string_view() : sdp.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The strict size test skips a line that holds the prefix alone, so an empty result means no
    // line had a value. With several media sections, the first match counts.
    if (line.size() > prefix.size() && line.substr(0, prefix.size()) == prefix) return std::string(line.substr(prefix.size()));
  }
  return {};
}

// The target bitrate starts from the raw desktop size because no level limits are negotiated yet;
// HandleOffer computes it again. lastTargetBitrate_ is seeded (a maximum of 8000000 gives 4000000)
// so that the transport's first report already has a value to be compared with.
RemoteSession::RemoteSession(HevcProbe& hevcProbe, const DisplayInfo& display, std::int32_t fps,
                             std::int32_t maxBitrate, bool showCursor)
    : stats_(std::make_shared<SessionStats>()),
      hevcProbe_(hevcProbe),
      display_(display),
      input_(display.desktopRect, SessionInputSystem()),
      fps_(fps),
      maxBitrate_(maxBitrate),
      targetBitrate_(TargetBitrateOf(DisplayWidth(display), DisplayHeight(display), fps)),
      createdAt_(SessionSteadyNow()),
      sharedMaxBitrate_(maxBitrate),
      lastTargetBitrate_(std::clamp(maxBitrate, kMinBitrate, kStartBitrateCap)),
      displayId_(display.id) {
  stats_->captureFps = fps;
  stats_->showCursor = showCursor;
  {
    std::lock_guard lock(stats_->mutex);
    stats_->maxBitrate = maxBitrate;
  }
  RtcSessionConfig config{};
  // The transport keeps a raw pointer to this object, so it must be closed before the members its
  // callbacks use are destroyed.
  config.userData = this;
  config.onConnected = &RemoteSession::OnRtcConnected;
  config.onFailed = &RemoteSession::OnRtcFailed;
  config.onKeyframeRequest = &RemoteSession::OnRtcKeyframeRequest;
  config.onTargetBitrate = &RemoteSession::OnRtcTargetBitrate;
  config.onChannelOpen = &RemoteSession::OnRtcChannelOpen;
  config.onChannelMessage = &RemoteSession::OnRtcChannelMessage;
  config.maxBitrate = static_cast<std::uint32_t>(std::max(kMinBitrate, maxBitrate));
  config.minBitrate = kMinBitrate;
  config.mtu = kTransportMtu;
  // Starts restricted; HandleOffer lifts this for direct sessions and loopback addresses.
  config.tailnetOnly = 1;
  rtc_ = RtcSessionCreate(&config);
  // The pacer count and the timer period are taken only with a live transport. The destructor
  // tests the same conditions, so each is given back exactly once.
  if (rtc_ != nullptr) {
    timerPeriodSet_ = timeBeginPeriod(1) == TIMERR_NOERROR;  // 1 ms pacing while any session lives
    BulkPacerAddStream();
  }
}

// The order matters. Audio and pipeline stop first because their callbacks send through rtc_.
// Input is released after the transport closes, since a channel message arriving before that could
// press a key again.
RemoteSession::~RemoteSession() {
  if (rtc_ != nullptr) BulkPacerRemoveStream();
  audio_.reset();
  std::unique_ptr<CapturePipeline> pipeline;
  {
    std::lock_guard lock(pipelineMutex_);
    // Moved out under the lock, so OnRtcTargetBitrate finds either a live pipeline or null.
    pipeline = std::move(pipeline_);
  }
  pipeline.reset();  // outside the lock: this stops the pipeline's threads
  RtcSessionClose(std::exchange(rtc_, nullptr));
  ReleaseAllInput(input_);  // no key or button stays pressed
  if (timerPeriodSet_) timeEndPeriod(1);
}

std::int32_t RemoteSession::TargetBitrateFor(const DisplayInfo& display, std::int32_t fps) const {
  // Uses the size that will really be encoded, within the codec level and the client's limits, not
  // the desktop size. The floor of 2 keeps an empty or inverted rectangle from passing a zero or
  // negative size.
  const std::int64_t size = ChooseEncodeSize(std::max(2, DisplayWidth(display)), std::max(2, DisplayHeight(display)), fps,
                                             levelLimits_, levelLimits_.clientMaxWidth, levelLimits_.clientMaxHeight);
  return TargetBitrateOf(EncodeWidthOf(size), EncodeHeightOf(size), fps);
}

// The first successful offer fixes the codec and limits and starts the pipeline; later ones only
// renegotiate the transport and audio. On failure `error` is set and `answer` is left alone.
bool RemoteSession::HandleOffer(const std::string& offerSdp, const std::string& hostAddress, bool audio,
                                std::string& answer, std::string& error, const std::string& codec,
                                const std::string& preferredCodec, bool direct, int hevcLevel, int maxWidth,
                                int maxHeight) {
  std::lock_guard offerLock(offerMutex_);
  if (rtc_ == nullptr) {
    error = "Session is closed";
    return false;
  }
  if (hostAddress.empty()) {
    error = direct ? "No local network interface IP available" : "No Tailscale IPv4 address available";
    return false;
  }
  std::string buffer(kAnswerBytes, '\0');
  const char* addresses[] = {hostAddress.c_str()};
  if (offerApplied_) {
    const std::string ufrag = ReadSdpAttribute(offerSdp, "a=ice-ufrag:");
    const std::string pwd = ReadSdpAttribute(offerSdp, "a=ice-pwd:");
    // A missing value on either side counts as unchanged; only two different non-empty values are
    // taken for an ICE restart.
    auto unchanged = [](const std::string& stored, const std::string& offered) {
      return stored.empty() || offered.empty() || stored == offered;
    };
    if (!unchanged(iceUfrag_, ufrag) || !unchanged(icePwd_, pwd)) {
      error = "ICE restart requires a new session";
      return false;
    }
    const int result = RtcRenegotiate(rtc_, offerSdp.c_str(), addresses, 1, buffer.data(), buffer.size());
    if (result != 0) {
      error = "SDP renegotiation failed (code " + std::to_string(result) + ")";
      return false;
    }
  } else {
    const std::string upperCodec = UpperAscii(codec);
    const std::string upperPreferred = UpperAscii(preferredCodec);
    // An explicit codec is binding, while a preference is only a wish. "hevc" without a working
    // encoder fails, but "auto" with preferred "H265" falls back to H264. An explicit "VP9" is
    // refused; as a preference it also ends as H264.
    const bool automatic = upperCodec.empty() || upperCodec == "AUTO";
    const std::string& wanted = automatic ? upperPreferred : upperCodec;
    const bool wantsHevc = wanted == "H265" || wanted == "HEVC";
    // The short circuit asks the probe only when HEVC is wanted.
    const bool hevcWorks = wantsHevc && hevcProbe_.EncodingWorks();
    const char* chosen = hevcWorks ? "H265" : "H264";
    if (!automatic && ((wantsHevc && !hevcWorks) || (upperCodec != "H264" && !wantsHevc))) {
      error = "Unsupported host codec: " + upperCodec;
      return false;
    }
    RtcSetPreferredCodec(rtc_, chosen);
    RtcSetTailnetOnly(rtc_, !(direct || hostAddress == "127.0.0.1" || hostAddress == "::1"));
    RtcResetBitrate(rtc_, static_cast<std::uint32_t>(std::max(kMinBitrate, maxBitrate_)));
    const int result = RtcHandleOffer(rtc_, offerSdp.c_str(), addresses, 1, buffer.data(), buffer.size());
    if (result != 0) {
      error = "Invalid SDP offer (code " + std::to_string(result) + ")";
      return false;
    }
    iceUfrag_ = ReadSdpAttribute(offerSdp, "a=ice-ufrag:");
    icePwd_ = ReadSdpAttribute(offerSdp, "a=ice-pwd:");
    // Set only after success, so a failed first offer leaves the next one on this same path.
    offerApplied_ = true;
    RtcStats stats{};
    RtcGetStats(rtc_, &stats);
    // The codec is read back from the transport: the negotiated result decides the limits and the
    // pipeline, not `chosen`.
    codec_ = stats.codec;
    const int profile = H264ProfileOf(stats.profileLevelId);
    levelLimits_ = codec_ == 1 ? H265LevelLimits(stats.hevcFmtp, hevcLevel) : H264LevelLimits(stats.profileLevelId);
    // The client limits must be stored before TargetBitrateFor, which reads them from
    // levelLimits_, and the new target must be ready before StartPipeline uses it.
    levelLimits_.clientMaxWidth = maxWidth;
    levelLimits_.clientMaxHeight = maxHeight;
    targetBitrate_ = TargetBitrateFor(display_, fps_);
    StartPipeline(codec_ == 1, profile, levelLimits_);
  }
  RtcStats stats{};
  RtcGetStats(rtc_, &stats);
  // Both paths end here, so a renegotiation can also switch sound on or off. Sound needs the
  // browser's request and a transport that negotiated audio.
  SetAudioEnabled(audio && stats.audioEnabled != 0);
  // Copies up to the first NUL, dropping the unused rest of the buffer.
  answer.assign(buffer.c_str());
  return true;
}

// The pipeline is made between two short lock scopes. HandleOffer holds offerMutex_ across the
// call, so two offers cannot both find the pointer empty.
void RemoteSession::StartPipeline(bool isHevc, int profile, const EncodeLevelLimits& levelLimits) {
  {
    std::lock_guard lock(pipelineMutex_);
    if (pipeline_) return;
  }
  PipelineRequest request{display_, stats_, isHevc, profile, levelLimits, std::min(targetBitrate_, maxBitrate_),
                          MakePipelineCallbacks()};
  std::unique_ptr<CapturePipeline> pipeline = MakeCapturePipeline(request);
  std::lock_guard lock(pipelineMutex_);
  pipeline_ = std::move(pipeline);
}

void RemoteSession::SetAudioEnabled(bool on) {
  // Asking for sound that already runs changes nothing, so a renegotiation does not interrupt it.
  const bool running = audio_ && audio_->running();
  if (on && !running) {
    audio_.reset();  // a capture whose thread ended on its own is joined before the next one starts
    audio_ = StartAudioCapture(
        [this](const std::uint8_t* data, std::int32_t length, std::uint32_t timestamp) { AudioSink(data, length, timestamp); });
  } else if (!on) {
    audio_.reset();
  }
}

}  // namespace brindle
