/*
 * Parses an SDP offer into an RtcOfferInfo in two passes over the same text. The first pass
 * records the m-lines with their mids and directions, and the BUNDLE group; from these the first
 * usable video, audio and data lines are picked. The second pass needs those indices to hand each
 * attribute to the right section, and gathers codec details in an AttributeState kept by payload
 * type. Only then is a video payload chosen and are the defaults filled in. Both passes must
 * number the m-lines alike, which is why they share OpensRecordedSection.
 */
#include "rtc/sdp/sdp_offer.h"

#include <cstring>

#include "rtc/sdp/ip_literal.h"
#include "rtc/sdp/sdp_payload.h"
#include "rtc/sdp/sdp_text.h"

namespace {

// Work buffer of one line; longer lines are cut (no attribute we read comes near it).
constexpr std::size_t kLineBuffer = 1024;
constexpr int kDefaultSctpPort = 5000;  // RFC 8841: the default a=sctp-port.
// Stays in force when the data section gives no readable a=max-message-size.
constexpr int kDefaultMaxMessageSize = 65536;
constexpr std::size_t kFingerprintPrefixLength = 22;  // "a=fingerprint:sha-256 "

// kIgnored is an m-line that was not recorded, and its attributes are skipped. kOther is a
// recorded one not picked as video, audio or data; shared lines such as credentials and candidates
// are still read from it.
enum class SectionKind { kSession, kIgnored, kVideo, kAudio, kData, kOther };

// Walks the offer line by line: split at LF, trailing CR, LF, TAB and space trimmed.
class SdpLineReader {
 public:
  // Keeps a pointer into the text without copying it, so the text must outlive the reader.
  explicit SdpLineReader(const char* text) : next_(text) {}

  // Text that ends with a line feed yields one last empty line before false is returned. That is
  // why the end is marked by a null next_ and not by an empty remainder.
  bool Next() {
    if (next_ == nullptr) return false;
    const char* end = std::strchr(next_, '\n');
    std::size_t length = end == nullptr ? std::strlen(next_) : static_cast<std::size_t>(end - next_);
    while (length > 0 && (next_[length - 1] == '\r' || next_[length - 1] == '\n' ||
                          next_[length - 1] == '\t' || next_[length - 1] == ' ')) {
      --length;
    }
    CopyBoundedCount(line_, sizeof(line_), next_, length);
    next_ = end == nullptr ? nullptr : end + 1;
    return true;
  }

  // Points into the reader's own buffer, so the following call of Next overwrites it.
  const char* line() const { return line_; }

 private:
  const char* next_;
  char line_[kLineBuffer];
};

// Compares the whole line and gives -1 for anything else, so callers test the sign to see whether
// the line was a direction at all.
int ParseDirection(const char* line) {
  if (std::strcmp(line, "a=sendrecv") == 0) return kSdpSendRecv;
  if (std::strcmp(line, "a=recvonly") == 0) return kSdpRecvOnly;
  if (std::strcmp(line, "a=sendonly") == 0) return kSdpSendOnly;
  if (std::strcmp(line, "a=inactive") == 0) return kSdpInactive;
  return -1;
}

// "m=<media> <port> <proto> <fmt> ..." (RFC 8866 section 5.14).
bool ParseMediaLine(const char* line, SdpMediaLine* media) {
  // The caller has already matched "m=", which is skipped here. From "m=video 9 UDP/TLS/RTP/SAVPF
  // 96 97" just the first format, 96, is kept.
  const char* p = line + 2;
  std::uint32_t port = 0;
  if (!NextSdpToken(&p, media->media, sizeof(media->media)) || !NextSdpNumber(&p, &port) ||
      !NextSdpToken(&p, media->proto, sizeof(media->proto)) ||
      !NextSdpToken(&p, media->format, sizeof(media->format))) {
    return false;
  }
  // Clamped before the cast, because 65536 would otherwise wrap to 0 and read as a rejected
  // m-line.
  media->port = static_cast<std::uint16_t>(port > 65535 ? 65535 : port);
  return true;
}

// An m-line opens a recorded section only when it parses and fewer than eight came before it.
// Every other m-line opens an ignored section, so that its attributes are never taken for the
// previous section's.
bool OpensRecordedSection(const char* line, int recorded, SdpMediaLine* media) {
  // The second pass gives null for media since it needs the verdict alone. A failed parse can
  // leave media partly filled, so callers must not use it then.
  SdpMediaLine scratch{};
  return recorded < kSdpMaxMediaLines && ParseMediaLine(line, media != nullptr ? media : &scratch);
}

// The count is reset first, so a later group line replaces an earlier one. "0 1 2" gives three
// mids; a run of spaces or tabs is one separator, and mids beyond kSdpMaxBundleMids are left out.
void ParseBundleGroup(const char* mids, RtcOfferInfo* info) {
  const char* p = mids;
  info->bundleMidCount = 0;
  while (info->bundleMidCount < kSdpMaxBundleMids) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    CopyBoundedCount(info->bundleMids[info->bundleMidCount], 32, start,
                     static_cast<std::size_t>(p - start));
    ++info->bundleMidCount;
  }
}

// Stores the address and port of a usable remote candidate. Anything else is dropped without an
// error, so a bad candidate does not fail the offer.
void ParseCandidateLine(const char* text, RtcOfferInfo* info) {
  if (info->candidateCount >= kSdpMaxCandidates) return;
  // RFC 8839 section 5.1: foundation component transport priority address port "typ" type.
  char foundation[64], transport[16], address[64], typ[16], type[32];
  std::uint32_t component = 0, priority = 0, port = 0;
  const char* p = text;
  if (!NextSdpToken(&p, foundation, sizeof(foundation)) || !NextSdpNumber(&p, &component) ||
      !NextSdpToken(&p, transport, sizeof(transport)) || !NextSdpNumber(&p, &priority) ||
      !NextSdpToken(&p, address, sizeof(address)) || !NextSdpNumber(&p, &port) ||
      !NextSdpToken(&p, typ, sizeof(typ)) || !NextSdpToken(&p, type, sizeof(type))) {
    return;
  }
  // Only RTP component 1 over UDP is used (rtcp-mux); host names such as mDNS names cannot be
  // resolved here and are refused.
  if (component != 1 || !EqualsIgnoreCase(transport, "udp") || port < 1 || port > 65535) return;
  if (!IsIpLiteral(address)) return;
  // Bundled sections may repeat the same candidate; comparing address and port keeps repeats from
  // using up the table.
  for (int i = 0; i < info->candidateCount; ++i) {
    if (info->candidates[i].port == port && std::strcmp(info->candidates[i].address, address) == 0) {
      return;
    }
  }
  SdpCandidate& stored = info->candidates[info->candidateCount++];
  CopyBounded(stored.address, sizeof(stored.address), address);
  stored.port = static_cast<std::uint16_t>(port);
}

// First pass: the m-line table with mids, bundle-only flags and directions, and the BUNDLE group.
void ReadMediaLines(const char* offer, RtcOfferInfo* info) {
  SdpLineReader reader(offer);
  int sessionDirection = kSdpSendRecv;
  SdpMediaLine* section = nullptr;
  bool ignored = false;
  while (reader.Next()) {
    const char* line = reader.line();
    if (HasPrefix(line, "m=")) {
      SdpMediaLine media{};
      if (OpensRecordedSection(line, info->mediaLineCount, &media)) {
        // ParseMediaLine does not set a direction, so the session's value goes in here as the
        // default, and a direction line inside the section may replace it.
        media.direction = sessionDirection;
        section = &info->mediaLines[info->mediaLineCount++];
        *section = media;
        ignored = false;
      } else {
        section = nullptr;
        // section is null both in the session part and in an ignored section, so this flag tells
        // them apart. Without it, an a=sendonly in an ignored section would change the default for
        // the m-lines after it.
        ignored = true;
      }
      continue;
    }
    if (ignored) continue;
    const int direction = ParseDirection(line);
    if (section == nullptr) {
      // The group is read in the session part only, and 15 is the length of the prefix with its
      // trailing space.
      if (HasPrefix(line, "a=group:BUNDLE ")) {
        ParseBundleGroup(line + 15, info);
      } else if (direction >= 0) {
        sessionDirection = direction;
      }
    } else if (HasPrefix(line, "a=mid:")) {
      CopyBounded31(section->mid, line + 6);
    } else if (std::strcmp(line, "a=bundle-only") == 0) {
      section->bundleOnly = 1;
    } else if (direction >= 0) {
      section->direction = direction;
    }
  }
}

// An m-line with port 0 is rejected (RFC 8866 section 5.14) unless it is bundle-only inside
// the BUNDLE group (RFC 8843).
bool IsUsable(const RtcOfferInfo& info, const SdpMediaLine& media) {
  // A bundle-only m-line with port 0 and no mid stays unusable, because IsMidInBundle refuses an
  // empty mid.
  return media.port != 0 || (media.bundleOnly != 0 && IsMidInBundle(info, media.mid));
}

// Has to run after the whole first pass, since a=mid and a=bundle-only follow the m-line they
// belong to. The first usable line of each kind wins, and later ones of that kind get no index.
void ClassifyMediaLines(RtcOfferInfo* info) {
  // The structure was zeroed before, but 0 is a real m-line index, so absence is marked with -1.
  info->videoIndex = info->audioIndex = info->dataIndex = -1;
  for (int i = 0; i < info->mediaLineCount; ++i) {
    const SdpMediaLine& media = info->mediaLines[i];
    if (!IsUsable(*info, media)) continue;
    if (info->videoIndex < 0 && std::strcmp(media.media, "video") == 0) {
      info->videoIndex = i;
      info->hasVideo = 1;
      CopyBounded31(info->videoMid, media.mid);
    } else if (info->audioIndex < 0 && std::strcmp(media.media, "audio") == 0) {
      info->audioIndex = i;
      CopyBounded31(info->audioMid, media.mid);
    } else if (info->dataIndex < 0 && std::strcmp(media.media, "application") == 0 &&
               EqualsIgnoreCase(media.proto, "UDP/DTLS/SCTP") &&
               EqualsIgnoreCase(media.format, "webrtc-datachannel")) {
      info->dataIndex = i;
      info->hasData = 1;
      CopyBounded31(info->dataMid, media.mid);
      // The defaults go in before the second pass, which overwrites them when the section states
      // its own values.
      info->sctpPort = kDefaultSctpPort;
      info->maxMessageSize = kDefaultMaxMessageSize;
    }
  }
}

// The working state of the second pass.
struct AttributeState {
  // Indexed by payload type; the readers refuse numbers above 127 before they index it.
  SdpPayloadInfo payloads[kSdpPayloadTypeCount];
  SdpPayloadInfo wildcard;  // rtcp-fb given for "*".
  char audioFmtp[kSdpPayloadTypeCount][128];
  // Set once a value has been taken; ParseSdpOffer refuses the offer unless all three are true.
  bool haveUfrag = false, havePwd = false, haveFingerprint = false;
};

// The payload type in front of an a=rtpmap / a=fmtp / a=rtcp-fb value; null when it is not a
// number of at most 127 followed by a space.
const char* ReadPayloadType(const char* value, int* payloadType) {
  // For "96 nack pli", 96 is stored and the result points at "nack pli" inside the caller's line.
  const char* space = std::strchr(value, ' ');
  if (space == nullptr) return nullptr;
  std::uint32_t pt = 0;
  if (!ParseDecimalField(value, static_cast<std::size_t>(space - value), &pt) || pt > 127) {
    return nullptr;
  }
  *payloadType = static_cast<int>(pt);
  return space + 1;
}

// "a=rtpmap:<pt> <encoding name>/<clock rate>[/<channels>]"
bool ReadRtpmap(const char* value, int* payloadType, char (&encoding)[64]) {
  // The encoding stays one token, such as "opus/48000/2", so callers compare name, clock rate and
  // channels in one go.
  const char* p = value;
  std::uint32_t pt = 0;
  if (!NextSdpNumber(&p, &pt) || pt > 127 || !NextSdpToken(&p, encoding, sizeof(encoding))) {
    return false;
  }
  *payloadType = static_cast<int>(pt);
  return true;
}

// "a=extmap:<id>[/<direction>] <uri>" (RFC 8285); ids 1..14 are the one-byte form.
void ReadExtmap(const char* value, RtcOfferInfo* info) {
  char idText[32], uri[128];
  const char* p = value;
  if (!NextSdpToken(&p, idText, sizeof(idText)) || !NextSdpToken(&p, uri, sizeof(uri))) return;
  // Cuts "3/recvonly" to "3" so that the number can be parsed. The direction is checked against
  // the four known names but not stored, and an unknown one discards the line.
  char* slash = std::strchr(idText, '/');
  if (slash != nullptr) {
    *slash = '\0';
    const char* direction = slash + 1;
    if (std::strcmp(direction, "sendrecv") != 0 && std::strcmp(direction, "sendonly") != 0 &&
        std::strcmp(direction, "recvonly") != 0 && std::strcmp(direction, "inactive") != 0) {
      return;
    }
  }
  std::uint32_t id = 0;
  if (!ParseDecimalField(idText, std::strlen(idText), &id) || id < 1 || id > 14) return;
  // If the same URI is offered twice, the later id replaces the earlier one.
  if (std::strcmp(uri, kPlayoutDelayExtensionUri) == 0) {
    info->playoutDelayId = static_cast<std::uint8_t>(id);
  } else if (std::strcmp(uri, kTransportCcExtensionUri) == 0) {
    info->transportCcId = static_cast<std::uint8_t>(id);
  }
}

// Takes an ICE credential under the rule that the video section's value wins over any other.
// False when the value is empty or longer than RFC 8839 allows.
bool TakeCredential(const char* value, bool inVideo, bool* have, char (&out)[kSdpMaxIceCredential + 1]) {
  // Checked even when the value will not be stored, so one bad credential in any recorded section
  // fails the whole offer.
  const std::size_t length = std::strlen(value);
  if (length == 0 || length > kSdpMaxIceCredential) return false;
  // With A in the session part, B in the audio section and C in the video section, A is stored, B
  // is passed over and C replaces A.
  if (!*have || inVideo) {
    CopyBounded(out, sizeof(out), value);
    *have = true;
  }
  return true;
}

// Collects facts per payload type without choosing a codec yet, because the rtpmap, fmtp and
// rtcp-fb lines of one payload type may come in any order.
void ReadVideoAttribute(const char* line, RtcOfferInfo* info, AttributeState* state) {
  int pt = 0;
  if (std::strcmp(line, "a=rtcp-mux") == 0) {
    info->rtcpMux = 1;
  } else if (HasPrefix(line, "a=extmap:")) {
    ReadExtmap(line + 9, info);
  } else if (HasPrefix(line, "a=rtpmap:")) {
    char encoding[64];
    if (!ReadRtpmap(line + 9, &pt, encoding)) return;
    SdpPayloadInfo& payload = state->payloads[pt];
    if (EqualsIgnoreCase(encoding, "H264/90000")) {
      payload.isH264 = 1;
    } else if (EqualsIgnoreCase(encoding, "H265/90000") || EqualsIgnoreCase(encoding, "HEVC/90000")) {
      payload.isH265 = 1;
    } else if (EqualsIgnoreCase(encoding, "rtx/90000")) {
      payload.isRtx = 1;
    }
  } else if (HasPrefix(line, "a=fmtp:")) {
    if (const char* parameters = ReadPayloadType(line + 7, &pt)) {
      ParseFmtpLine(parameters, &state->payloads[pt]);
    }
  } else if (HasPrefix(line, "a=rtcp-fb:")) {
    const char* value = line + 10;
    // Feedback for "*" is kept apart, as the payload type it will apply to is not chosen yet;
    // ChooseVideoPayload merges it in.
    if (HasPrefix(value, "* ")) {
      ParseRtcpFbLine(value + 2, &state->wildcard);
    } else if (const char* feedback = ReadPayloadType(value, &pt)) {
      ParseRtcpFbLine(feedback, &state->payloads[pt]);
    }
  }
}

void ReadAudioAttribute(const char* line, RtcOfferInfo* info, AttributeState* state) {
  int pt = 0;
  if (HasPrefix(line, "a=rtpmap:")) {
    char encoding[64];
    // The first Opus entry wins, with 0 standing for none found so far.
    if (info->audioPayloadType == 0 && ReadRtpmap(line + 9, &pt, encoding) &&
        EqualsIgnoreCase(encoding, "opus/48000/2")) {
      info->audioPayloadType = pt;
    }
  } else if (HasPrefix(line, "a=fmtp:")) {
    if (const char* parameters = ReadPayloadType(line + 7, &pt)) {
      // The fmtp line may come before the rtpmap line that names Opus, so it is stored by payload
      // type and looked up later in ApplyDefaults.
      CopyBounded(state->audioFmtp[pt], sizeof(state->audioFmtp[pt]), parameters);
    }
  }
}

void ReadDataAttribute(const char* line, RtcOfferInfo* info) {
  std::uint32_t value = 0;
  if (HasPrefix(line, "a=sctp-port:")) {
    // A port that is unreadable or out of range leaves the default of 5000 in place.
    if (ParseDecimalField(line + 12, std::strlen(line + 12), &value) && value >= 1 && value <= 65535) {
      info->sctpPort = static_cast<std::int32_t>(value);
    }
  } else if (HasPrefix(line, "a=max-message-size:")) {
    // RFC 8841: 0 means "no limit"; the host caps what it will take at 256 KiB.
    if (ParseDecimalField(line + 19, std::strlen(line + 19), &value)) {
      // Both 0 and values above kSdpMaxMessageSize become kSdpMaxMessageSize, while text that is
      // not a number leaves the default of 65536.
      info->maxMessageSize = (value >= 1 && value <= kSdpMaxMessageSize)
                                 ? static_cast<std::int32_t>(value)
                                 : kSdpMaxMessageSize;
    }
  }
}

// Second pass: credentials, fingerprint, setup role, candidates and the per-section attributes.
int ReadAttributes(const char* offer, RtcOfferInfo* info, AttributeState* state) {
  SdpLineReader reader(offer);
  SectionKind kind = SectionKind::kSession;
  int recorded = 0;
  while (reader.Next()) {
    const char* line = reader.line();
    if (HasPrefix(line, "m=")) {
      // The same test with the same running count as in the first pass, so index names the same
      // entry of mediaLines.
      if (OpensRecordedSection(line, recorded, nullptr)) {
        const int index = recorded++;
        // A kind that was not found has index -1, which matches no m-line here.
        kind = index == info->videoIndex   ? SectionKind::kVideo
               : index == info->audioIndex ? SectionKind::kAudio
               : index == info->dataIndex  ? SectionKind::kData
                                           : SectionKind::kOther;
      } else {
        kind = SectionKind::kIgnored;
      }
      continue;
    }
    if (kind == SectionKind::kIgnored) continue;
    const bool inVideo = kind == SectionKind::kVideo;
    // Lines about the shared transport are handled first, whatever the section; what is left goes
    // to the reader of the section's kind.
    if (HasPrefix(line, "a=ice-ufrag:")) {
      if (!TakeCredential(line + 12, inVideo, &state->haveUfrag, info->iceUfrag)) return -2;
    } else if (HasPrefix(line, "a=ice-pwd:")) {
      if (!TakeCredential(line + 10, inVideo, &state->havePwd, info->icePwd)) return -2;
    } else if (HasPrefix(line, "a=fingerprint:sha-256 ") || HasPrefix(line, "a=fingerprint:SHA-256 ")) {
      // The first fingerprint holds until the video section gives its own, the same rule as for
      // the credentials.
      if (!state->haveFingerprint || inVideo) {
        CopyBounded(info->fingerprint, sizeof(info->fingerprint), line + kFingerprintPrefixLength);
        // The hex digits may come in either case, so they are brought to one form.
        UpperCaseInPlace(info->fingerprint);
        state->haveFingerprint = info->fingerprint[0] != '\0';
      }
    } else if (HasPrefix(line, "a=setup:")) {
      // The video section comes after the session part, so its role wins when both have one.
      // Anything but active or passive is stored as actpass.
      if (kind == SectionKind::kSession || inVideo) {
        const char* role = line + 8;
        info->setupRole = EqualsIgnoreCase(role, "active")    ? kSdpSetupActive
                          : EqualsIgnoreCase(role, "passive") ? kSdpSetupPassive
                                                              : kSdpSetupActpass;
      }
    } else if (HasPrefix(line, "a=candidate:")) {
      // Candidates from all recorded sections go into one list.
      ParseCandidateLine(line + 12, info);
    } else if (kind == SectionKind::kAudio) {
      ReadAudioAttribute(line, info, state);
    } else if (kind == SectionKind::kData) {
      ReadDataAttribute(line, info);
    } else if (inVideo) {
      ReadVideoAttribute(line, info, state);
    }
  }
  return 0;
}

// Compares whole parameters, ignoring case: "stereo=1" is found in "minptime=10;stereo=1" but not
// within "sprop-stereo=1". A parameter of 128 characters or more does not fit the buffer and is
// skipped.
bool FmtpHasParameter(const char* fmtp, const char* wanted) {
  const char* cursor = fmtp;
  const char* start = nullptr;
  std::size_t length = 0;
  while (NextFmtpParameter(&cursor, &start, &length)) {
    char parameter[128];
    if (length >= sizeof(parameter)) continue;
    CopyBoundedCount(parameter, sizeof(parameter), start, length);
    if (EqualsIgnoreCase(parameter, wanted)) return true;
  }
  return false;
}

int ChooseVideoPayload(const char* preferredCodec, const AttributeState& state, RtcOfferInfo* info) {
  const int h264 = BestH264Payload(state.payloads);
  const int h265 = BestH265Payload(state.payloads);
  const bool preferH265 = EqualsIgnoreCase(preferredCodec, "H265") || EqualsIgnoreCase(preferredCodec, "HEVC");
  // A negative number means no payload type was found for that codec; with neither, the offer
  // cannot be answered.
  if (h264 < 0 && h265 < 0) return -2;
  // With H.264 at 102 and H.265 at 49, a preference for "HEVC" picks 49 and one for "H264" picks
  // 102. The preference gives way when just one codec is on offer.
  const bool useH265 = h265 >= 0 && (preferH265 || h264 < 0);
  const int chosen = useH265 ? h265 : h264;
  const SdpPayloadInfo& payload = state.payloads[chosen];
  info->codec = useH265 ? kSdpCodecH265 : kSdpCodecH264;
  info->videoPayloadType = static_cast<std::uint8_t>(chosen);
  // A feedback type counts when it was offered for this payload type or for "*".
  info->nack = payload.nack | state.wildcard.nack;
  info->pli = payload.pli | state.wildcard.pli;
  info->fir = payload.fir | state.wildcard.fir;
  info->transportCc = payload.transportCc | state.wildcard.transportCc;
  CopyBounded(info->videoFmtp, sizeof(info->videoFmtp), payload.fmtp);
  // These fields stay zero or empty when H.265 is chosen.
  if (info->codec == kSdpCodecH264) {
    info->h264PayloadType = static_cast<std::uint8_t>(chosen);
    info->packetizationMode = payload.packetizationMode;
    // Without the parameter the host answers Constrained Baseline level 3.1, which every
    // browser decodes.
    CopyBounded(info->profileLevelId, sizeof(info->profileLevelId),
                payload.profileLevelId[0] != '\0' ? payload.profileLevelId : "42e01f");
  }
  info->rtxPayloadType = static_cast<std::uint8_t>(RtxPayloadFor(state.payloads, chosen));
  return 0;
}

// Runs after the second pass, because it needs the Opus payload type found there. The default mids
// go into the info fields only; the entries in mediaLines keep their empty mid.
void ApplyDefaults(const AttributeState& state, RtcOfferInfo* info) {
  if (info->videoMid[0] == '\0') CopyBounded31(info->videoMid, "0");
  if (info->audioIndex >= 0) {
    if (info->audioMid[0] == '\0') CopyBounded31(info->audioMid, "1");
    if (info->audioPayloadType > 0) {
      const char* fmtp = state.audioFmtp[info->audioPayloadType];
      CopyBounded(info->audioFmtp, sizeof(info->audioFmtp), fmtp);
      // Either parameter marks the audio as stereo.
      info->audioStereo = FmtpHasParameter(fmtp, "stereo=1") || FmtpHasParameter(fmtp, "sprop-stereo=1");
      const int direction = info->mediaLines[info->audioIndex].direction;
      // The host only sends audio, so hasAudio needs an offerer that receives as well as an Opus
      // payload type.
      info->hasAudio = direction == kSdpSendRecv || direction == kSdpRecvOnly;
    }
  }
  if (info->dataIndex >= 0 && info->dataMid[0] == '\0') CopyBounded31(info->dataMid, "2");
}

}  // namespace

// The comparison is exact. Null or empty gives false, so an m-line without a mid does not count as
// bundled.
bool IsMidInBundle(const RtcOfferInfo& info, const char* mid) {
  if (mid == nullptr || mid[0] == '\0') return false;
  for (int i = 0; i < info.bundleMidCount && i < kSdpMaxBundleMids; ++i) {
    if (std::strcmp(info.bundleMids[i], mid) == 0) return true;
  }
  return false;
}

// Returns 0 on success, -1 when offer or info is null, and -2 when the offer cannot be answered: a
// bad credential, no usable video m-line or codec, or no ICE credentials or fingerprint. After -2,
// info may be partly filled.
int ParseSdpOffer(const char* offer, const char* preferredCodec, RtcOfferInfo* info) {
  if (offer == nullptr || info == nullptr) return -1;
  std::memset(info, 0, sizeof(*info));
  ReadMediaLines(offer, info);
  ClassifyMediaLines(info);

  AttributeState state{};
  for (int pt = 0; pt < kSdpPayloadTypeCount; ++pt) {
    state.payloads[pt].payloadType = pt;
    // 0 is a valid payload type, so -1 marks an entry that names no associated payload type.
    state.payloads[pt].apt = -1;
  }
  if (ReadAttributes(offer, info, &state) != 0) return -2;
  if (!info->hasVideo || !state.haveUfrag || !state.havePwd || !state.haveFingerprint) return -2;
  if (ChooseVideoPayload(preferredCodec, state, info) != 0) return -2;
  ApplyDefaults(state, info);
  return 0;
}

