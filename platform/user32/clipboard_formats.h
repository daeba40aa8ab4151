// Between the Windows clipboard formats and the X selection's targets (no X here): what each
// format offers to other clients, which formats another owner's targets make available, and the
// conversion of its content into a Windows block's bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/user32/clipboard_x11.h"

namespace brindle::platform {

struct ClipboardFormatBytes {
  UINT format;
  std::string bytes;
};

// The offers of this process's content, in the order the formats were set.
std::vector<XClipboardOffer> OffersForFormats(const std::vector<ClipboardFormatBytes>& formats);
// The formats another owner's targets make available, each once, in the owner's order.
std::vector<UINT> FormatsForTargets(const std::vector<std::string>& targets);
// Another owner's content in one format, as the bytes of a Windows block; nothing when the owner
// has no target for it or its content does not convert. `read` asks the owner for a target.
std::optional<std::string> ReadFormatFromTargets(UINT format, const std::vector<std::string>& targets,
                                                 const std::function<std::optional<std::string>(const std::string&)>& read);

}  // namespace brindle::platform
