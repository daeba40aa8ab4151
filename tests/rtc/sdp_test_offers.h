// SDP offers shared by the offer and answer tests, shaped like a browser's recvonly offer.
#pragma once

#include <string>

namespace brindle::rtc_test {

inline std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline constexpr char kSessionPart[] =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1 2\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n";

inline constexpr char kTransport[] =
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Xy12\r\n"
    "a=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n"
    "a=setup:actpass\r\n";

inline std::string VideoSection(const std::string& payloads, const std::string& attributes,
                                const std::string& mid = "0", const std::string& direction = "recvonly") {
  return "m=video 9 UDP/TLS/RTP/SAVPF " + payloads + "\r\n" + kTransport + "a=mid:" + mid + "\r\n" +
         "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
         "a=extmap:12 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
         "a=" + direction + "\r\na=rtcp-mux\r\na=rtcp-rsize\r\n" + attributes;
}

inline std::string H264Payload(int pt, const std::string& fmtp) {
  return "a=rtpmap:" + std::to_string(pt) + " H264/90000\r\n" + "a=rtcp-fb:" + std::to_string(pt) +
         " goog-remb\r\na=rtcp-fb:" + std::to_string(pt) + " transport-cc\r\na=rtcp-fb:" + std::to_string(pt) +
         " ccm fir\r\na=rtcp-fb:" + std::to_string(pt) + " nack\r\na=rtcp-fb:" + std::to_string(pt) +
         " nack pli\r\na=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n";
}

inline std::string H265Payload(int pt, const std::string& fmtp) {
  return "a=rtpmap:" + std::to_string(pt) + " H265/90000\r\n" + "a=rtcp-fb:" + std::to_string(pt) +
         " nack pli\r\na=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n";
}

inline std::string RtxPayload(int pt, int apt) {
  return "a=rtpmap:" + std::to_string(pt) + " rtx/90000\r\na=fmtp:" + std::to_string(pt) +
         " apt=" + std::to_string(apt) + "\r\n";
}

inline std::string AudioSection(const std::string& direction = "recvonly", const std::string& mid = "1") {
  return std::string("m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8\r\n") + kTransport + "a=mid:" + mid + "\r\n" +
         "a=" + direction + "\r\na=rtcp-mux\r\n"
         "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 transport-cc\r\n"
         "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1\r\n"
         "a=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n"
         "a=rtpmap:9 G722/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n";
}

inline std::string DataSection(const std::string& mid = "2", const std::string& extra = "") {
  return std::string("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n") + kTransport + "a=mid:" + mid +
         "\r\na=sctp-port:5000\r\na=max-message-size:262144\r\n" + extra;
}

// The usual offer: H.264 96 (Constrained Baseline) with RTX 97, Opus, a data channel.
inline std::string StandardOffer() {
  return std::string(kSessionPart) +
         VideoSection("96 97", H264Payload(96, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f") +
                                   RtxPayload(97, 96)) +
         AudioSection() + DataSection();
}

}  // namespace brindle::rtc_test
