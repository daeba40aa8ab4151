// The browser's offer and the host's answer: first negotiation (ICE, DTLS, SCTP and the RTP
// streams wired up, the network thread started) and later offers on the same transport.
#include <cstring>

#include "rtc/sctp/data_channel.h"
#include "rtc/dtls/dtls_transport.h"
#include "rtc/rtc_net_util.h"
#include "rtc/rtc_network_loop.h"
#include "rtc/rtc_session.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/sdp/sdp_answer.h"
#include "rtc/sdp/sdp_offer.h"

namespace {

constexpr std::size_t kMinAnswerCapacity = 256;
constexpr std::int32_t kDefaultPeerMaxMessage = 65536;
constexpr std::uint16_t kDefaultSctpPort = 5000;
constexpr std::uint16_t kMinMtuForBudget = 40;
constexpr std::uint16_t kIpUdpOverheadBytes = 20;

bool BadArguments(RtcSession* session, const char* offer, const char* const* hostAddresses, char* answer,
                  std::size_t capacity) {
  return !session || !offer || !hostAddresses || !answer || capacity < kMinAnswerCapacity;
}

// RFC 8841 section 6: 0 means the peer takes messages of any size; the host caps what it sends.
std::int32_t PeerMaxMessage(const RtcOfferInfo& offer) {
  if (offer.maxMessageSize <= 0) return kDefaultPeerMaxMessage;
  return offer.maxMessageSize > kSdpMaxMessageSize ? kSdpMaxMessageSize : offer.maxMessageSize;
}

std::uint16_t VideoPacketBudget(std::uint16_t mtu) {
  std::uint16_t budget = mtu <= kMinMtuForBudget ? kVideoPacketBudgetBytes
                                                  : static_cast<std::uint16_t>(mtu - kIpUdpOverheadBytes);
  return budget > kVideoPacketBudgetBytes ? kVideoPacketBudgetBytes : budget;
}

void ApplyAudio(RtcSession* session, const RtcOfferInfo& offer) {
  const bool on = offer.hasAudio && offer.audioPayloadType > 0;
  session->audioPayloadType.store(on ? static_cast<std::uint8_t>(offer.audioPayloadType) : 0,
                                  std::memory_order_release);
  session->audioStereo.store(on && offer.audioStereo ? 1 : 0, std::memory_order_release);
  session->audioEnabled.store(on ? 1 : 0, std::memory_order_release);
}

int32_t SctpPacketLimit(void* userData) {
  return static_cast<int32_t>(DtlsMaxWritePayload(static_cast<RtcSession*>(userData)->dtls));
}

void StoreCandidates(RtcSession* session) {
  for (int i = 0; i < session->offer.candidateCount && session->ice.candidateCount < kIceMaxRemoteCandidates; ++i) {
    // Refused candidates (not an address, outside the tailnet, wrong family) are skipped.
    IceAddRemoteCandidate(&session->ice, session->offer.candidates[i].address, session->offer.candidates[i].port);
  }
}

int CreateAssociation(RtcSession* session) {
  const std::uint16_t port =
      session->offer.sctpPort > 0 && session->offer.sctpPort <= 65535 ? static_cast<std::uint16_t>(session->offer.sctpPort)
                                                                     : kDefaultSctpPort;
  SctpAssociationConfig config{};
  config.localPort = port;
  config.remotePort = port;
  config.isClient = 0;
  config.userData = session;
  config.output = RtcSctpOutput;
  config.packetLimit = SctpPacketLimit;
  config.onOpen = RtcNotifyChannelOpen;
  config.onMessage = RtcNotifyChannelMessage;
  session->sctp = SctpAssociationCreate(&config);
  return session->sctp ? 0 : -1;
}

void RecordNegotiation(RtcSession* session) {
  const RtcOfferInfo& offer = session->offer;
  std::lock_guard<std::mutex> lock(session->statsLock);
  RtcStats& s = session->stats;
  s.codec = offer.codec;
  s.h264PayloadType = offer.h264PayloadType;
  s.videoPayloadType = offer.videoPayloadType;
  s.rtxPayloadType = offer.rtxPayloadType;
  s.transportCcId = offer.transportCcId;
  s.targetBitrate = session->bwe.targetBps;
  s.estimateBitrate = session->bwe.targetBps;
  std::memcpy(s.profileLevelId, offer.profileLevelId, sizeof(s.profileLevelId));
  s.profileLevelId[sizeof(s.profileLevelId) - 1] = '\0';
  std::memset(s.hevcFmtp, 0, sizeof(s.hevcFmtp));
  if (offer.codec == kSdpCodecH265) {
    char fmtp[kHevcFmtpCapacity];
    const int length = RewriteHevcFmtp(offer.videoFmtp, fmtp);
    // The snapshot keeps the first 127 characters of a longer line.
    if (length > 0) std::memcpy(s.hevcFmtp, fmtp, length < 128 ? static_cast<std::size_t>(length) : 127);
  }
}

RtcAnswerParams AnswerParams(RtcSession* session, const RtcOfferInfo* offer, bool dataOn,
                             const char* const* hostAddresses) {
  RtcAnswerParams params{};
  params.offer = offer;
  params.localUfrag = session->ice.localUfrag;
  params.localPwd = session->ice.localPwd;
  params.localFingerprint = DtlsGetFingerprint(session->dtls);
  params.isServer = 1;
  params.videoSsrc = session->videoSsrc;
  params.rtxSsrc = session->rtxSsrc;
  params.audioSsrc = session->audioSsrc;
  params.audioOn = offer->hasAudio ? 1 : 0;
  params.dataOn = dataOn ? 1 : 0;
  params.version = session->answerVersion;
  params.localPort = session->localPort;
  params.hostAddresses = hostAddresses;
  // The host announces one candidate: the first address of the list.
  params.hostAddressCount = 1;
  return params;
}

}  // namespace

int RtcHandleOffer(RtcSession* session, const char* offerText, const char* const* hostAddresses,
                   std::size_t hostAddressCount, char* answer, std::size_t answerCapacity) {
  if (BadArguments(session, offerText, hostAddresses, answer, answerCapacity) || hostAddressCount == 0) return -1;
  if (session->negotiated) return -2;
  RtcOfferInfo& offer = session->offer;
  if (ParseSdpOffer(offerText, session->preferredCodec[0] ? session->preferredCodec : nullptr, &offer) != 0 ||
      offer.setupRole == kSdpSetupPassive) {
    return -3;
  }
  session->dtlsServer = 1;
  if (IceSetRemoteCredentials(&session->ice, offer.iceUfrag, offer.icePwd) != 0) return -3;
  StoreCandidates(session);

  {
    std::lock_guard<std::mutex> lock(session->sessionLock);
    RtpStreamInit(&session->videoStream, session->videoSsrc, offer.videoPayloadType,
                  VideoPacketBudget(session->config.mtu));
    RtpSetPlayoutDelayExtId(&session->videoStream, offer.playoutDelayId);
    RtpSetTransportCcExtId(&session->videoStream, offer.transportCcId);
    RtpStreamInit(&session->audioStream, session->audioSsrc, static_cast<std::uint8_t>(offer.audioPayloadType),
                  kAudioPacketBudgetBytes);
  }
  session->videoSendable.store(IsVideoSendable(offer) ? 1 : 0, std::memory_order_release);
  ApplyAudio(session, offer);

  if (offer.hasData) {
    session->peerMaxMessageSize.store(PeerMaxMessage(offer), std::memory_order_release);
    if (CreateAssociation(session) != 0) return -4;
  }
  BweInit(&session->bwe, session->minBitrate.load(std::memory_order_acquire),
          session->maxBitrate.load(std::memory_order_acquire));
  session->bitrateReset.store(0, std::memory_order_release);
  if (DtlsSetup(session->dtls, 1, offer.fingerprint, RtcDtlsSendDatagram, session) != 0) return -4;

  RtcAnswerParams params = AnswerParams(session, &offer, offer.hasData != 0, hostAddresses);
  if (WriteSdpAnswer(&params, answer, answerCapacity) != 0) return -5;
  RecordNegotiation(session);
  session->negotiated = 1;
  return RtcStartNetworkThread(session);
}

int RtcRenegotiate(RtcSession* session, const char* offerText, const char* const* hostAddresses,
                   std::size_t hostAddressCount, char* answer, std::size_t answerCapacity) {
  if (BadArguments(session, offerText, hostAddresses, answer, answerCapacity) || hostAddressCount == 0) return -1;
  if (!session->negotiated || session->closing.load(std::memory_order_acquire)) return -2;
  const RtcOfferInfo& first = session->offer;
  const char* codec = first.hasVideo ? (first.codec == kSdpCodecH265 ? "H265" : "H264")
                                     : (session->preferredCodec[0] ? session->preferredCodec : nullptr);
  RtcOfferInfo next;
  if (ParseSdpOffer(offerText, codec, &next) != 0) return -3;
  if (first.hasVideo && next.hasVideo &&
      (std::strcmp(first.videoMid, next.videoMid) != 0 || first.codec != next.codec ||
       first.videoPayloadType != next.videoPayloadType ||
       (first.rtxPayloadType != 0 && first.rtxPayloadType != next.rtxPayloadType))) {
    return -4;
  }
  if (first.hasVideo && next.hasVideo) {
    // What the browser already decodes stays as negotiated.
    next.h264PayloadType = first.h264PayloadType;
    std::memcpy(next.profileLevelId, first.profileLevelId, sizeof(next.profileLevelId));
    std::memcpy(next.videoFmtp, first.videoFmtp, sizeof(next.videoFmtp));
    next.playoutDelayId = first.playoutDelayId;
    next.transportCcId = first.transportCcId;
    next.nack = first.nack;
    next.pli = first.pli;
    next.fir = first.fir;
    next.transportCc = first.transportCc;
  }
  ++session->answerVersion;
  const bool dataOn = next.hasData && session->sctp;
  RtcAnswerParams params = AnswerParams(session, &next, dataOn, hostAddresses);
  if (WriteSdpAnswer(&params, answer, answerCapacity) != 0) {
    --session->answerVersion;
    return -5;
  }
  if (next.hasData) session->peerMaxMessageSize.store(PeerMaxMessage(next), std::memory_order_release);
  session->videoSendable.store(IsVideoSendable(next) ? 1 : 0, std::memory_order_release);
  ApplyAudio(session, next);
  return 0;
}
