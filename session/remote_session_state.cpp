// Liveness and the summary the host reads every second.
#include <chrono>

#include "rtc/rtc_session.h"
#include "session/remote_session.h"

namespace brindle {
namespace {
constexpr std::chrono::seconds kConnectTimeout{40};
}  // namespace

bool RemoteSession::IsDead() {
  if (closed_) return true;
  // Before the first connection only age counts: a session that never connects is dead after more
  // than 40 s, measured on the steady clock from its construction.
  if (!connected_) return SessionSteadyNow() - createdAt_ > kConnectTimeout;
  if (rtc_ == nullptr) return true;
  RtcStats stats{};
  RtcGetStats(rtc_, &stats);
  // The sum has no meaning as an amount; UpdateLiveness only tests whether it changed. One more
  // channel message or receiver report is enough to restart the silence clock.
  const std::uint64_t progress = channelMessageCount_.load() + static_cast<std::uint64_t>(stats.nackReceived) +
                                 static_cast<std::uint64_t>(stats.firReceived) +
                                 static_cast<std::uint64_t>(stats.pliReceived) +
                                 static_cast<std::uint64_t>(stats.receiverReportsReceived);
  // UpdateLiveness writes to the tracker, so each call of IsDead also moves its state and two
  // callers must not overlap.
  std::lock_guard lock(livenessMutex_);
  return UpdateLiveness(liveness_, SessionTickMs(), stats.connected != 0, stats.receiverReportsReceived > 0, progress,
                        static_cast<std::uint64_t>(stats.framesSent));
}

SessionSummary RemoteSession::Summary() {
  SessionSummary summary;
  auto states = [&summary](const char* connection, const char* ice) {
    summary.connectionState = connection;
    summary.iceState = ice;
  };
  RtcStats stats{};
  // The first matching state wins, so a closed session reads "closed" even while its transport
  // still reports a connection.
  if (closed_) {
    states("closed", "closed");
  } else if (rtc_ == nullptr) {
    states("new", "new");
  } else {
    RtcGetStats(rtc_, &stats);
    if (stats.connected) {
      states("connected", "connected");
    } else if (stats.iceConnected) {
      // A network path is found but the transport is not connected yet, hence the two different
      // words.
      states("connecting", "connected");
    } else if (offerApplied_) {
      states("connecting", "checking");
    } else {
      states("new", "new");
    }
  }
  summary.lastConnected = lastConnected_.load();
  // Taken only after the transport was asked, so the stats lock covers just the copying.
  std::lock_guard lock(stats_->mutex);
  summary.encoder = stats_->encoder;
  summary.capture = stats_->capture;
  summary.colorConvert = stats_->colorConvert;
  summary.error = stats_->error;
  summary.width = stats_->frameWidth;
  summary.height = stats_->frameHeight;
  summary.fps = stats_->captureFps;
  summary.framesEncoded = stats_->framesEncoded;
  return summary;
}

}  // namespace brindle
