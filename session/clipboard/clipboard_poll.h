// Changes of the Windows clipboard as notices for the browser, polled by the host's maintenance
// thread while sessions run.
#pragma once

#include <optional>
#include <string>

#include "session/transfer/transfer_context.h"

namespace brindle {

// The compact JSON notice of a change since the last poll or write: a copied file with its
// download token, rich content, or text (inline up to 64 KiB, else to be fetched); nothing when
// the clipboard did not change, cannot be opened now (the next poll tries again) or holds nothing
// to announce.
std::optional<std::string> PollClipboardChange(TransferContext& context);
// Content copied before the first session is not announced.
void ResetClipboardBaseline(TransferContext& context);

}  // namespace brindle
