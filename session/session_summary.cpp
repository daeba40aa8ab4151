/*
 * Folds one session's summary at a time into the host's single last error.
 */
#include "session/session_summary.h"

namespace brindle {

void NoteSessionError(const SessionSummary& summary, std::uint64_t nowMs, std::string& lastSessionError,
                      std::uint64_t& lastSessionErrorAt) {
  if (!summary.error.empty()) {
    lastSessionError = summary.error;
    lastSessionErrorAt = nowMs;
  } else if (lastSessionErrorAt < summary.lastConnected) {
    lastSessionError.clear();
  }
}

}  // namespace brindle
