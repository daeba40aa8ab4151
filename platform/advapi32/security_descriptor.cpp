#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/advapi32/sddl.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/kernel32/libloaderapi.h"

namespace brindle::platform {
namespace {

struct Alias {
  const char* alias;
  const char* sid;
};
constexpr Alias kSidAliases[] = {
    {"SY", "S-1-5-18"}, {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"}, {"AU", "S-1-5-11"},
    {"WD", "S-1-1-0"},  {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},     {"CO", "S-1-3-0"},
    {"OW", "S-1-3-4"},  {"IU", "S-1-5-4"},
};

struct Right {
  const char* alias;
  DWORD mask;
};
constexpr Right kRights[] = {
    {"GA", GENERIC_ALL},    {"GR", GENERIC_READ}, {"GW", GENERIC_WRITE}, {"GX", GENERIC_EXECUTE},
    {"FA", FILE_ALL_ACCESS}, {"FR", 0x00120089},   {"FW", 0x00120116},    {"FX", 0x001200A0},
};

struct AceFlag {
  const char* alias;
  BYTE flag;
};
constexpr AceFlag kAceFlags[] = {
    {"OI", kAceObjectInherit}, {"CI", kAceContainerInherit}, {"NP", kAceNoPropagate},
    {"IO", kAceInheritOnly},   {"ID", kAceInherited},
};

bool IsLiteralSid(std::string_view text) {
  if (text.size() < 5 || text.substr(0, 4) != "S-1-" || text.size() >= kMaxSidText) return false;
  bool digitSeen = false;
  for (char c : text.substr(4)) {
    if (c >= '0' && c <= '9') {
      digitSeen = true;
    } else if (c != '-' || !digitSeen) {
      return false;
    } else {
      digitSeen = false;
    }
  }
  return digitSeen;
}

bool ParseSid(std::string_view text, StandInSid& sid) {
  std::string value;
  for (const auto& alias : kSidAliases) {
    if (text == alias.alias) value = alias.sid;
  }
  if (value.empty() && IsLiteralSid(text)) value = std::string(text);
  if (value.empty()) return false;
  sid = StandInSid{kSidTag, {}};
  std::memcpy(sid.text, value.c_str(), value.size() + 1);
  return true;
}

bool ParseRights(std::string_view text, DWORD& mask) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    mask = 0;
    for (char c : text.substr(2)) {
      const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                       : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0 || mask > 0x0FFFFFFF) return false;
      mask = (mask << 4) | static_cast<DWORD>(digit);
    }
    return true;
  }
  mask = 0;
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bool known = false;
    for (const auto& right : kRights) {
      if (text.substr(i, 2) == right.alias) {
        mask |= right.mask;
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

// "(A;OICI;FA;;;SY)" without its parentheses.
bool ParseAce(std::string_view text, StandInAce& ace) {
  std::string_view fields[6];
  for (int i = 0; i < 6; ++i) {
    const std::size_t semicolon = text.find(';');
    if ((semicolon == std::string_view::npos) != (i == 5)) return false;
    fields[i] = text.substr(0, semicolon);
    text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  }
  if (fields[0] == "A") {
    ace.type = kAceAllow;
  } else if (fields[0] == "D") {
    ace.type = kAceDeny;
  } else {
    return false;
  }
  ace.flags = 0;
  if (fields[1].size() % 2 != 0) return false;
  for (std::size_t i = 0; i < fields[1].size(); i += 2) {
    bool known = false;
    for (const auto& flag : kAceFlags) {
      if (fields[1].substr(i, 2) == flag.alias) {
        ace.flags |= flag.flag;
        known = true;
      }
    }
    if (!known) return false;
  }
  // Object GUIDs belong to directory objects, which files never have.
  return ParseRights(fields[2], ace.mask) && fields[3].empty() && fields[4].empty() && ParseSid(fields[5], ace.trustee);
}

bool ParseDacl(std::string_view text, StandInSecurityDescriptor& descriptor) {
  descriptor.hasDacl = true;
  descriptor.dacl.tag = kAclTag;
  while (!text.empty() && text.front() != '(') {
    if (text.front() == 'P') {
      descriptor.daclProtected = true;
      text.remove_prefix(1);
    } else if (text.substr(0, 2) == "AI" || text.substr(0, 2) == "AR") {
      text.remove_prefix(2);
    } else {
      return false;
    }
  }
  while (!text.empty()) {
    const std::size_t close = text.find(')');
    if (text.front() != '(' || close == std::string_view::npos || descriptor.dacl.count >= kMaxAces) return false;
    if (!ParseAce(text.substr(1, close - 1), descriptor.dacl.aces[descriptor.dacl.count++])) return false;
    text.remove_prefix(close + 1);
  }
  return true;
}

// Splits "O:..G:..D:.." into its parts; each part runs to the next "X:" that starts a part.
bool ParseSddl(std::string_view text, StandInSecurityDescriptor& descriptor) {
  while (!text.empty()) {
    if (text.size() < 2 || text[1] != ':') return false;
    const char part = text[0];
    text.remove_prefix(2);
    std::size_t end = 0;
    int depth = 0;
    for (; end < text.size(); ++end) {
      if (text[end] == '(') ++depth;
      if (text[end] == ')') --depth;
      if (depth == 0 && end + 1 < text.size() && text[end + 1] == ':' &&
          (text[end] == 'O' || text[end] == 'G' || text[end] == 'D' || text[end] == 'S')) {
        break;
      }
    }
    const std::string_view value = text.substr(0, end);
    text.remove_prefix(end);
    if (part == 'O' && !descriptor.hasOwner) {
      if (!ParseSid(value, descriptor.owner)) return false;
      descriptor.hasOwner = true;
    } else if (part == 'G' && !descriptor.hasGroup) {
      if (!ParseSid(value, descriptor.group)) return false;
      descriptor.hasGroup = true;
    } else if (part == 'D' && !descriptor.hasDacl) {
      if (!ParseDacl(value, descriptor)) return false;
    } else {
      return false;  // A SACL, or a part given twice.
    }
  }
  return true;
}

std::string SidText(const StandInSid& sid) {
  for (const auto& alias : kSidAliases) {
    if (std::strcmp(sid.text, alias.sid) == 0) return alias.alias;
  }
  return sid.text;
}

std::string RightsText(DWORD mask) {
  for (const auto& right : kRights) {
    if (mask == right.mask) return right.alias;
  }
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%x", static_cast<unsigned>(mask));
  return hex;
}

}  // namespace

const StandInSid* AsSid(const void* sid) {
  const auto* candidate = static_cast<const StandInSid*>(sid);
  return candidate != nullptr && candidate->tag == kSidTag ? candidate : nullptr;
}

const ACL* AsAcl(const ACL* acl) { return acl != nullptr && acl->tag == kAclTag && acl->count <= kMaxAces ? acl : nullptr; }

const StandInSecurityDescriptor* AsDescriptor(const void* descriptor) {
  const auto* candidate = static_cast<const StandInSecurityDescriptor*>(descriptor);
  return candidate != nullptr && candidate->tag == kDescriptorTag ? candidate : nullptr;
}

std::string SddlFromParts(const StandInSid* owner, const ACL* dacl, bool daclProtected) {
  std::string text;
  if (owner) text += "O:" + SidText(*owner);
  if (dacl) {
    text += daclProtected ? "D:P" : "D:";
    for (std::uint32_t i = 0; i < dacl->count; ++i) {
      const StandInAce& ace = dacl->aces[i];
      text += ace.type == kAceAllow ? "(A;" : "(D;";
      for (const auto& flag : kAceFlags) {
        if (ace.flags & flag.flag) text += flag.alias;
      }
      text += ";" + RightsText(ace.mask) + ";;;" + SidText(ace.trustee) + ")";
    }
  }
  return text;
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor, DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                          PULONG SecurityDescriptorSize) {
  if (StringSecurityDescriptor == nullptr || SecurityDescriptor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (StringSDRevision != SDDL_REVISION_1) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  StandInSecurityDescriptor parsed{};
  parsed.tag = kDescriptorTag;
  std::string text = Utf16ToUtf8(StringSecurityDescriptor);
  std::erase(text, ' ');  // SDDL allows spaces between its tokens.
  if (!ParseSddl(text, parsed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  void* block = LocalAlloc(LMEM_FIXED, sizeof(parsed));
  if (block == nullptr) return FALSE;
  std::memcpy(block, &parsed, sizeof(parsed));
  *SecurityDescriptor = block;
  if (SecurityDescriptorSize) *SecurityDescriptorSize = static_cast<ULONG>(sizeof(parsed));
  return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner, LPBOOL lpbOwnerDefaulted) {
  auto* descriptor = const_cast<StandInSecurityDescriptor*>(AsDescriptor(pSecurityDescriptor));
  if (descriptor == nullptr || pOwner == nullptr || lpbOwnerDefaulted == nullptr) {
    SetLastError(descriptor == nullptr ? ERROR_INVALID_SECURITY_DESCR : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pOwner = descriptor->hasOwner ? &descriptor->owner : nullptr;
  *lpbOwnerDefaulted = FALSE;
  return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                               LPBOOL lpbDaclDefaulted) {
  auto* descriptor = const_cast<StandInSecurityDescriptor*>(AsDescriptor(pSecurityDescriptor));
  if (descriptor == nullptr || lpbDaclPresent == nullptr || pDacl == nullptr || lpbDaclDefaulted == nullptr) {
    SetLastError(descriptor == nullptr ? ERROR_INVALID_SECURITY_DESCR : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpbDaclPresent = descriptor->hasDacl ? TRUE : FALSE;
  *pDacl = descriptor->hasDacl ? &descriptor->dacl : nullptr;
  *lpbDaclDefaulted = FALSE;
  return TRUE;
}
