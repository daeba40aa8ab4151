#include "rtc/rtcp_handler.h"

#include <cstring>

#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"
#include "rtc/rtx_sender.h"
#include "rtc/srtp/srtp_session.h"

namespace {

constexpr std::size_t kMaxRtcpDatagramBytes = 2048;
constexpr std::size_t kMinTransportFeedbackBytes = 20;
// Room for SRTCP's index and tag after the report.
constexpr std::size_t kSenderReportBufferBytes = kSenderReportBytes + 32;

bool SendReport(RtcSession* s, SrtpSession* srtp, std::uint8_t* report) {
  std::size_t length = kSenderReportBytes;
  if (SrtpProtectRtcp(srtp, report, &length, kSenderReportBufferBytes) != 0) return false;
  return RtcSendToPeer(s, report, static_cast<int>(length)) == 0;
}

}  // namespace

void HandleIncomingRtcp(RtcSession* session, const std::uint8_t* datagram, std::size_t length) {
  HandleIncomingRtcpAt(session, datagram, length, NowUs(), UnixTimeUs());
}

void HandleIncomingRtcpAt(RtcSession* s, const std::uint8_t* datagram, std::size_t length, std::int64_t nowUs,
                          std::int64_t unixTimeUs) {
  SrtpSession* srtp = s->srtp.load(std::memory_order_acquire);
  if (!srtp || !datagram || length > kMaxRtcpDatagramBytes) return;
  std::uint8_t packet[kMaxRtcpDatagramBytes];
  std::memcpy(packet, datagram, length);
  if (SrtpUnprotectRtcp(srtp, packet, &length) != 0) return;

  RtcpSummary summary;
  ParseRtcpCompound(packet, length, s->videoSsrc, unixTimeUs, &s->fir, &summary);
  if (summary.receiverReport || summary.pli || summary.fir || summary.nack) {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.receiverReportsReceived += summary.receiverReport;
    s->stats.pliReceived += summary.pli;
    s->stats.firReceived += summary.fir;
    s->stats.nackReceived += summary.nack;
    if (summary.receiverReport && summary.rttMs > 0) {
      s->stats.rttMs = summary.rttMs;
      s->pacerRttMs = summary.rttMs;
    }
  }
  if (summary.rttMs > 0) {
    RtpSetPlayoutDelayHint(&s->videoStream, summary.rttMs);
    BweOnRtt(&s->bwe, summary.rttMs, nowUs);
  }
  if (summary.nackedCount) RetransmitNackedAt(s, summary.nacked, summary.nackedCount, nowUs);

  if (summary.transportCc && summary.transportCcLength >= kMinTransportFeedbackBytes) {
    std::uint32_t target = 0;
    int r = BweOnTransportFeedback(&s->bwe, summary.transportCcPacket,
                                   static_cast<std::uint32_t>(summary.transportCcLength), nowUs, &target);
    if (r >= 0) {
      std::lock_guard<std::mutex> lock(s->statsLock);
      s->stats.targetBitrate = s->stats.estimateBitrate = s->bwe.targetBps;
    }
    if (r == 1) RtcNotifyTargetBitrate(s, target);
  }
  if (summary.pli || summary.fir) RtcRequestKeyframe(s);
}

int SendSenderReports(RtcSession* session) { return SendSenderReportsAt(session, NowMs(), UnixTimeUs()); }

int SendSenderReportsAt(RtcSession* s, std::uint64_t nowMs, std::int64_t unixTimeUs) {
  SrtpSession* srtp = s->srtp.load(std::memory_order_acquire);
  if (!s->connected.load(std::memory_order_acquire) || !s->ice.selectedSet || !srtp) return 0;
  int sent = 0;
  std::uint8_t report[kSenderReportBufferBytes];
  bool haveVideo;
  {
    // The capture thread advances the video stream under this lock.
    std::lock_guard<std::mutex> lock(s->sessionLock);
    haveVideo = s->videoStream.packetsSent > 0;
    if (haveVideo) BuildVideoSenderReport(&s->videoStream, unixTimeUs, nowMs, report);
  }
  if (haveVideo && SendReport(s, srtp, report)) sent++;
  if (s->audioStream.packetsSent > 0) {
    BuildSenderReport(&s->audioStream, kAudioClockRate, unixTimeUs, nowMs, report);
    if (SendReport(s, srtp, report)) sent++;
  }
  if (sent) {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.senderReportsSent += sent;
  }
  return sent;
}
