/*
 * Turns a parsed offer and the host's parameters into the text of an SDP answer. WriteSdpAnswer
 * checks its arguments, derives one AnswerContext, builds the BUNDLE list from it and then writes
 * one section per offered m-line, in the offer's order. The bundle list and the choice of section
 * read the same context flags, so the two must be changed together. The text goes through an
 * AnswerWriter, which remembers the first failure, so success is tested once at the end.
 * RewriteHevcFmtp is a helper for the video section.
 */
#include "rtc/sdp/sdp_answer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rtc/sdp/ip_literal.h"
#include "rtc/sdp/sdp_text.h"

namespace {

constexpr std::size_t kMinAnswerCapacity = 256;
constexpr std::size_t kBundleListCapacity = 256;
constexpr std::uint16_t kDiscardPort = 9;
constexpr std::int32_t kMinAnswerVersion = 2;
// RFC 8445 section 5.1.2.1: type preference 126 (host), local preference 32542 for the first
// address and one less for each further one, component 1.
constexpr std::uint32_t kFirstCandidatePriority = 2122260223u;
// The second address gets 2122260223 - 256 = 2122259967, so earlier addresses in the array are
// preferred.
constexpr std::uint32_t kCandidatePriorityStep = 256;
constexpr char kDefaultOpusFmtp[] = "minptime=10;useinbandfec=1";

// Everything the sections share, derived once from the parameters.
struct AnswerContext {
  // Both references point at the caller's structures, which must outlive the context.
  const RtcAnswerParams& params;
  const RtcOfferInfo& offer;
  const char* family;   // "IP4" or "IP6".
  const char* address;  // The first host address.
  const char* setup;
  unsigned port;
  unsigned videoPayloadType;
  bool rtxOn;
  // Not true together with audioRejectedByDirection; when both are false, an audio m-line is
  // written as rejected.
  bool audioActive;
  bool audioRejectedByDirection;
  bool dataOn;
  // The one field the section writers change; it makes the candidate lines appear in a single
  // section.
  bool candidatesWritten;
};

// The direction is the offerer's: when the offerer can receive, the host may send.
bool IsReceivingDirection(int direction) { return direction == kSdpSendRecv || direction == kSdpRecvOnly; }

// Appends formatted text to a buffer owned by the caller. offset_ carries the write position from
// one Line call to the next, and ok_ turns false at the first failed append and stays so.
class AnswerWriter {
 public:
  AnswerWriter(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // The format attribute counts the implicit this as argument 1, so the format is 2 and its values
  // start at 3. After a failure the call appends nothing, so no later line can follow a gap.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    if (ok_ && AppendFormatV(buffer_, capacity_, &offset_, format, args) != 0) ok_ = false;
    va_end(args);
  }
  // Passing the text as a value keeps a percent sign in it from being read as a conversion.
  void Text(const char* text) { Line("%s", text); }
  bool ok() const { return ok_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// The table entry is read only when audioMid is empty. Callers must know that audioIndex is not
// negative, since it indexes the table.
const char* AudioMid(const RtcOfferInfo& offer) {
  return offer.audioMid[0] != '\0' ? offer.audioMid : offer.mediaLines[offer.audioIndex].mid;
}

// RFC 8843: the answer's BUNDLE group holds the accepted mids, first in the order
// the offer's group gave them, then the rest in m-line order.
void BuildBundleList(const AnswerContext& context, char (&list)[kBundleListCapacity]) {
  const RtcOfferInfo& offer = context.offer;
  struct Member {
    const char* mid;
    int index;
  } members[3];
  // These conditions must match the choice of section in WriteSdpAnswer, because an m-line written
  // as rejected must not be listed here. There is at most one video, one audio and one data entry,
  // so three slots are enough.
  int count = 0;
  if (offer.videoIndex >= 0) members[count++] = {offer.videoMid, offer.videoIndex};
  if (offer.audioIndex >= 0 && (context.audioActive || context.audioRejectedByDirection)) {
    members[count++] = {AudioMid(offer), offer.audioIndex};
  }
  if (context.dataOn) members[count++] = {offer.dataMid, offer.dataIndex};

  const char* ordered[3];
  int orderedCount = 0;
  bool used[3] = {false, false, false};
  // With an offered group of "2 0 1", video mid 0, data mid 2 and audio off, ordered becomes 2, 0;
  // mid 1 matches no member and is dropped.
  for (int b = 0; b < offer.bundleMidCount && b < kSdpMaxBundleMids; ++b) {
    for (int m = 0; m < count; ++m) {
      if (!used[m] && offer.bundleMids[b][0] != '\0' && std::strcmp(offer.bundleMids[b], members[m].mid) == 0) {
        used[m] = true;
        ordered[orderedCount++] = members[m].mid;
      }
    }
  }
  // Members the offer's group did not name are still added, by m-line position. The used flags
  // keep those already placed from appearing twice.
  for (int i = 0; i < offer.mediaLineCount; ++i) {
    for (int m = 0; m < count; ++m) {
      if (!used[m] && members[m].index == i) {
        used[m] = true;
        ordered[orderedCount++] = members[m].mid;
      }
    }
  }

  std::size_t offset = 0;
  list[0] = '\0';
  for (int i = 0; i < orderedCount; ++i) {
    if (AppendFormat(list, sizeof(list), &offset, i == 0 ? "%s" : " %s", ordered[i]) != 0) break;
  }
  if (list[0] == '\0') CopyBounded(list, sizeof(list), offer.videoMid);
}

// Host candidates go into the first section that is not rejected (RFC 8843:
// one transport for the whole bundle); every such section then closes its candidate list.
void WriteCandidates(AnswerContext* context, AnswerWriter* out) {
  // The flag is set by the first section that gets here, so later sections write just the closing
  // line.
  if (!context->candidatesWritten) {
    context->candidatesWritten = true;
    const RtcAnswerParams& params = context->params;
    for (std::size_t i = 0; i < params.hostAddressCount; ++i) {
      const char* address = params.hostAddresses[i];
      // A skipped entry still uses up its position: with the second of three addresses empty, the
      // third is written as candidate 3 with priority 2122260223 - 512 = 2122259711.
      if (address == nullptr || address[0] == '\0') continue;
      out->Line("a=candidate:%zu 1 udp %u %s %u typ host generation 0\r\n", i + 1,
                static_cast<unsigned>(kFirstCandidatePriority - kCandidatePriorityStep * i), address,
                context->port);
    }
  }
  out->Text("a=end-of-candidates\r\n");
}

// Writes the lines common to the sections that are not rejected. Credentials, fingerprint and
// setup role come from the shared context, so bundled sections repeat the same values and differ
// in their mid. The data section leaves out a=rtcp because it carries no RTP.
void WriteTransport(const AnswerContext& context, AnswerWriter* out, bool withRtcp, const char* mid) {
  const RtcAnswerParams& params = context.params;
  out->Line("c=IN %s %s\r\n", context.family, context.address);
  if (withRtcp) out->Line("a=rtcp:%u IN %s %s\r\n", context.port, context.family, context.address);
  out->Line("a=ice-ufrag:%s\r\na=ice-pwd:%s\r\na=ice-options:trickle\r\na=fingerprint:sha-256 %s\r\n"
            "a=setup:%s\r\na=mid:%s\r\n",
            params.localUfrag, params.localPwd, params.localFingerprint, context.setup, mid);
}

void WriteVideoSection(AnswerContext* context, AnswerWriter* out) {
  const RtcOfferInfo& offer = context->offer;
  const RtcAnswerParams& params = context->params;
  const unsigned pt = context->videoPayloadType;
  const unsigned rtx = offer.rtxPayloadType;
  // The RTX payload type must be listed on the m-line, or the a=rtpmap and a=fmtp lines written
  // for it below would describe a format this section does not have.
  if (context->rtxOn) {
    out->Line("m=video %u UDP/TLS/RTP/SAVPF %u %u\r\n", context->port, pt, rtx);
  } else {
    out->Line("m=video %u UDP/TLS/RTP/SAVPF %u\r\n", context->port, pt);
  }
  WriteTransport(*context, out, true, offer.videoMid);
  const int direction = offer.mediaLines[offer.videoIndex].direction;
  // An offerer that will not receive video still gets a full section, marked inactive instead of
  // rejected, so its mid stays in the bundle.
  out->Line("a=%s\r\na=msid:desktop-video screen\r\na=rtcp-mux\r\na=rtcp-rsize\r\na=rtpmap:%u %s\r\n",
            IsReceivingDirection(direction) ? "sendonly" : "inactive", pt,
            offer.codec == kSdpCodecH265 ? "H265/90000" : "H264/90000");
  if (offer.fir) out->Line("a=rtcp-fb:%u ccm fir\r\n", pt);
  if (offer.pli) out->Line("a=rtcp-fb:%u nack pli\r\n", pt);
  // Generic NACK is accepted only together with RTX; the other feedback types depend on the offer
  // alone.
  if (offer.nack && context->rtxOn) out->Line("a=rtcp-fb:%u nack\r\n", pt);
  if (offer.transportCc) out->Line("a=rtcp-fb:%u transport-cc\r\n", pt);
  if (offer.codec == kSdpCodecH265) {
    char fmtp[kHevcFmtpCapacity];
    // A result of 0 or -1 leaves the a=fmtp line out altogether.
    if (offer.videoFmtp[0] != '\0' && RewriteHevcFmtp(offer.videoFmtp, fmtp) > 0) {
      out->Line("a=fmtp:%u %s\r\n", pt, fmtp);
    }
  } else {
    out->Line("a=fmtp:%u level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=%s\r\n", pt,
              offer.profileLevelId);
  }
  if (context->rtxOn) {
    // RFC 4588: the RTX stream is tied to the media stream by an FID group (RFC 5576).
    const unsigned video = params.videoSsrc, rtxSsrc = params.rtxSsrc;
    // With payload type 96, RTX 97 and SSRCs 1 and 2 this gives a=fmtp:97 apt=96 and
    // a=ssrc-group:FID 1 2, the media SSRC first. Both SSRCs carry the same cname and msid, which
    // marks them as one source.
    out->Line("a=rtpmap:%u rtx/90000\r\na=fmtp:%u apt=%u\r\na=ssrc-group:FID %u %u\r\n"
              "a=ssrc:%u cname:brindlertc\r\na=ssrc:%u msid:desktop-video screen\r\n"
              "a=ssrc:%u cname:brindlertc\r\na=ssrc:%u msid:desktop-video screen\r\n",
              rtx, rtx, pt, video, rtxSsrc, video, video, rtxSsrc, rtxSsrc);
  } else {
    out->Line("a=ssrc:%u cname:brindlertc\r\na=ssrc:%u msid:desktop-video screen\r\n",
              static_cast<unsigned>(params.videoSsrc), static_cast<unsigned>(params.videoSsrc));
  }
  // An id of 0 means the offer had no such extension, so none is answered; otherwise the offer's
  // own id is repeated.
  if (offer.playoutDelayId >= 1 && offer.playoutDelayId <= 14) {
    out->Line("a=extmap:%u %s\r\n", static_cast<unsigned>(offer.playoutDelayId), kPlayoutDelayExtensionUri);
  }
  if (offer.transportCcId >= 1 && offer.transportCcId <= 14) {
    out->Line("a=extmap:%u %s\r\n", static_cast<unsigned>(offer.transportCcId), kTransportCcExtensionUri);
  }
  WriteCandidates(context, out);
}

// Called only when audioActive holds, so the Opus payload type and the audio SSRC are both
// nonzero. The offer's fmtp is repeated, and the default stands in when it is empty.
void WriteAudioSection(AnswerContext* context, AnswerWriter* out) {
  const RtcOfferInfo& offer = context->offer;
  const unsigned pt = static_cast<unsigned>(offer.audioPayloadType);
  const unsigned ssrc = context->params.audioSsrc;
  out->Line("m=audio %u UDP/TLS/RTP/SAVPF %u\r\n", context->port, pt);
  WriteTransport(*context, out, true, AudioMid(offer));
  out->Line("a=sendonly\r\na=msid:desktop-audio system-audio\r\na=rtcp-mux\r\na=rtpmap:%u opus/48000/2\r\n"
            "a=fmtp:%u %s\r\na=ssrc:%u cname:brindlertc\r\na=ssrc:%u msid:desktop-audio system-audio\r\n",
            pt, pt, offer.audioFmtp[0] != '\0' ? offer.audioFmtp : kDefaultOpusFmtp, ssrc, ssrc);
  WriteCandidates(context, out);
}

// The browser only sends on this m-line; the host keeps it in the bundle as inactive.
void WriteInactiveAudioSection(AnswerContext* context, AnswerWriter* out) {
  const RtcOfferInfo& offer = context->offer;
  const SdpMediaLine& media = offer.mediaLines[offer.audioIndex];
  char format[32];
  // Without an Opus payload type the first offered format is repeated, and no a=rtpmap follows,
  // since the encoding behind it is not known here.
  if (offer.audioPayloadType > 0) {
    std::snprintf(format, sizeof(format), "%d", static_cast<int>(offer.audioPayloadType));
  } else {
    CopyBounded31(format, media.format);
  }
  out->Line("m=audio %u %s %s\r\n", context->port, media.proto, format);
  WriteTransport(*context, out, true, AudioMid(offer));
  out->Text("a=inactive\r\na=rtcp-mux\r\n");
  if (offer.audioPayloadType > 0) {
    out->Line("a=rtpmap:%u opus/48000/2\r\n", static_cast<unsigned>(offer.audioPayloadType));
  }
  WriteCandidates(context, out);
}

// Announces the host's own limit, kSdpMaxMessageSize, not the value from the offer. An SCTP port
// of 0 is answered as 5000.
void WriteDataSection(AnswerContext* context, AnswerWriter* out) {
  const RtcOfferInfo& offer = context->offer;
  out->Line("m=application %u UDP/DTLS/SCTP webrtc-datachannel\r\n", context->port);
  WriteTransport(*context, out, false, offer.dataMid);
  out->Line("a=sctp-port:%u\r\na=max-message-size:%d\r\n",
            static_cast<unsigned>(offer.sctpPort != 0 ? offer.sctpPort : 5000), kSdpMaxMessageSize);
  WriteCandidates(context, out);
}

// RFC 3264 section 6: a rejected m-line keeps its place with port 0.
void WriteRejectedSection(const RtcOfferInfo& offer, int index, AnswerWriter* out) {
  const SdpMediaLine& media = offer.mediaLines[index];
  char mid[32];
  // An m-line without a mid gets its index as text, for example 3 for the fourth m-line.
  if (media.mid[0] != '\0') {
    CopyBounded31(mid, media.mid);
  } else {
    std::snprintf(mid, sizeof(mid), "%d", index);
  }
  out->Line("m=%s 0 %s %s\r\nc=IN IP4 0.0.0.0\r\na=mid:%s\r\na=inactive\r\n", media.media, media.proto,
            media.format, mid);
}

}  // namespace

// Makes its checks before the first write, then fills the context, then prints the session lines
// and the sections. A failed append does not stop the loop; it shows in the result.
int WriteSdpAnswer(const RtcAnswerParams* params, char* buffer, std::size_t capacity) {
  if (params == nullptr || buffer == nullptr || capacity < kMinAnswerCapacity || params->offer == nullptr ||
      params->localUfrag == nullptr || params->localPwd == nullptr || params->localFingerprint == nullptr ||
      params->hostAddresses == nullptr || params->hostAddressCount == 0 || params->hostAddresses[0] == nullptr) {
    return -1;
  }
  const RtcOfferInfo& offer = *params->offer;
  // The section writers use these indices on mediaLines without checking them again. A negative
  // audio or data index means there is no such section, while video is required.
  if (offer.mediaLineCount < 0 || offer.mediaLineCount > kSdpMaxMediaLines || offer.videoIndex < 0 ||
      offer.videoIndex >= offer.mediaLineCount || offer.audioIndex >= offer.mediaLineCount ||
      offer.dataIndex >= offer.mediaLineCount) {
    return -1;
  }

  // Members not named here start as zero or false, so without an audio m-line both audio flags
  // stay false.
  AnswerContext context{*params, offer};
  context.address = params->hostAddresses[0];
  context.family = IsIpv6Literal(context.address) ? "IP6" : "IP4";
  context.setup = params->isServer ? "passive" : "active";
  context.port = params->localPort != 0 ? params->localPort : kDiscardPort;
  context.videoPayloadType = offer.videoPayloadType != 0 ? offer.videoPayloadType : offer.h264PayloadType;
  // RTX needs a payload type from the offer and an SSRC from the host; if either is 0, plain video
  // is answered.
  context.rtxOn = offer.rtxPayloadType != 0 && params->rtxSsrc != 0;
  if (offer.audioIndex >= 0) {
    const int direction = offer.mediaLines[offer.audioIndex].direction;
    context.audioRejectedByDirection = direction == kSdpSendOnly || direction == kSdpInactive;
    // Reads audioRejectedByDirection, which must therefore be set first.
    context.audioActive = params->audioOn && offer.hasAudio && offer.audioPayloadType != 0 &&
                          params->audioSsrc != 0 && !context.audioRejectedByDirection;
  }
  context.dataOn = params->dataOn && offer.hasData && offer.dataIndex >= 0;

  // The BUNDLE line stands ahead of the sections, so the group has to be worked out before they
  // are written.
  char bundle[kBundleListCapacity];
  BuildBundleList(context, bundle);

  AnswerWriter out(buffer, capacity);
  // A version of 5 is written as 5, while 0 and 1 become 2.
  out.Line("v=0\r\no=- 4219847261 %u IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE %s\r\n"
           "a=extmap-allow-mixed\r\na=msid-semantic: WMS desktop-video desktop-audio\r\n",
           static_cast<unsigned>(params->version > kMinAnswerVersion ? params->version : kMinAnswerVersion),
           bundle);
  // Offer and answer match m-lines by position, so each offered one gets a section in the same
  // place. A second video m-line, or audio that is switched off, ends in the last branch.
  for (int i = 0; i < offer.mediaLineCount; ++i) {
    if (i == offer.videoIndex) {
      WriteVideoSection(&context, &out);
    } else if (i == offer.audioIndex && context.audioActive) {
      WriteAudioSection(&context, &out);
    } else if (i == offer.audioIndex && context.audioRejectedByDirection) {
      WriteInactiveAudioSection(&context, &out);
    } else if (i == offer.dataIndex && context.dataOn) {
      WriteDataSection(&context, &out);
    } else {
      WriteRejectedSection(offer, i, &out);
    }
  }
  return out.ok() ? 0 : -1;
}

// Copies the parameters one at a time. For example, "level-id=93; sprop-max-don-diff=2" becomes
// "level-id=93;sprop-max-don-diff=0" and 32 is returned.
int RewriteHevcFmtp(const char* fmtp, char (&out)[kHevcFmtpCapacity]) {
  out[0] = '\0';
  if (fmtp == nullptr) return -1;
  std::size_t length = 0;
  const char* cursor = fmtp;
  const char* start = nullptr;
  std::size_t n = 0;
  while (NextFmtpParameter(&cursor, &start, &n)) {
    static constexpr char kDonDiff[] = "sprop-max-don-diff=";
    // The parameter is not terminated at its end, so its length is tested as well as its text.
    if (n > sizeof(kDonDiff) - 1 && HasPrefixIgnoreCase(start, kDonDiff)) {
      start = "sprop-max-don-diff=0";
      n = std::strlen(start);
    }
    if (length > 0) {
      if (length + 2 >= sizeof(out)) break;  // No room for a separator and one more character.
      out[length++] = ';';
    }
    // One byte is kept for the terminator, so length stops at 143; a parameter that does not fit
    // is cut there.
    for (std::size_t i = 0; i < n && length + 1 < sizeof(out); ++i) out[length++] = start[i];
    out[length] = '\0';
  }
  return static_cast<int>(length);
}

