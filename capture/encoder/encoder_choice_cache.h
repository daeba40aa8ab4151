// The process-wide memory of which encoder won for a capture adapter, size, rate, codec and
// profile, so that the next worker for that output takes it without probing it. Its mutex is
// held for one lookup or one update, never across a probe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/encoder/encoder_candidate.h"

namespace brindle {

class EncoderChoiceCache {
 public:
  static EncoderChoiceCache& Instance();

  std::optional<std::string> Find(const EncoderCacheKey& key);
  // Adds the entry or overwrites the display name of an equal key.
  void Remember(const EncoderCacheKey& key, const std::string& displayName);
  // Tests start from an empty memory.
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::pair<EncoderCacheKey, std::string>> entries_;
};

}  // namespace brindle
