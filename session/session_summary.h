// What the status route and the maintenance thread read of one session.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

struct SessionSummary {
  std::string connectionState;  // "new", "connecting", "connected", "closed"
  std::string iceState;         // "new", "checking", "connected", "closed"
  std::string encoder, capture, colorConvert, error;
  std::int32_t width = 0, height = 0, fps = 0, framesEncoded = 0;
  std::uint64_t lastConnected = 0;  // GetTickCount64 of the last connection; 0 never
};

}  // namespace brindle

namespace brindle {

// The host's last session error after one session's summary: a pipeline error is kept with the
// time it was seen; an error older than the session's last connection is cleared. Under the
// host lock, by the maintenance loop and the status alike.
void NoteSessionError(const SessionSummary& summary, std::uint64_t nowMs, std::string& lastSessionError,
                      std::uint64_t& lastSessionErrorAt);

}  // namespace brindle
