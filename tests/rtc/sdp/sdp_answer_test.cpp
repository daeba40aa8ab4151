/*
 * Checks the text WriteSdpAnswer builds for browser offers, and the rewriting of HEVC format
 * parameters that goes into it. A fixture parses an offer and fills the answer parameters with
 * fixed values; a test then changes single fields in params and calls Write, which renders into a
 * fresh buffer and splits the text into lines to search. Params are read at each call, so one
 * fixture can give several answers. The constructor only records the parse result, so tests with
 * their own offer assert it before writing.
 */
#include "rtc/sdp/sdp_answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rtc/sdp_test_offers.h"

namespace {

using namespace brindle::rtc_test;

constexpr char kLocalFingerprint[] =
    "11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";

// When result is not 0, text and lines stay empty, so a failed answer would satisfy checks for
// absence; assert result first.
struct Answer {
  int result = 0;
  std::string text;
  std::vector<std::string> lines;
  // Whole lines are compared: a search for "a=rtcp-fb:96 nack" is not met by "a=rtcp-fb:96 nack
  // pli".
  bool Has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  int IndexOf(const std::string& line) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
  }
  // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
  // test.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

class AnswerFixture {
 public:
  explicit AnswerFixture(const std::string& offer, const char* preferred = nullptr) {
    parseResult = ParseSdpOffer(offer.c_str(), preferred, info.get());
    // Params borrows from the fixture: the offer and the address array live in it, so it must
    // neither be moved nor end before the last Write.
    params.offer = info.get();
    params.localUfrag = "LoCaLuFr";
    params.localPwd = "abcdefghijklmnopqrstuvwx";
    params.localFingerprint = kLocalFingerprint;
    params.isServer = 1;
    params.videoSsrc = 1111;
    params.rtxSsrc = 2222;
    params.audioSsrc = 3333;
    params.audioOn = 1;
    params.dataOn = 1;
    params.version = 2;
    params.localPort = 50123;
    params.hostAddresses = addresses;
    params.hostAddressCount = 1;
  }

  Answer Write(std::size_t capacity = 16384) const {
    Answer answer;
    // Filled with a visible character so that the closing NUL has to come from the writer.
    std::vector<char> buffer(capacity, '#');
    answer.result = WriteSdpAnswer(&params, buffer.data(), capacity);
    if (answer.result == 0) {
      answer.text = buffer.data();
      std::string::size_type start = 0;
      while (start < answer.text.size()) {
        const auto end = answer.text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        // Without the break, npos + 2 would wrap to 1 and the loop would never end.
        if (end == std::string::npos) break;
        answer.lines.push_back(answer.text.substr(start, end - start));
        start = end + 2;
      }
    }
    return answer;
  }

  std::unique_ptr<RtcOfferInfo> info = std::make_unique<RtcOfferInfo>();
  int parseResult = 0;
  // The empty middle entry tests skipping. Only the first address is used unless a test raises
  // hostAddressCount.
  const char* addresses[3] = {"192.168.1.20", "", "100.64.1.2"};
  RtcAnswerParams params{};
};

TEST(WriteSdpAnswer, AnswersTheStandardOffer) {
  AnswerFixture f(StandardOffer());
  ASSERT_EQ(f.parseResult, 0);
  // With all three entries in use, the empty one gives no candidate but keeps its place: the third
  // becomes candidate 3, and its priority is 512 lower, two steps of 256.
  f.params.hostAddressCount = 3;
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  // Compared as a whole, so order matters too. Candidates stand only in the first section, while
  // all three end with end-of-candidates. The first address fills each c= line.
  const std::vector<std::string> expected = {
      "v=0",
      "o=- 4219847261 2 IN IP4 127.0.0.1",
      "s=-",
      "t=0 0",
      "a=group:BUNDLE 0 1 2",
      "a=extmap-allow-mixed",
      "a=msid-semantic: WMS desktop-video desktop-audio",
      "m=video 50123 UDP/TLS/RTP/SAVPF 96 97",
      "c=IN IP4 192.168.1.20",
      "a=rtcp:50123 IN IP4 192.168.1.20",
      "a=ice-ufrag:LoCaLuFr",
      "a=ice-pwd:abcdefghijklmnopqrstuvwx",
      "a=ice-options:trickle",
      std::string("a=fingerprint:sha-256 ") + kLocalFingerprint,
      "a=setup:passive",
      "a=mid:0",
      "a=sendonly",
      "a=msid:desktop-video screen",
      "a=rtcp-mux",
      "a=rtcp-rsize",
      "a=rtpmap:96 H264/90000",
      "a=rtcp-fb:96 ccm fir",
      "a=rtcp-fb:96 nack pli",
      "a=rtcp-fb:96 nack",
      "a=rtcp-fb:96 transport-cc",
      "a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
      "a=rtpmap:97 rtx/90000",
      "a=fmtp:97 apt=96",
      "a=ssrc-group:FID 1111 2222",
      "a=ssrc:1111 cname:brindlertc",
      "a=ssrc:1111 msid:desktop-video screen",
      "a=ssrc:2222 cname:brindlertc",
      "a=ssrc:2222 msid:desktop-video screen",
      "a=extmap:12 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay",
      "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
      "a=candidate:1 1 udp 2122260223 192.168.1.20 50123 typ host generation 0",
      "a=candidate:3 1 udp 2122259711 100.64.1.2 50123 typ host generation 0",
      "a=end-of-candidates",
      "m=audio 50123 UDP/TLS/RTP/SAVPF 111",
      "c=IN IP4 192.168.1.20",
      "a=rtcp:50123 IN IP4 192.168.1.20",
      "a=ice-ufrag:LoCaLuFr",
      "a=ice-pwd:abcdefghijklmnopqrstuvwx",
      "a=ice-options:trickle",
      std::string("a=fingerprint:sha-256 ") + kLocalFingerprint,
      "a=setup:passive",
      "a=mid:1",
      "a=sendonly",
      "a=msid:desktop-audio system-audio",
      "a=rtcp-mux",
      "a=rtpmap:111 opus/48000/2",
      "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1",
      "a=ssrc:3333 cname:brindlertc",
      "a=ssrc:3333 msid:desktop-audio system-audio",
      "a=end-of-candidates",
      "m=application 50123 UDP/DTLS/SCTP webrtc-datachannel",
      "c=IN IP4 192.168.1.20",
      "a=ice-ufrag:LoCaLuFr",
      "a=ice-pwd:abcdefghijklmnopqrstuvwx",
      "a=ice-options:trickle",
      std::string("a=fingerprint:sha-256 ") + kLocalFingerprint,
      "a=setup:passive",
      "a=mid:2",
      "a=sctp-port:5000",
      "a=max-message-size:262144",
      "a=end-of-candidates",
  };
  EXPECT_EQ(a.lines, expected);
}

TEST(WriteSdpAnswer, RefusesMissingArguments) {
  AnswerFixture f(StandardOffer());
  char buffer[4096];
  EXPECT_EQ(WriteSdpAnswer(nullptr, buffer, sizeof(buffer)), -1);
  EXPECT_EQ(WriteSdpAnswer(&f.params, nullptr, sizeof(buffer)), -1);
  EXPECT_EQ(WriteSdpAnswer(&f.params, buffer, 255), -1);
  RtcAnswerParams p = f.params;
  p.hostAddressCount = 0;
  EXPECT_EQ(WriteSdpAnswer(&p, buffer, sizeof(buffer)), -1);
  // A valid second address does not help: the first one has to be there, being the one written to
  // the c= lines.
  const char* nullFirst[] = {nullptr, "10.0.0.1"};
  p = f.params;
  p.hostAddresses = nullFirst;
  p.hostAddressCount = 2;
  EXPECT_EQ(WriteSdpAnswer(&p, buffer, sizeof(buffer)), -1);
  p = f.params;
  p.localFingerprint = nullptr;
  EXPECT_EQ(WriteSdpAnswer(&p, buffer, sizeof(buffer)), -1);
  p = f.params;
  p.offer = nullptr;
  EXPECT_EQ(WriteSdpAnswer(&p, buffer, sizeof(buffer)), -1);
}

TEST(WriteSdpAnswer, NeedsRoomForEveryByte) {
  AnswerFixture f(StandardOffer());
  const Answer full = f.Write();
  ASSERT_EQ(full.result, 0);
  // One byte more than the text, for the closing NUL; a buffer one byte shorter must be refused,
  // not filled with a cut answer.
  const std::size_t exact = full.text.size() + 1;
  EXPECT_EQ(f.Write(exact).result, 0);
  EXPECT_EQ(f.Write(exact).text, full.text);
  EXPECT_EQ(f.Write(exact - 1).result, -1);
  EXPECT_EQ(f.Write(300).result, -1);
}

TEST(WriteSdpAnswer, AppliesVersionPortAndRoleDefaults) {
  AnswerFixture f(StandardOffer());
  // Version 1 comes out as 2, while 7 below passes unchanged. Port 0 becomes 9 in the m= line, and
  // a client role turns setup into active.
  f.params.version = 1;
  f.params.localPort = 0;
  f.params.isServer = 0;
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("o=- 4219847261 2 IN IP4 127.0.0.1"));
  EXPECT_TRUE(a.Has("m=video 9 UDP/TLS/RTP/SAVPF 96 97"));
  EXPECT_TRUE(a.Has("a=setup:active"));
  f.params.version = 7;
  EXPECT_TRUE(f.Write().Has("o=- 4219847261 7 IN IP4 127.0.0.1"));
}

TEST(WriteSdpAnswer, WritesIpv6Addresses) {
  AnswerFixture f(StandardOffer());
  // One entry is enough because the fixture's hostAddressCount is 1. The address family is taken
  // from the text: IP6 appears with no other parameter changed.
  const char* v6[] = {"fd7a:115c:a1e0::5"};
  f.params.hostAddresses = v6;
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("c=IN IP6 fd7a:115c:a1e0::5"));
  EXPECT_TRUE(a.Has("a=rtcp:50123 IN IP6 fd7a:115c:a1e0::5"));
  EXPECT_TRUE(a.Has("a=candidate:1 1 udp 2122260223 fd7a:115c:a1e0::5 50123 typ host generation 0"));
}

TEST(WriteSdpAnswer, LeavesRtxOutWithoutItsSsrcOrPayload) {
  AnswerFixture f(StandardOffer());
  // An SSRC of 0 means no retransmission stream, so payload 97 goes from the m= line along with
  // its rtpmap and the FID group. The two lines left for 1111 are cname and msid.
  f.params.rtxSsrc = 0;
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("m=video 50123 UDP/TLS/RTP/SAVPF 96"));
  EXPECT_FALSE(a.Has("a=rtcp-fb:96 nack"));  // Generic NACK only with retransmission.
  EXPECT_TRUE(a.Has("a=rtcp-fb:96 nack pli"));
  EXPECT_EQ(a.Count("a=ssrc-group"), 0);
  EXPECT_EQ(a.Count("a=ssrc:1111"), 2);
  EXPECT_EQ(a.Count("a=rtpmap:97"), 0);
}

TEST(WriteSdpAnswer, AnswersH265WithTheRewrittenFmtp) {
  const std::string offer = std::string(kSessionPart) +
                            VideoSection("49 50", H265Payload(49, "level-id=93; sprop-max-don-diff=2 ;tx-mode=SRST") +
                                                      RtxPayload(50, 49)) +
                            AudioSection() + DataSection();
  // The second argument is the preferred codec. The fmtp goes through the rewriting tested below:
  // blanks around semicolons vanish and sprop-max-don-diff changes from 2 to 0.
  AnswerFixture f(offer, "HEVC");
  ASSERT_EQ(f.parseResult, 0);
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("a=rtpmap:49 H265/90000"));
  EXPECT_TRUE(a.Has("a=fmtp:49 level-id=93;sprop-max-don-diff=0;tx-mode=SRST"));
  EXPECT_TRUE(a.Has("a=fmtp:50 apt=49"));
  EXPECT_FALSE(a.Has("a=rtcp-fb:49 ccm fir"));
  EXPECT_TRUE(a.Has("a=rtcp-fb:49 nack pli"));
}

TEST(WriteSdpAnswer, RewritesHevcFmtp) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In turn: blanks are trimmed and the value is forced to 0; empty parameters vanish; the name
  // matches in upper case too and is written in lower case; an empty value is left alone; empty
  // text gives length 0.
  const Case cases[] = {
      {"level-id=93; sprop-max-don-diff=2 ;tx-mode=SRST", "level-id=93;sprop-max-don-diff=0;tx-mode=SRST"},
      {" ;;\tlevel-id=93;;  ;", "level-id=93"},
      {"SPROP-MAX-DON-DIFF=7", "sprop-max-don-diff=0"},
      {"sprop-max-don-diff=", "sprop-max-don-diff="},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[kHevcFmtpCapacity];
    EXPECT_EQ(RewriteHevcFmtp(c.in, out), static_cast<int>(std::strlen(c.out)));
    EXPECT_STREQ(out, c.out);
  }
  // The list is 290 characters long and is cut at 143, even inside a parameter: ten of 9
  // characters and five of 10 make 140, and the last three are the "par" of param15.
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "param" + std::to_string(i) + "=1;";
  char out[kHevcFmtpCapacity];
  EXPECT_EQ(RewriteHevcFmtp(longText.c_str(), out), 143);
  EXPECT_EQ(std::strlen(out), 143u);
  EXPECT_EQ(std::string(out), longText.substr(0, 143));
  // A parameter that would start in the last byte is dropped with its separator.
  EXPECT_EQ(RewriteHevcFmtp((std::string(142, 'a') + ";b").c_str(), out), 142);
  EXPECT_EQ(std::string(out), std::string(142, 'a'));
  EXPECT_EQ(RewriteHevcFmtp((std::string(141, 'a') + ";b").c_str(), out), 143);
  EXPECT_EQ(std::string(out), std::string(141, 'a') + ";b");
  EXPECT_EQ(RewriteHevcFmtp(nullptr, out), -1);
}

TEST(WriteSdpAnswer, HandlesAudioDirections) {
  struct Case {
    const char* name;
    std::string audio;
    int audioOn;
    std::vector<std::string> present;
    const char* bundle;
    int candidateLists;
  };
  // An accepted section keeps the port, its place in the bundle and an end-of-candidates line; a
  // rejected one gets port 0 and loses both, so candidateLists is the number of accepted sections.
  // In the first case both sides would only send, so the line is accepted but inactive.
  const Case cases[] = {
      {"sendonly offer gets an inactive answer", AudioSection("sendonly"), 1,
       {"m=audio 50123 UDP/TLS/RTP/SAVPF 111", "a=inactive", "a=rtpmap:111 opus/48000/2"}, "a=group:BUNDLE 0 1 2", 3},
      {"audio off rejects the line", AudioSection("recvonly"), 0,
       {"m=audio 0 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=mid:1", "a=inactive"}, "a=group:BUNDLE 0 2", 2},
      {"no opus rejects the line", ReplaceFirst(AudioSection(), "opus/48000/2", "foo/48000/2"), 1,
       {"m=audio 0 UDP/TLS/RTP/SAVPF 111"}, "a=group:BUNDLE 0 2", 2},
      {"inactive without opus keeps the first format",
       ReplaceFirst(AudioSection("inactive"), "opus/48000/2", "foo/48000/2"), 1,
       {"m=audio 50123 UDP/TLS/RTP/SAVPF 111", "a=inactive"}, "a=group:BUNDLE 0 1 2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string offer = std::string(kSessionPart) +
                              VideoSection("96", H264Payload(96, "packetization-mode=1")) + c.audio + DataSection();
    AnswerFixture f(offer);
    ASSERT_EQ(f.parseResult, 0);
    f.params.audioOn = c.audioOn;
    const Answer a = f.Write();
    ASSERT_EQ(a.result, 0);
    for (const auto& line : c.present) EXPECT_TRUE(a.Has(line)) << line;
    EXPECT_TRUE(a.Has(c.bundle));
    EXPECT_EQ(a.Count("a=msid:desktop-audio"), 0);
    EXPECT_EQ(a.Count("a=end-of-candidates"), c.candidateLists);
  }
}

TEST(WriteSdpAnswer, RejectsEveryOtherMediaLine) {
  // Four media lines, of which only the first video is accepted. The answer must still hold one
  // line for each, in offer order, because SDP pairs them by position.
  const std::string offer = std::string(kSessionPart) +
                            VideoSection("96", H264Payload(96, "packetization-mode=1")) +
                            VideoSection("98", H264Payload(98, "packetization-mode=1"), "5") +
                            "m=text 9 RTP/AVP 100\r\n" + DataSection();
  AnswerFixture f(offer);
  ASSERT_EQ(f.parseResult, 0);
  f.params.dataOn = 0;
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  const std::vector<std::string> secondVideo = {"m=video 0 UDP/TLS/RTP/SAVPF 98", "c=IN IP4 0.0.0.0", "a=mid:5",
                                                "a=inactive"};
  const int at = a.IndexOf(secondVideo[0]);
  ASSERT_GE(at, 0);
  for (size_t i = 1; i < secondVideo.size(); ++i) EXPECT_EQ(a.lines[at + i], secondVideo[i]);
  EXPECT_TRUE(a.Has("m=text 0 RTP/AVP 100"));
  EXPECT_TRUE(a.Has("a=mid:2"));  // The text line's index stands in for its missing mid.
  EXPECT_TRUE(a.Has("m=application 0 UDP/DTLS/SCTP webrtc-datachannel"));
  EXPECT_TRUE(a.Has("a=group:BUNDLE 0"));
  EXPECT_EQ(a.Count("a=end-of-candidates"), 1);
  EXPECT_EQ(a.Count("m="), 4);
}

TEST(WriteSdpAnswer, InactiveVideoWhenTheBrowserOnlySends) {
  // With no other section in the offer, the searches over the whole answer concern the video
  // alone.
  const std::string offer = std::string(kSessionPart) +
                            VideoSection("96", H264Payload(96, "packetization-mode=1"), "0", "sendonly");
  AnswerFixture f(offer);
  ASSERT_EQ(f.parseResult, 0);
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("a=inactive"));
  EXPECT_FALSE(a.Has("a=sendonly"));
}

TEST(WriteSdpAnswer, OrdersBundleByTheOfferGroup) {
  std::string offer = StandardOffer();
  // The 20 characters replaced are exactly the old group line. Mid 1 is then in no group, yet its
  // section is accepted, so it comes after the offered members.
  offer.replace(offer.find("a=group:BUNDLE 0 1 2"), 20, "a=group:BUNDLE 2 0");
  AnswerFixture f(offer);
  ASSERT_EQ(f.parseResult, 0);
  const Answer a = f.Write();
  ASSERT_EQ(a.result, 0);
  EXPECT_TRUE(a.Has("a=group:BUNDLE 2 0 1"));
}

}  // namespace
