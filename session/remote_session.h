// One browser joined to one display: the media transport session, the display's capture
// pipeline, optional system sound and the remote input. Shared by the session list and every
// request using it; destroyed when the last reference goes.
//
// Callers: HTTP connection threads (offer, stream, display, stats, control state), the
// maintenance thread (IsDead, Summary, control messages), the transport's network thread (the
// six transport callbacks, which never block on an HTTP thread's lock), the pipeline's threads
// and the audio thread. The offer lock serialises negotiation, stream changes and display
// switches; the pipeline lock guards only the pipeline pointer and is never held while a
// pipeline is created or destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/capture_pipeline.h"
#include "capture/displays/display_info.h"
#include "capture/encode_limits/encode_level_limits.h"
#include "capture/session_stats/session_stats.h"
#include "session/hevc_probe.h"
#include "session/input/input_injector.h"
#include "session/liveness_tracker.h"
#include "session/session_seams.h"
#include "session/session_summary.h"

struct RtcSession;

namespace brindle {

// Texts of the control channel, host to browser.
inline constexpr char kDirectionSwitchedMessage[] = "direction-switched";
inline constexpr char kDisplayConfigurationChangedMessage[] = "display-configuration-changed";

// The word sas between double quotation marks: a cheap test before a JSON parse.
bool ContainsSasType(std::string_view text);
// The rest of the first line that starts with `prefix` and is longer than it; empty otherwise.
std::string ReadSdpAttribute(std::string_view sdp, std::string_view prefix);

class RemoteSession {
 public:
  RemoteSession(HevcProbe& hevcProbe, const DisplayInfo& display, std::int32_t fps, std::int32_t maxBitrate,
                bool showCursor);
  ~RemoteSession();
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  bool HasRtcSession() const { return rtc_ != nullptr; }
  // The transport session, for the tests that put faults on its socket; only this class talks
  // to it otherwise.
  RtcSession* transport() const { return rtc_; }

  bool HandleOffer(const std::string& offerSdp, const std::string& hostAddress, bool audio, std::string& answer,
                   std::string& error, const std::string& codec, const std::string& preferredCodec, bool direct,
                   int hevcLevel, int maxWidth, int maxHeight);
  bool UpdateStream(std::optional<std::int32_t> fps, std::optional<std::int32_t> maxBitrate,
                    std::optional<bool> showCursor, std::string& error);
  bool SwitchDisplay(const DisplayInfo& display, std::optional<std::int32_t> fps,
                     std::optional<std::int32_t> maxBitrate, std::optional<bool> showCursor,
                     const std::optional<std::string>& expectedCurrentDisplayId);
  std::string CurrentDisplayId() const;

  void SendControlMessage(const std::string& text);
  void NotifyDisplayConfigurationChanged() { SendControlMessage(kDisplayConfigurationChangedMessage); }

  bool IsDead();
  SessionSummary Summary();
  const std::shared_ptr<SessionStats>& stats() const { return stats_; }

  // Transport callbacks (network thread; user data = the session).
  static void OnRtcConnected(void* session);
  static void OnRtcFailed(void* session);
  static void OnRtcKeyframeRequest(void* session);
  static void OnRtcTargetBitrate(void* session, std::uint32_t bps);
  static void OnRtcChannelOpen(void* session, const char* label);
  static void OnRtcChannelMessage(void* session, const std::uint8_t* data, std::size_t length);

  // Pipeline and audio callbacks.
  void VideoSink(const EncodedVideoFrame& frame, std::uint32_t rtpTimestamp);
  void DisplayRectChanged(const RECT& rect);
  void PipelineStopped() { closed_ = true; }
  void SendCursorEmbedded(bool embedded);
  void SendCursorShape(const std::string& cssCursor);
  void AudioSink(const std::uint8_t* data, std::int32_t length, std::uint32_t timestamp);
  void SetAudioEnabled(bool on);

 private:
  void StartPipeline(bool isHevc, int profile, const EncodeLevelLimits& levelLimits);
  void ApplyStreamSettings(std::int32_t fps, std::int32_t maxBitrate);
  std::int32_t TargetBitrateFor(const DisplayInfo& display, std::int32_t fps) const;
  void HandleChannelMessage(const std::uint8_t* data, std::size_t length);
  void HandleSasRequest();
  PipelineCallbacks MakePipelineCallbacks();

  std::shared_ptr<SessionStats> stats_;
  HevcProbe& hevcProbe_;
  DisplayInfo display_;
  InputInjector input_;
  RtcSession* rtc_ = nullptr;
  std::int32_t codec_ = 0;  // 0 H.264, 1 H.265, as negotiated
  EncodeLevelLimits levelLimits_ = DefaultH264LevelLimits();
  std::unique_ptr<CapturePipeline> pipeline_;
  std::unique_ptr<AudioSource> audio_;
  std::int32_t fps_;
  std::int32_t maxBitrate_;
  std::int32_t targetBitrate_;
  std::atomic<bool> offerApplied_{false};
  std::string iceUfrag_, icePwd_;
  const std::chrono::steady_clock::time_point createdAt_;
  std::atomic<bool> connected_{false}, closed_{false}, controlChannelOpen_{false};
  std::atomic<std::uint64_t> lastConnected_{0};
  std::atomic<std::uint64_t> lastKeyframeRequestMs_{0}, lastSasMs_{0}, channelMessageCount_{0};
  bool timerPeriodSet_ = false;
  std::atomic<std::int32_t> sharedMaxBitrate_;
  std::atomic<std::int32_t> lastTargetBitrate_;
  std::mutex offerMutex_, pipelineMutex_;
  mutable std::mutex displayIdMutex_;
  std::mutex livenessMutex_;
  LivenessTracker liveness_;
  std::string displayId_;
};

}  // namespace brindle
