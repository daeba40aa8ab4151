// Text and HTML between the browser and the Windows clipboard. Every write records the sequence
// number it leaves, so that the next poll does not send the browser its own content back.
#pragma once

#include <string>

#include "session/transfer/transfer_context.h"

namespace brindle {

// CF_UNICODETEXT in UTF-8; empty when the clipboard cannot be opened, holds no text or more than
// the text limit.
std::string ReadClipboardText(TransferContext& context);
bool WriteClipboardText(TransferContext& context, const std::string& text, std::string& error);
// The HTML as "HTML Format" with the text as CF_UNICODETEXT beside it; only the text when the
// HTML is empty.
bool WriteClipboardHtml(TransferContext& context, const std::string& html, const std::string& text,
                        std::string& error);

}  // namespace brindle
