// The transport's six callbacks (network thread), the pipeline's and the audio callbacks, and
// the control channel.
#include <algorithm>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "network/bulk_pacer.h"
#include "platform/windows.h"
#include "foundation/input_desktop.h"
#include "rtc/rtc_session.h"
#include "session/remote_session.h"
#include "session/request_throttle.h"

namespace brindle {
namespace {

constexpr std::int32_t kMinBitrate = 300000;
constexpr std::uint64_t kSasIntervalMs = 500;
constexpr std::uint64_t kKeyframeRequestIntervalMs = 300;
constexpr char kMouseChannel[] = "mouse";

RemoteSession& From(void* session) { return *static_cast<RemoteSession*>(session); }

}  // namespace

void RemoteSession::OnRtcConnected(void* session) {
  RemoteSession& self = From(session);
  self.connected_ = true;
  self.lastConnected_ = SessionTickMs();
  // A decoder can only start from a keyframe, so one is requested as soon as the browser can
  // receive.
  self.stats_->keyframeRequested = true;
}

// Only raises a flag: the session is not destroyed on the transport's own thread, and IsDead
// reports it at its next call.
void RemoteSession::OnRtcFailed(void* session) { From(session).closed_ = true; }

void RemoteSession::OnRtcKeyframeRequest(void* session) { From(session).stats_->keyframeRequested = true; }

void RemoteSession::OnRtcTargetBitrate(void* session, std::uint32_t bps) {
  RemoteSession& self = From(session);
  // Keeps the upper bound at or above the lower one, which std::clamp requires, even when the
  // chosen maximum is below 300000.
  const std::int32_t upper = std::max(kMinBitrate, self.sharedMaxBitrate_.load());
  // Clamped as 64-bit, so a report above 2147483647 is cut to the maximum instead of turning
  // negative.
  const std::int32_t value =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(bps, kMinBitrate, upper));
  const std::int32_t previous = self.lastTargetBitrate_.exchange(value);
  // A drop of at least 5 %, in 64 bits: 50 Mb/s x 100 does not fit in 32.
  const std::int64_t reference = std::min(previous, upper);
  if (reference > 0 && std::int64_t{value} * 100 <= reference * 95) BulkPacerOnCongestion();
  // Held through SetBitrate, so the destructor cannot take the pipeline away during the call.
  std::lock_guard lock(self.pipelineMutex_);
  if (self.pipeline_) self.pipeline_->SetBitrate(value);
}

void RemoteSession::OnRtcChannelOpen(void* session, const char* label) {
  // Any other label, a null one included, marks the control channel as open; until then
  // SendControlMessage drops its texts.
  if (label != nullptr && std::string_view(label) == kMouseChannel) return;
  From(session).controlChannelOpen_ = true;
}

void RemoteSession::OnRtcChannelMessage(void* session, const std::uint8_t* data, std::size_t length) {
  // HandleChannelMessage reads data[0], so an empty message has to stop here.
  if (data == nullptr || length == 0) return;
  From(session).HandleChannelMessage(data, length);
}

void RemoteSession::HandleChannelMessage(const std::uint8_t* data, std::size_t length) {
  // Counted before the content is looked at: even an unknown message is progress for IsDead.
  ++channelMessageCount_;
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  if (data[0] == '{') {
    // The word may also stand in another field, so the parsed type decides; a message of another
    // type falls through to the ordinary input handling.
    if (ContainsSasType(text)) {
      JsonValue message = ParseJson(text);
      if (ReadJsonStringMember(message, "type", "") == "sas") {
        // A repeat within 500 ms is dropped without a reply, and never reaches HandleJsonInput.
        if (AcceptThrottled(lastSasMs_, SessionTickMs(), kSasIntervalMs)) HandleSasRequest();
        return;
      }
    }
    // The first byte selects the format: '{' is JSON, 1 to 6 is binary input. The plain text below
    // starts with 'r', so the three cannot be confused.
    HandleJsonInput(input_, text);
  } else if (data[0] >= 1 && data[0] <= 6) {
    HandleBinaryInput(input_, data, length);
  } else if (text == "request-keyframe") {
    // Limits only requests by channel message; OnRtcKeyframeRequest sets the same flag without a
    // limit.
    if (AcceptThrottled(lastKeyframeRequestMs_, SessionTickMs(), kKeyframeRequestIntervalMs)) {
      stats_->keyframeRequested = true;
    }
  }
}

void RemoteSession::HandleSasRequest() {
  ReleaseAllInput(input_);  // no modifier stays down behind the secure desktop
  const bool ok = RequestSendSas();
  SendControlMessage(ok ? R"({"type":"sas-result","ok":true})" : R"({"type":"sas-result","ok":false})");
}

void RemoteSession::SendControlMessage(const std::string& text) {
  // rtc_ is null when creation failed and from the moment the destructor starts closing the
  // transport.
  if (rtc_ == nullptr || !controlChannelOpen_) return;
  RtcSendData(rtc_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());  // dropped when it cannot go
}

void RemoteSession::VideoSink(const EncodedVideoFrame& frame, std::uint32_t rtpTimestamp) {
  if (rtc_ == nullptr || frame.data == nullptr || frame.size == 0) return;
  RtcVideoFrame video{};
  // HandleOffer sets codec_ before it starts the pipeline, so the first frame already carries the
  // negotiated codec.
  video.codec = codec_;
  video.data = frame.data;
  video.size = frame.size;
  video.lengthPrefixed = 0;  // Annex B start codes, parameter sets in band
  video.rtpTimestamp = rtpTimestamp;
  video.keyframe = frame.keyframe ? 1 : 0;
  RtcSendVideoFrame(rtc_, &video);
}

void RemoteSession::DisplayRectChanged(const RECT& rect) { input_.SetDisplayRect(rect); }

void RemoteSession::SendCursorEmbedded(bool embedded) {
  SendControlMessage(embedded ? R"({"type":"cursor-embedded","embedded":true})"
                              : R"({"type":"cursor-embedded","embedded":false})");
}

// The CSS cursor names the pipeline reports are plain words; they go unescaped.
void RemoteSession::SendCursorShape(const std::string& cssCursor) {
  SendControlMessage(R"({"type":"cursor-shape","cursor":")" + cssCursor + "\"}");
}

void RemoteSession::AudioSink(const std::uint8_t* data, std::int32_t length, std::uint32_t timestamp) {
  // The length is signed: a negative one must be refused before the cast turns it into a huge
  // size.
  if (rtc_ == nullptr || data == nullptr || length <= 0) return;
  RtcSendAudio(rtc_, data, static_cast<std::size_t>(length), timestamp);
}

// The lambdas hold a bare `this` and no reference to the session, so the pipeline must be gone
// before the session's members are; the destructor sees to that.
PipelineCallbacks RemoteSession::MakePipelineCallbacks() {
  return PipelineCallbacks{
      .videoSink = [this](const EncodedVideoFrame& frame, std::uint32_t timestamp) { VideoSink(frame, timestamp); },
      .displayRectChanged = [this](const RECT& rect) { DisplayRectChanged(rect); },
      .pipelineStopped = [this] { PipelineStopped(); },
      .sendCursorEmbedded = [this](bool embedded) { SendCursorEmbedded(embedded); },
      .sendCursorShape = [this](const std::string& cursor) { SendCursorShape(cursor); },
  };
}

}  // namespace brindle
