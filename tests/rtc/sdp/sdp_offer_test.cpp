#include "rtc/sdp/sdp_offer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "rtc/sdp/sdp_payload.h"
#include "tests/rtc/sdp_test_offers.h"

namespace {

using namespace brindle::rtc_test;

// The record is large (about 6 KiB); keep it off the test's stack.
struct Parsed {
  std::unique_ptr<RtcOfferInfo> info = std::make_unique<RtcOfferInfo>();
  int result = 0;
};

Parsed Parse(const std::string& offer, const char* preferred = nullptr) {
  Parsed parsed;
  parsed.result = ParseSdpOffer(offer.c_str(), preferred, parsed.info.get());
  return parsed;
}

std::string OfferWithVideo(const std::string& payloads, const std::string& attributes) {
  return std::string(kSessionPart) + VideoSection(payloads, attributes) + AudioSection() + DataSection();
}

TEST(ParseSdpOffer, ReadsTheStandardOffer) {
  const Parsed p = Parse(StandardOffer());
  ASSERT_EQ(p.result, 0);
  const RtcOfferInfo& o = *p.info;
  EXPECT_STREQ(o.iceUfrag, "Xy12");
  EXPECT_STREQ(o.icePwd, "abcdefghijklmnopqrstuvwx");
  EXPECT_STREQ(o.fingerprint,
               "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
  EXPECT_EQ(o.setupRole, kSdpSetupActpass);
  EXPECT_EQ(o.hasVideo, 1);
  EXPECT_STREQ(o.videoMid, "0");
  EXPECT_EQ(o.codec, kSdpCodecH264);
  EXPECT_EQ(o.videoPayloadType, 96);
  EXPECT_EQ(o.h264PayloadType, 96);
  EXPECT_EQ(o.rtxPayloadType, 97);
  EXPECT_STREQ(o.profileLevelId, "42e01f");
  EXPECT_EQ(o.packetizationMode, 1);
  EXPECT_STREQ(o.videoFmtp, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
  EXPECT_EQ(o.rtcpMux, 1);
  EXPECT_EQ(o.nack, 1);
  EXPECT_EQ(o.pli, 1);
  EXPECT_EQ(o.fir, 1);
  EXPECT_EQ(o.transportCc, 1);
  EXPECT_EQ(o.transportCcId, 3);
  EXPECT_EQ(o.playoutDelayId, 12);
  EXPECT_EQ(o.hasAudio, 1);
  EXPECT_STREQ(o.audioMid, "1");
  EXPECT_EQ(o.audioPayloadType, 111);
  EXPECT_EQ(o.audioStereo, 1);
  EXPECT_STREQ(o.audioFmtp, "minptime=10;useinbandfec=1;stereo=1");
  EXPECT_EQ(o.hasData, 1);
  EXPECT_STREQ(o.dataMid, "2");
  EXPECT_EQ(o.sctpPort, 5000);
  EXPECT_EQ(o.maxMessageSize, 262144);
  EXPECT_EQ(o.videoIndex, 0);
  EXPECT_EQ(o.audioIndex, 1);
  EXPECT_EQ(o.dataIndex, 2);
  EXPECT_EQ(o.mediaLineCount, 3);
  EXPECT_STREQ(o.mediaLines[0].media, "video");
  EXPECT_STREQ(o.mediaLines[0].proto, "UDP/TLS/RTP/SAVPF");
  EXPECT_STREQ(o.mediaLines[0].format, "96");
  EXPECT_EQ(o.mediaLines[0].port, 9);
  EXPECT_EQ(o.mediaLines[0].direction, kSdpRecvOnly);
  EXPECT_EQ(o.bundleMidCount, 3);
  EXPECT_STREQ(o.bundleMids[2], "2");
  EXPECT_EQ(o.candidateCount, 0);
}

TEST(ParseSdpOffer, RejectsNullArguments) {
  RtcOfferInfo info;
  EXPECT_EQ(ParseSdpOffer(nullptr, nullptr, &info), -1);
  EXPECT_EQ(ParseSdpOffer(StandardOffer().c_str(), nullptr, nullptr), -1);
}

TEST(ParseSdpOffer, ChoosesTheBestH264Payload) {
  struct Case {
    const char* name;
    std::string payloads;
    std::string attributes;
    int result;
    int payloadType;
    const char* profileLevelId;
  };
  const Case cases[] = {
      {"High beats Baseline",
       "96 98 102",
       H264Payload(96, "profile-level-id=42e01f;packetization-mode=1") +
           H264Payload(98, "profile-level-id=42001f;packetization-mode=1") +
           H264Payload(102, "profile-level-id=640032;packetization-mode=1"),
       0, 102, "640032"},
      {"mode 0 is never chosen",
       "96 98",
       H264Payload(96, "profile-level-id=640032;packetization-mode=0") +
           H264Payload(98, "profile-level-id=42001f;packetization-mode=1"),
       0, 98, "42001f"},
      {"only mode 0 and no H.265", "96", H264Payload(96, "profile-level-id=42e01f;packetization-mode=0"), -2, 0, ""},
      {"no packetization-mode means mode 0", "96", H264Payload(96, "profile-level-id=42e01f"), -2, 0, ""},
      {"absent profile-level-id becomes 42e01f", "100", H264Payload(100, "packetization-mode=1"), 0, 100, "42e01f"},
      {"equal scores keep the lower payload type",
       "104 100",
       H264Payload(104, "profile-level-id=4D001F;packetization-mode=1") +
           H264Payload(100, "profile-level-id=4d001f;packetization-mode=1"),
       0, 100, "4d001f"},
      // A profile-level-id with non-hexadecimal text scores 0, below every well-formed one.
      {"non-hexadecimal profile-level-id loses",
       "96 98",
       H264Payload(96, "profile-level-id=6400zz;packetization-mode=1") +
           H264Payload(98, "profile-level-id=42e00a;packetization-mode=1"),
       0, 98, "42e00a"},
      {"non-hexadecimal profile-level-id alone is still usable", "96",
       H264Payload(96, "profile-level-id=6400zz;packetization-mode=1"), 0, 96, "6400zz"},
      {"no video payload at all", "96", "a=rtpmap:96 VP8/90000\r\n", -2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(OfferWithVideo(c.payloads, c.attributes));
    EXPECT_EQ(p.result, c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(p.info->codec, kSdpCodecH264);
    EXPECT_EQ(p.info->videoPayloadType, c.payloadType);
    EXPECT_EQ(p.info->h264PayloadType, c.payloadType);
    EXPECT_STREQ(p.info->profileLevelId, c.profileLevelId);
  }
}

TEST(ParseSdpOffer, ChoosesTheCodecByPreference) {
  const std::string attributes = H264Payload(96, "profile-level-id=42e01f;packetization-mode=1") +
                                 H265Payload(49, "level-id=93;profile-id=1;tier-flag=0;tx-mode=SRST") +
                                 RtxPayload(50, 49) + RtxPayload(97, 96);
  const std::string offer = OfferWithVideo("96 97 49 50", attributes);
  struct Case {
    const char* preferred;
    int codec;
    int payloadType;
    int rtx;
  };
  const Case cases[] = {
      {"HEVC", kSdpCodecH265, 49, 50}, {"h265", kSdpCodecH265, 49, 50}, {"H264", kSdpCodecH264, 96, 97},
      {nullptr, kSdpCodecH264, 96, 97}, {"VP9", kSdpCodecH264, 96, 97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred == nullptr ? "none" : c.preferred);
    const Parsed p = Parse(offer, c.preferred);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info->codec, c.codec);
    EXPECT_EQ(p.info->videoPayloadType, c.payloadType);
    EXPECT_EQ(p.info->rtxPayloadType, c.rtx);
    EXPECT_EQ(p.info->h264PayloadType, c.codec == kSdpCodecH264 ? 96 : 0);
  }
  // Without an H.264 candidate H.265 is taken whatever the preference.
  const Parsed only265 = Parse(OfferWithVideo("49", H265Payload(49, "level-id=93")), "H264");
  ASSERT_EQ(only265.result, 0);
  EXPECT_EQ(only265.info->codec, kSdpCodecH265);
  EXPECT_STREQ(only265.info->videoFmtp, "level-id=93");
  EXPECT_EQ(only265.info->pli, 1);
  EXPECT_EQ(only265.info->nack, 0);
}

TEST(ParseSdpOffer, ScoresH265ByProfileAndLevel) {
  struct Case {
    const char* name;
    std::string payloads;
    std::string attributes;
    int payloadType;
  };
  const Case cases[] = {
      {"higher level wins", "49 51", H265Payload(49, "profile-id=1;level-id=93") + H265Payload(51, "profile-id=1;level-id=120"), 51},
      {"equal scores keep the lower type", "51 49", H265Payload(51, "profile-id=1;level-id=93") + H265Payload(49, "profile-id=1;level-id=93"), 49},
      {"Main beats other profiles", "49 51", H265Payload(49, "profile-id=2;level-id=186") + H265Payload(51, "profile-id=1;level-id=93"), 51},
      {"max-recv-level-id counts before level-id", "49 51",
       H265Payload(49, "profile-id=1;level-id=93;max-recv-level-id=150") + H265Payload(51, "profile-id=1;level-id=120"), 49},
      {"HEVC encoding name", "49", "a=rtpmap:49 HEVC/90000\r\n", 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(OfferWithVideo(c.payloads, c.attributes), "H265");
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info->codec, kSdpCodecH265);
    EXPECT_EQ(p.info->videoPayloadType, c.payloadType);
    EXPECT_EQ(p.info->h264PayloadType, 0);
  }
}

TEST(ParseSdpOffer, PayloadScoresFollowTheTable) {
  struct Case {
    const char* profileLevelId;
    int score;
  };
  const Case cases[] = {
      {"", 1000}, {"640032", 1500 + 0x32}, {"640c1f", 1500 + 0x1f}, {"4d001f", 1300 + 0x1f},
      {"4d401f", 1300 + 0x1f}, {"42e01f", 1200 + 0x1f}, {"42001f", 1100 + 0x1f}, {"f4001f", 1100 + 0x1f},
      {"6400", 1500}, {"42e01", 1200}, {"4200zz", 0}, {"42 e01f", 0}, {"-42e01", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profileLevelId);
    SdpPayloadInfo payload{};
    std::strcpy(payload.profileLevelId, c.profileLevelId);
    EXPECT_EQ(ScoreH264Payload(payload), c.score);
  }
}

TEST(ParseSdpOffer, ReadsFmtpParameters) {
  SdpPayloadInfo payload{};
  payload.apt = -1;
  ParseFmtpLine(" ;Packetization-Mode=1; PROFILE-LEVEL-ID=64001F  ;apt=200;level-id=300;max-recv-level-id=93 ;x=1",
                &payload);
  EXPECT_EQ(payload.packetizationMode, 1);
  EXPECT_STREQ(payload.profileLevelId, "64001f");
  EXPECT_EQ(payload.apt, -1);  // Above 127.
  EXPECT_EQ(payload.levelId, 0);  // 256 and above is no small number.
  EXPECT_EQ(payload.maxRecvLevelId, 93);
  ParseFmtpLine("apt=96", &payload);
  EXPECT_EQ(payload.apt, 96);
  EXPECT_STREQ(payload.fmtp, "apt=96");
}

TEST(ParseSdpOffer, ReadsRtcpFeedbackIncludingTheWildcard) {
  const std::string attributes = "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
                                 "a=rtcp-fb:* nack\r\na=rtcp-fb:*  transport-cc\r\na=rtcp-fb:96 NACK PLI\r\n"
                                 "a=rtcp-fb:98 ccm fir\r\n";
  const Parsed p = Parse(OfferWithVideo("96", attributes));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.info->nack, 1);
  EXPECT_EQ(p.info->transportCc, 1);
  EXPECT_EQ(p.info->pli, 1);
  EXPECT_EQ(p.info->fir, 0);
}

TEST(ParseSdpOffer, ReadsHeaderExtensionIds) {
  struct Case {
    const char* line;
    int transportCcId;
  };
  const Case cases[] = {
      {"a=extmap:5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 5},
      {"a=extmap:7/sendonly http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 7},
      {"a=extmap:15 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 0},
      {"a=extmap:0 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 0},
      {"a=extmap:4/sideways http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 0},
      {"a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-02", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string offer = StandardOffer();
    offer = ReplaceFirst(offer, "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
                         c.line);
    const Parsed p = Parse(offer);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info->transportCcId, c.transportCcId);
    EXPECT_EQ(p.info->playoutDelayId, 12);
  }
}

TEST(ParseSdpOffer, RefusesBadIceCredentials) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  const Case cases[] = {
      {"empty ufrag", "a=ice-ufrag:Xy12", "a=ice-ufrag:"},
      {"ufrag of 257", "a=ice-ufrag:Xy12", "a=ice-ufrag:" + std::string(257, 'u')},
      {"empty password", "a=ice-pwd:abcdefghijklmnopqrstuvwx", "a=ice-pwd:"},
      {"no fingerprint", "a=fingerprint:sha-256 ", "a=fingerprint:sha-1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string offer = std::string(kSessionPart) +
                        VideoSection("96", H264Payload(96, "packetization-mode=1"));
    EXPECT_EQ(Parse(ReplaceFirst(offer, c.from, c.to)).result, -2);
  }
  std::string offer = std::string(kSessionPart) + VideoSection("96", H264Payload(96, "packetization-mode=1"));
  const Parsed longest = Parse(ReplaceFirst(offer, "a=ice-ufrag:Xy12", "a=ice-ufrag:" + std::string(256, 'u')));
  ASSERT_EQ(longest.result, 0);
  EXPECT_EQ(std::strlen(longest.info->iceUfrag), 256u);
}

TEST(ParseSdpOffer, VideoSectionCredentialsWinOverSessionLevel) {
  const std::string session = std::string(kSessionPart) + "a=ice-ufrag:session\r\na=ice-pwd:sessionpassword012345678\r\n"
                              "a=fingerprint:SHA-256 00:11\r\na=setup:passive\r\n";
  const std::string audioFirst = ReplaceFirst(AudioSection(), "a=ice-ufrag:Xy12", "a=ice-ufrag:audio");
  const std::string offer = session + audioFirst + VideoSection("96", H264Payload(96, "packetization-mode=1"), "0");
  const Parsed p = Parse(offer);
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.info->iceUfrag, "Xy12");
  EXPECT_STREQ(p.info->icePwd, "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(std::strncmp(p.info->fingerprint, "AB:CD", 5), 0);
  EXPECT_EQ(p.info->setupRole, kSdpSetupActpass);  // The video section's actpass came last.
  EXPECT_EQ(p.info->videoIndex, 1);
  EXPECT_EQ(p.info->audioIndex, 0);

  // Session-level values stand when no section gives its own.
  std::string bare = std::string(kSessionPart) + "a=ice-ufrag:session\r\na=ice-pwd:sessionpassword012345678\r\n"
                     "a=fingerprint:SHA-256 aa:bb\r\na=setup:ACTIVE\r\n"
                     "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
  const Parsed q = Parse(bare);
  ASSERT_EQ(q.result, 0);
  EXPECT_STREQ(q.info->iceUfrag, "session");
  EXPECT_STREQ(q.info->fingerprint, "AA:BB");
  EXPECT_EQ(q.info->setupRole, kSdpSetupActive);
  EXPECT_STREQ(q.info->videoMid, "0");  // Defaulted.
}

TEST(ParseSdpOffer, ReadsDataChannelLimits) {
  struct Case {
    const char* line;
    int maxMessageSize;
  };
  const Case cases[] = {
      {"a=max-message-size:0", 262144}, {"a=max-message-size:1048576", 262144},
      {"a=max-message-size:12x", 65536}, {"a=max-message-size:1200", 1200},
      {"a=max-message-size:99999999999999999999", 262144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string offer =
        ReplaceFirst(StandardOffer(), "a=max-message-size:262144", c.line);
    const Parsed p = Parse(offer);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info->maxMessageSize, c.maxMessageSize);
  }
  const Parsed port = Parse(ReplaceFirst(StandardOffer(), "a=sctp-port:5000", "a=sctp-port:5001"));
  EXPECT_EQ(port.info->sctpPort, 5001);
  const Parsed badPort = Parse(ReplaceFirst(StandardOffer(), "a=sctp-port:5000", "a=sctp-port:70000"));
  EXPECT_EQ(badPort.info->sctpPort, 5000);
}

TEST(ParseSdpOffer, AcceptsOnlyUsableCandidates) {
  std::string candidates;
  const char* lines[] = {
      "a=candidate:1 1 udp 2122260223 192.168.1.5 50000 typ host generation 0",
      "a=candidate:2 1 tcp 1518280447 192.168.1.5 9 typ host tcptype active",
      "a=candidate:3 2 udp 2122260222 192.168.1.5 50001 typ host",
      "a=candidate:4 1 udp 2122260223 192.168.1.6 0 typ host",
      "a=candidate:5 1 udp 2122260223 4f2b1c6e-1234-4d2a-9a1e-2b3c4d5e6f70.local 50002 typ host",
      "a=candidate:6 1 UDP 2122260223 fd7a:115c:a1e0::1 50003 typ host",
      "a=candidate:7 1 udp 2122260223 192.168.1.5 50000 typ host",  // Duplicate of the first.
      "a=candidate:8 1 udp 1686052607 203.0.113.9 40000 typ srflx raddr 0.0.0.0 rport 0",
      "a=candidate:9 1 udp 2122260223 192.168.1.7",  // Too few fields.
  };
  for (const char* line : lines) candidates += std::string(line) + "\r\n";
  const Parsed p = Parse(StandardOffer() + candidates);
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.info->candidateCount, 3);
  EXPECT_STREQ(p.info->candidates[0].address, "192.168.1.5");
  EXPECT_EQ(p.info->candidates[0].port, 50000);
  EXPECT_STREQ(p.info->candidates[1].address, "fd7a:115c:a1e0::1");
  EXPECT_STREQ(p.info->candidates[2].address, "203.0.113.9");

  std::string many;
  for (int i = 0; i < 17; ++i) {
    many += "a=candidate:" + std::to_string(i) + " 1 udp 2122260223 10.0.0." + std::to_string(i + 1) +
            " 5000 typ host\r\n";
  }
  const Parsed q = Parse(StandardOffer() + many);
  ASSERT_EQ(q.info->candidateCount, 16);
  EXPECT_STREQ(q.info->candidates[15].address, "10.0.0.16");
}

TEST(ParseSdpOffer, ClassifiesMediaLines) {
  // Port 0 is rejected unless bundle-only inside the group; a second video line is not used.
  const std::string offer = std::string(kSessionPart) + "a=sendonly\r\n" +
                            "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=rtpmap:96 H264/90000\r\n" +
                            "m=video 0 UDP/TLS/RTP/SAVPF 98\r\na=mid:1\r\na=bundle-only\r\na=recvonly\r\n" +
                            kTransport + "a=rtpmap:98 H264/90000\r\na=fmtp:98 packetization-mode=1\r\n" +
                            "m=video 9 UDP/TLS/RTP/SAVPF 100\r\na=mid:2\r\n" +
                            "m=application 9 UDP/DTLS/SCTP WebRTC-DataChannel\r\n" +
                            "m=application 9 DTLS/SCTP 5000\r\n";
  const Parsed p = Parse(offer);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.info->mediaLineCount, 5);
  EXPECT_EQ(p.info->videoIndex, 1);
  EXPECT_EQ(p.info->videoPayloadType, 98);
  EXPECT_STREQ(p.info->videoMid, "1");
  EXPECT_EQ(p.info->mediaLines[0].direction, kSdpSendOnly);  // Session-level default.
  EXPECT_EQ(p.info->mediaLines[1].direction, kSdpRecvOnly);
  EXPECT_EQ(p.info->mediaLines[1].bundleOnly, 1);
  EXPECT_EQ(p.info->dataIndex, 3);
  EXPECT_EQ(p.info->hasData, 1);
  EXPECT_STREQ(p.info->dataMid, "2");  // Defaulted: the data line gave no mid.
  EXPECT_EQ(p.info->audioIndex, -1);
  EXPECT_EQ(p.info->hasAudio, 0);
}

TEST(ParseSdpOffer, AudioNeedsOpusAndAReceivingDirection) {
  struct Case {
    const char* name;
    std::string audio;
    int hasAudio;
    int payloadType;
    int stereo;
  };
  const Case cases[] = {
      {"recvonly", AudioSection("recvonly"), 1, 111, 1},
      {"sendrecv", AudioSection("sendrecv"), 1, 111, 1},
      {"sendonly", AudioSection("sendonly"), 0, 111, 1},
      {"inactive", AudioSection("inactive"), 0, 111, 1},
      {"no opus", ReplaceFirst(AudioSection(), "opus/48000/2", "opus/48000/1"), 0, 0, 0},
      {"sprop-stereo", ReplaceFirst(AudioSection(), "stereo=1", "sprop-stereo=1"), 1, 111, 1},
      {"stereo=0", ReplaceFirst(AudioSection(), "stereo=1", "stereo=0"), 1, 111, 0},
      {"stereo=10", ReplaceFirst(AudioSection(), "stereo=1", "stereo=10"), 1, 111, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string offer = std::string(kSessionPart) +
                              VideoSection("96", H264Payload(96, "packetization-mode=1")) + c.audio;
    const Parsed p = Parse(offer);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info->hasAudio, c.hasAudio);
    EXPECT_EQ(p.info->audioPayloadType, c.payloadType);
    EXPECT_EQ(p.info->audioStereo, c.stereo);
    EXPECT_EQ(p.info->audioIndex, 1);
  }
}

// An m-line that does not parse, or a ninth one, opens a section of its own that is ignored:
// its attributes must not land on the section before it.
TEST(ParseSdpOffer, IgnoredMediaLinesKeepTheirAttributes) {
  const std::string video = VideoSection("96", H264Payload(96, "packetization-mode=1"));
  const std::string unparsable = std::string(kSessionPart) + video +
                                 "m=video nine UDP/TLS/RTP/SAVPF 102\r\n"
                                 "a=rtpmap:102 H264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=640032\r\n"
                                 "a=ice-ufrag:intruder\r\na=mid:bad\r\na=inactive\r\n";
  const Parsed p = Parse(unparsable);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.info->mediaLineCount, 1);
  EXPECT_EQ(p.info->videoPayloadType, 96);
  EXPECT_STREQ(p.info->iceUfrag, "Xy12");
  EXPECT_STREQ(p.info->mediaLines[0].mid, "0");
  EXPECT_EQ(p.info->mediaLines[0].direction, kSdpRecvOnly);

  // Eight rejected audio lines first, the video line ninth: it is ignored with its attributes.
  std::string nine = kSessionPart;
  for (int i = 0; i < 7; ++i) nine += "m=audio 0 UDP/TLS/RTP/SAVPF 0\r\na=mid:a" + std::to_string(i) + "\r\n";
  nine += video;
  nine += "m=video 9 UDP/TLS/RTP/SAVPF 102\r\na=mid:ninth\r\na=sendonly\r\n"
          "a=rtpmap:102 H264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=640032\r\n"
          "a=candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host\r\n";
  const Parsed q = Parse(nine);
  ASSERT_EQ(q.result, 0);
  EXPECT_EQ(q.info->mediaLineCount, 8);
  EXPECT_EQ(q.info->videoIndex, 7);
  EXPECT_EQ(q.info->videoPayloadType, 96);
  EXPECT_STREQ(q.info->videoMid, "0");
  EXPECT_EQ(q.info->mediaLines[7].direction, kSdpRecvOnly);
  EXPECT_EQ(q.info->candidateCount, 0);
}

TEST(ParseSdpOffer, SurvivesHostileLines) {
  std::string offer = StandardOffer();
  offer += "a=rtpmap:999999999999999999999 H264/90000\r\n";
  offer += "a=fmtp:-1 apt=96\r\n";
  offer += "a=rtcp-fb:\r\n";
  offer += "a=extmap:\r\n";
  offer += "a=" + std::string(5000, 'x') + "\r\n";
  offer += "m=\r\nm=video\r\n\r\n\n\n";
  offer += std::string("a=mid:") + std::string(100, 'm');  // No final line end.
  const Parsed p = Parse(offer);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.info->videoPayloadType, 96);
  EXPECT_EQ(Parse("").result, -2);
  EXPECT_EQ(Parse("m=video 9 UDP/TLS/RTP/SAVPF 96").result, -2);
}

}  // namespace
