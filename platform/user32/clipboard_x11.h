// Between the clipboard (clipboard.cpp) and its X back end: one hidden window of this process,
// on a thread of its own, owns the CLIPBOARD selection, serves its offers (INCR for large ones),
// reads other owners' content and counts their owner changes (XFixes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::platform {

// One target offered to other clients: the bytes are made once, when first asked for, on the
// owner's thread.
struct XClipboardOffer {
  std::string target;  // the target's atom name, and the property type of the reply
  std::function<std::string()> bytes;
};

enum class XClipboardClaim { kNoDisplay, kOwned, kRefused };

// Takes (or keeps) the selection with these offers. `ownership` is set to a number that
// XClipboardStillOwned recognises while no other client has taken the selection since.
XClipboardClaim OwnXClipboard(std::vector<XClipboardOffer> offers, std::uint64_t& ownership);
bool XClipboardStillOwned(std::uint64_t ownership);

// Another client's targets (empty when nobody owns the selection); nothing without a display or
// when the owner gives no answer in time.
std::optional<std::vector<std::string>> ReadXClipboardTargets();
// Another client's content for one target; nothing when refused, late or too large.
std::optional<std::string> ReadXClipboardData(const std::string& target);
// How many times other clients took the selection, as of a round trip to the server; the last
// count known without a display.
std::uint32_t XClipboardForeignChanges();

}  // namespace brindle::platform
