/*
 * Moves text and HTML between UTF-8 strings and clipboard memory blocks. Writers check sizes and
 * build their blocks first, then take the context's mutex, open the clipboard with an owner
 * window, empty it and hand the blocks over. A successful write ends in CloseAndRecord, which
 * stores the new sequence number under the same mutex that the poll takes.
 */
#include "session/clipboard/clipboard_text.h"

#include <mutex>

#include "session/clipboard/cf_html.h"
#include "session/clipboard/clipboard_access.h"
#include "session/clipboard/clipboard_blocks.h"
#include "session/clipboard/clipboard_limits.h"

namespace brindle {
namespace {

// Closes the clipboard and records the sequence number it leaves (under the clipboard lock).
void CloseAndRecord(TransferContext& context) {
  CloseClipboard();
  context.lastClipboardSequence = GetClipboardSequenceNumber();
}

}  // namespace

std::string ReadClipboardText(TransferContext& context) {
  std::lock_guard hold(context.clipboardMutex);
  if (!OpenClipboardRetry(nullptr)) return {};
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  std::string text = block != nullptr ? UnicodeTextOf(block) : std::string();
  CloseClipboard();
  // Text above the limit is withheld whole, not cut short.
  if (text.size() > kMaxClipboardTextBytes) return {};
  return text;
}

bool WriteClipboardText(TransferContext& context, const std::string& text, std::string& error) {
  if (text.size() > kMaxClipboardTextBytes) {
    error = "Clipboard text exceeds 2 MB limit.";
    return false;
  }
  // Built before the clipboard is opened, so a failed conversion leaves the old content in place.
  ScopedGlobal block = UnicodeTextBlock(text, error);
  if (!block) return false;
  std::lock_guard hold(context.clipboardMutex);
  ClipboardOwnerWindow owner;
  if (owner.get() == nullptr || !OpenClipboardRetry(owner.get())) {
    error = "Windows clipboard is busy.";
    return false;
  }
  if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block.get()) != nullptr) {
    // After a successful SetClipboardData the system owns the memory, and freeing it here would
    // break the clipboard. On failure ScopedGlobal still frees it.
    block.release();  // the clipboard's now
    CloseAndRecord(context);
    return true;
  }
  CloseClipboard();
  error = "Failed to write clipboard text.";
  return false;
}

bool WriteClipboardHtml(TransferContext& context, const std::string& html, const std::string& text,
                        std::string& error) {
  // Checking each size first keeps the sum from wrapping. HTML of 1.5 MiB with 1 MiB of text
  // passes both single checks but is refused at 2.5 MiB together.
  if (html.size() > kMaxClipboardTextBytes || text.size() > kMaxClipboardTextBytes ||
      html.size() + text.size() > kMaxClipboardTextBytes) {
    error = "Clipboard content exceeds 2 MB limit.";
    return false;
  }
  if (html.empty()) return WriteClipboardText(context, text, error);
  const UINT htmlFormat = RegisterClipboardFormatW(u"HTML Format");
  if (htmlFormat == 0) {
    error = "Failed to register HTML clipboard format.";
    return false;
  }
  const std::string cfHtml = BuildCfHtml(html);
  ScopedGlobal htmlBlock = ClipboardBlock(cfHtml.c_str(), cfHtml.size() + 1, error);
  if (!htmlBlock) return false;
  ScopedGlobal textBlock;
  if (!text.empty()) {
    textBlock = UnicodeTextBlock(text, error);
    if (!textBlock) return false;
  }
  std::lock_guard hold(context.clipboardMutex);
  ClipboardOwnerWindow owner;
  if (!OpenAndEmptyClipboard(owner, error)) return false;
  if (SetClipboardData(htmlFormat, htmlBlock.get()) == nullptr) {
    // The clipboard has already been emptied, so the number is recorded even though the write
    // failed.
    CloseAndRecord(context);
    error = "Failed to write clipboard HTML.";
    return false;
  }
  htmlBlock.release();
  // The plain text is optional: if it cannot be set, its block is freed and the write still
  // succeeds with the HTML alone.
  if (textBlock && SetClipboardData(CF_UNICODETEXT, textBlock.get()) != nullptr) textBlock.release();
  CloseAndRecord(context);
  return true;
}

}  // namespace brindle
