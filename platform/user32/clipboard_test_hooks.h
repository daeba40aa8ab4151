// For tests: OpenClipboard fails with ERROR_ACCESS_DENIED while busy is set, as when another
// program holds the clipboard open.
#pragma once

namespace brindle::platform {

void SetClipboardBusyForTest(bool busy);

}  // namespace brindle::platform
