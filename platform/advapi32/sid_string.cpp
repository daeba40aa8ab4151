#include <cstring>
#include <string>

#include "platform/advapi32/sddl.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"

using namespace brindle::platform;

BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  const auto* sid = static_cast<const StandInSid*>(Sid);
  if (StringSid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (sid == nullptr || sid->tag != kSidTag || std::memchr(sid->text, '\0', sizeof sid->text) == nullptr) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const std::u16string text = Utf8ToUtf16(sid->text);
  auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return FALSE;
  std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *StringSid = block;
  return TRUE;
}
