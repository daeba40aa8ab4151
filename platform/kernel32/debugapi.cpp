#include "platform/kernel32/debugapi.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/utf_conversion.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  std::string text = lpOutputString;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  // One write per message, so that messages of several threads do not interleave.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  OutputDebugStringA(brindle::platform::Utf16ToUtf8(lpOutputString).c_str());
}
