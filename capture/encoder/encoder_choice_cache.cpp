/*
 * Keeps one entry per key in a list that is searched from the front under the mutex.
 */
#include "capture/encoder/encoder_choice_cache.h"

namespace brindle {

EncoderChoiceCache& EncoderChoiceCache::Instance() {
  // The language makes this first construction thread-safe.
  static EncoderChoiceCache cache;
  return cache;
}

// Returns a copy of the name, so the result stays valid after the lock is released and the entry
// changes.
std::optional<std::string> EncoderChoiceCache::Find(const EncoderCacheKey& key) {
  std::lock_guard lock(mutex_);
  for (const auto& [entryKey, name] : entries_) {
    if (entryKey == key) return name;
  }
  return std::nullopt;
}

void EncoderChoiceCache::Remember(const EncoderCacheKey& key, const std::string& displayName) {
  std::lock_guard lock(mutex_);
  for (auto& [entryKey, name] : entries_) {
    if (entryKey == key) {
      name = displayName;
      return;
    }
  }
  entries_.emplace_back(key, displayName);
}

void EncoderChoiceCache::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace brindle
