/*
 * Builds the texts of a device row from a peer's record and the panel state, and reads the time
 * stamps behind them. The relay test feeds the connection text, and the parsed last-seen time is
 * set against the system clock for the age text. Both times count seconds on the same scale, so
 * they can be subtracted directly. A list that failed to load overrides relay, viewing and
 * controlling states, so stale records do not show as live.
 */
#include <algorithm>

#include "foundation/text.h"
#include "panel/panel_state.h"
#include "panel/rows/device_rows.h"
#include "platform/kernel32/timezoneapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr char16_t kMiddleDot[] = u" \u00B7 ";

std::u16string Number(std::int64_t n) { return Utf8ToWide(std::to_string(n)); }

// Takes exactly `count` ASCII digits, with no sign or blank. A position past the end fails instead
// of being read, so callers need no length test of their own; after a failure `value` holds only a
// part.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::u16string PeerRowKey(const PanelPeer& peer) { return peer.dns.empty() ? Utf8ToWide(peer.id) : peer.dns; }

bool IsPeerControllingThisPc(const PanelPeer& peer) {
  const PanelState& panel = Panel();
  // An empty id is refused first, since it could otherwise match an empty entry among the session
  // ids.
  if (panel.peersLoadFailed || !peer.available || peer.id.empty()) return false;
  const auto& ids = panel.status.sessionPeerIds;
  return std::find(ids.begin(), ids.end(), peer.id) != ids.end();
}

std::u16string PeerActionLabel(const PanelPeer& peer) {
  // Comes first so that an offline peer keeps its own label even when the list failed to load.
  if (!peer.available) return PanelString(78);
  if (Panel().peersLoadFailed || !peer.viewing || IsPeerControllingThisPc(peer)) return PanelString(32);
  return PanelString(35);
}

// On false the region is left as it was. A bare "relay:" returns true with an empty region, so
// callers must go by the result and not by the region.
bool PeerRelayName(const PanelPeer& peer, std::string& region) {
  constexpr std::string_view kPrefix = "relay:";
  if (Panel().peersLoadFailed || !peer.networkPath.starts_with(kPrefix)) return false;
  region = TrimWhitespace(std::string_view(peer.networkPath).substr(kPrefix.size()));
  return true;
}

// The label is filled in even when the peer is not relayed. A peer that is not viewed, at 42 ms
// through relay "fra", gives "42 ms · DERP (fra)"; with neither latency nor relay it gets string
// 30. A viewed peer has string 33 in front.
std::u16string PeerConnectionText(const PanelPeer& peer, std::u16string& label) {
  std::string region;
  const bool relay = PeerRelayName(peer, region);
  label = region.empty() ? u"DERP" : u"DERP (" + Utf8ToWide(region) + u")";
  if (Panel().peersLoadFailed || !peer.viewing) {
    std::u16string text;
    if (peer.latencyMs) text = Number(*peer.latencyMs) + u" ms";
    if (relay) text += text.empty() ? label : kMiddleDot + label;
    return text.empty() ? PanelString(30) : text;
  }
  std::u16string text = PanelString(33);
  if (peer.latencyMs) text += kMiddleDot + Number(*peer.latencyMs) + u" ms";
  if (relay) text += kMiddleDot + label;
  return text;
}

std::int64_t SystemTimeSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10'000'000);
}

std::u16string PeerLastSeenText(const PanelPeer& peer) {
  std::u16string text = PanelString(77);
  const auto seen = ParseRfc3339(peer.lastSeen);
  if (!seen) return text;
  // A stamp ahead of this PC's clock counts as zero seconds ago instead of giving a negative age.
  const std::int64_t elapsed = std::max<std::int64_t>(0, SystemTimeSeconds() - *seen);
  text += kMiddleDot;
  if (elapsed <= 59) return text + PanelString(82);
  const auto age = [](int id, std::int64_t n) { return ReplaceAll(PanelString(id), u"{n}", Number(n)); };
  // The divisions round down and the limits keep each number at 1 or more: 3599 seconds are 59
  // minutes, 3600 are 1 hour, and 172799 are still 1 day.
  if (elapsed <= 3599) return text + age(83, elapsed / 60);
  if (elapsed <= 86399) return text + age(84, elapsed / 3600);
  return text + age(85, elapsed / 86400);
}

std::optional<std::int64_t> ParseRfc3339(std::string_view text) {
  // The length test makes the fixed positions below valid: 19 characters of date and time and at
  // least one for the zone.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (year < 2000 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  if (second == 60) second = 59;  // a leap second counts as the second before it
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    // The fraction is skipped, as the result has whole seconds, but it needs at least one digit
    // and a zone after it.
    const std::size_t digits = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || at == text.size()) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offsetSeconds = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '+' ? 1 : -1;
    int offsetHours, offsetMinutes;
    if (!Digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, offsetMinutes)) {
      return std::nullopt;
    }
    // The offset is later subtracted to reach UTC: 14:00 with "+02:00" gives 7200 seconds and so
    // 12:00.
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  SYSTEMTIME time{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day),
                  static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
  FILETIME fileTime{};
  // Days were only held to 31 above; a date that does not exist, such as 30 February, is refused
  // here.
  if (!SystemTimeToFileTime(&time, &fileTime)) return std::nullopt;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10'000'000) - offsetSeconds;
}

}  // namespace brindle
