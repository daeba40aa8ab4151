/*
 * Sets the starting clipboard state at host start; the lock is released first, so the purge runs
 * without it.
 */
#include "session/transfer/transfer_context.h"

#include "platform/windows.h"
#include "session/transfer/clipboard_temp_dir.h"

namespace brindle {

void StartTransferContext(TransferContext& context) {
  {
    std::lock_guard lock(context.clipboardMutex);
    context.lastClipboardSequence = GetClipboardSequenceNumber();
  }
  PurgeClipboardTempDirAtStart();
}

}  // namespace brindle
