/*
 * Turns the text of fmtp and rtcp-fb attributes into fields of a payload type's record, then ranks
 * the filled records to pick one per codec. ParseFmtpLine cuts its text at semicolons and passes
 * each piece to ReadFmtpParameter, which stores the names it knows and ignores the rest. The Best
 * functions scan a table indexed by payload type and compare scores built from those fields, so
 * parsing has to be complete before they run. No function here sets the isH264, isH265 or isRtx
 * flags; the caller must.
 */
#include "rtc/sdp/sdp_payload.h"

#include <cstring>

#include "rtc/sdp/sdp_text.h"

namespace {

// Parameters shorter than this cannot hold any name we read ("apt=" plus a digit).
constexpr std::size_t kMinFmtpParameter = 5;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only for characters that passed IsHexDigit; anything else falls through to the upper-case branch
// and gives a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The value of `name=` when the parameter starts with it (any case) and has something after it.
const char* ParameterValue(const char* parameter, std::size_t length, const char* name) {
  // Only the parameter is lower-cased, so `name` must be given in lower case.
  const std::size_t nameLength = std::strlen(name);
  // Refuses a bare "apt=" and also keeps the loop below inside the counted text.
  if (length <= nameLength) return nullptr;
  for (std::size_t i = 0; i < nameLength; ++i) {
    char c = parameter[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return nullptr;
  }
  return parameter + nameLength;
}

// Names are matched from the parameter's first character, so "max-recv-level-id=120" cannot be
// taken for "level-id=" and the order of the branches is free. A repeated parameter overwrites the
// earlier value.
void ReadFmtpParameter(const char* parameter, std::size_t length, SdpPayloadInfo* payload) {
  const char* end = parameter + length;
  std::uint32_t number = 0;
  if (const char* v = ParameterValue(parameter, length, "packetization-mode=")) {
    if (ParseDecimalField(v, static_cast<std::size_t>(end - v), &number)) {
      payload->packetizationMode = static_cast<std::int32_t>(number > 255 ? 255 : number);
    }
  } else if (const char* v = ParameterValue(parameter, length, "profile-level-id=")) {
    // The value runs to the next semicolon, not to a terminator, so its length must come from
    // `end`.
    CopyBoundedCount(payload->profileLevelId, sizeof(payload->profileLevelId), v, static_cast<std::size_t>(end - v));
    LowerCaseInPlace(payload->profileLevelId);
  } else if (const char* v = ParameterValue(parameter, length, "apt=")) {
    // An apt that is malformed or above 127 leaves the field as it was.
    if (ParseDecimalField(v, static_cast<std::size_t>(end - v), &number) && number <= 127) {
      payload->apt = static_cast<std::int32_t>(number);
    }
  } else if (const char* v = ParameterValue(parameter, length, "profile-id=")) {
    if (ParseDecimalField(v, static_cast<std::size_t>(end - v), &number)) {
      payload->profileId = static_cast<std::int32_t>(number > 255 ? 255 : number);
    }
  } else if (const char* v = ParameterValue(parameter, length, "level-id=")) {
    // ParseSmallNumber returns 0 for bad input too, so 0 never replaces a level already read.
    const int level = ParseSmallNumber(v, static_cast<std::size_t>(end - v));
    if (level > 0) payload->levelId = level;
  } else if (const char* v = ParameterValue(parameter, length, "max-recv-level-id=")) {
    const int level = ParseSmallNumber(v, static_cast<std::size_t>(end - v));
    if (level > 0) payload->maxRecvLevelId = level;
  }
}

}  // namespace

void ParseFmtpLine(const char* parameters, SdpPayloadInfo* payload) {
  if (parameters == nullptr || payload == nullptr) return;
  // The stored copy is cut at the field's size, while the parsing below still covers the full
  // text.
  CopyBounded(payload->fmtp, sizeof(payload->fmtp), parameters);
  const char* cursor = parameters;
  const char* start = nullptr;
  std::size_t length = 0;
  while (NextFmtpParameter(&cursor, &start, &length)) {
    if (length >= kMinFmtpParameter) ReadFmtpParameter(start, length, payload);
  }
}

void ParseRtcpFbLine(const char* feedback, SdpPayloadInfo* payload) {
  if (feedback == nullptr || payload == nullptr) return;
  while (*feedback == ' ' || *feedback == '\t') ++feedback;
  // Whole strings are compared, so "nack pli" sets pli without setting nack.
  if (EqualsIgnoreCase(feedback, "nack")) {
    payload->nack = 1;
  } else if (EqualsIgnoreCase(feedback, "nack pli")) {
    payload->pli = 1;
  } else if (EqualsIgnoreCase(feedback, "ccm fir")) {
    payload->fir = 1;
  } else if (EqualsIgnoreCase(feedback, "transport-cc")) {
    payload->transportCc = 1;
  }
}

int ScoreH264Payload(const SdpPayloadInfo& payload) {
  const char* id = payload.profileLevelId;
  const std::size_t length = std::strlen(id);
  // An empty id passes this loop and keeps the base score of 1000.
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsHexDigit(id[i])) return 0;
  }
  int score = 1000;
  if (length > 0) {
    // RFC 6184 section 8.1: profile_idc and profile-iop come first. High beats Main beats
    // Constrained Baseline for the same bitrate.
    if (HasPrefixIgnoreCase(id, "6400") || HasPrefixIgnoreCase(id, "640c")) {
      // For example, "640c1f" scores 1000 + 500 + 31 = 1531 and "42e01f" scores 1000 + 200 + 31 =
      // 1231.
      score += 500;
    } else if (HasPrefixIgnoreCase(id, "4d00") || HasPrefixIgnoreCase(id, "4d40")) {
      score += 300;
    } else if (HasPrefixIgnoreCase(id, "42e0")) {
      score += 200;
    } else {
      score += 100;
    }
  }
  // The last byte is level_idc: a higher level allows a larger picture.
  if (length == 6) score += HexValue(id[4]) * 16 + HexValue(id[5]);
  return score;
}

int ScoreH265Payload(const SdpPayloadInfo& payload) {
  // RFC 7798 section 7.1: profile-id 1 is Main; absent also means Main.
  int score = payload.profileId == 1 ? 600 : payload.profileId == 0 ? 300 : 100;
  // The receive limit replaces level-id rather than adding to it: profile-id 1 with level-id 93
  // and max-recv-level-id 120 scores 720.
  if (payload.maxRecvLevelId > 0) {
    score += payload.maxRecvLevelId;
  } else if (payload.levelId > 0) {
    score += payload.levelId;
  }
  return score;
}

int BestH264Payload(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount]) {
  int best = -1;
  // Starts below 0 so that a payload scoring 0 is still chosen when it is the only candidate.
  int bestScore = -1;
  for (int pt = 0; pt < kSdpPayloadTypeCount; ++pt) {
    if (!payloads[pt].isH264 || payloads[pt].packetizationMode != 1) continue;
    const int score = ScoreH264Payload(payloads[pt]);
    if (score > bestScore) {
      best = pt;
      bestScore = score;
    }
  }
  return best;
}

int BestH265Payload(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount]) {
  int best = -1;
  int bestScore = -1;
  for (int pt = 0; pt < kSdpPayloadTypeCount; ++pt) {
    if (!payloads[pt].isH265) continue;
    const int score = ScoreH265Payload(payloads[pt]);
    if (score > bestScore) {
      best = pt;
      bestScore = score;
    }
  }
  return best;
}

int RtxPayloadFor(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount], int payloadType) {
  for (int pt = 0; pt < kSdpPayloadTypeCount; ++pt) {
    // isRtx is tested as well because ReadFmtpParameter stores an apt whatever the codec.
    if (payloads[pt].isRtx && payloads[pt].apt == payloadType) return pt;
  }
  return 0;
}

