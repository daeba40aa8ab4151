#include "platform/advapi32/winreg.h"

#include <cstring>
#include <memory>

#include "platform/advapi32/impersonation.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/registry_hive.h"
#include "platform/base/kernel_object.h"
#include "platform/base/text_case.h"
#include "platform/base/win_errors.h"

namespace brindle::platform {
namespace {

class RegistryKey final : public KernelObject {
 public:
  RegistryKey(std::string hive, REGSAM access) : KernelObject(ObjectType::kRegistryKey), hive(std::move(hive)), access(access) {}
  const std::string hive;
  const REGSAM access;
};

struct OpenedKey {
  std::string hive;
  REGSAM access = 0;
  bool machine = false;
};

// The hive and access behind a predefined or opened key.
std::optional<OpenedKey> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return OpenedKey{"machine", KEY_READ | KEY_WRITE, true};
  if (key == HKEY_CURRENT_USER) return OpenedKey{ProcessHivePath(), KEY_READ | KEY_WRITE, false};
  auto opened = LookupHandleAs<RegistryKey>(key, ObjectType::kRegistryKey);
  if (opened == nullptr) return std::nullopt;
  return OpenedKey{opened->hive, opened->access, false};
}

std::u16string Text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Stored text may lack its terminator; the caller always gets one (two for a string list).
void TerminateStringData(DWORD type, std::vector<std::uint8_t>& data) {
  if (data.size() % 2 != 0) data.push_back(0);
  const auto endsWithNul = [&data](std::size_t back) {
    return data.size() >= back + 2 && data[data.size() - 1 - back] == 0 && data[data.size() - 2 - back] == 0;
  };
  if (!endsWithNul(0)) data.insert(data.end(), {0, 0});
  if (type == REG_MULTI_SZ && data.size() > 2 && !endsWithNul(2)) data.insert(data.end(), {0, 0});
}

// key names the tree's root or lies below it.
bool IsInTree(const std::u16string& key, const std::u16string& root) {
  if (root.empty()) return true;
  if (key.size() < root.size() || !EqualsIgnoringCase(key.substr(0, root.size()), root)) return false;
  return key.size() == root.size() || key[root.size()] == u'\\';
}

bool MayWriteMachine() { return IsProcessLocalSystem() || IsProcessMarkedElevated(); }

bool TypeAllowed(DWORD type, DWORD flags) {
  if ((flags & RRF_RT_ANY) == RRF_RT_ANY) return true;
  switch (type) {
    case REG_SZ:
      return (flags & RRF_RT_REG_SZ) != 0;
    case REG_EXPAND_SZ:
      return (flags & RRF_RT_REG_EXPAND_SZ) != 0;
    case REG_MULTI_SZ:
      return (flags & RRF_RT_REG_MULTI_SZ) != 0;
    case REG_DWORD:
      return (flags & RRF_RT_REG_DWORD) != 0;
    case REG_BINARY:
      return (flags & RRF_RT_REG_BINARY) != 0;
    default:
      return false;
  }
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  auto account = ImpersonatedAccount();
  const std::string hive = account ? AccountHivePath(*account) : ProcessHivePath();
  *phkResult = InsertHandle(std::make_shared<RegistryKey>(hive, samDesired));
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  if (LookupHandle(hKey, ObjectType::kRegistryKey) == nullptr) return ERROR_INVALID_HANDLE;
  RemoveHandle(hKey);
  return ERROR_SUCCESS;
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  auto key = Resolve(hkey);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if ((dwFlags & RRF_RT_ANY) == 0 || (pvData != nullptr && pcbData == nullptr)) return ERROR_INVALID_PARAMETER;
  const bool anyType = (dwFlags & RRF_RT_ANY) == RRF_RT_ANY;
  if (!anyType && (dwFlags & RRF_RT_REG_EXPAND_SZ) != 0 && (dwFlags & RRF_NOEXPAND) == 0) return ERROR_INVALID_PARAMETER;
  auto value = RegistryHive(key->hive).Read(Text(lpSubKey), Text(lpValue));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (!TypeAllowed(value->type, dwFlags)) return ERROR_UNSUPPORTED_TYPE;
  std::vector<std::uint8_t> data = value->data;
  if (IsStringType(value->type)) TerminateStringData(value->type, data);
  if (pdwType != nullptr) *pdwType = value->type;
  if (pcbData == nullptr) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(data.size());
  if (pvData == nullptr) {
    *pcbData = size;
    return ERROR_SUCCESS;
  }
  if (*pcbData < size) {
    *pcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(pvData, data.data(), size);
  *pcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData, DWORD cbData) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0 || (key->machine && !MayWriteMachine())) return ERROR_ACCESS_DENIED;
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  const RegistryHive hive(key->hive);
  const std::u16string subKey = Text(lpSubKey);
  if (!subKey.empty() && (key->access & KEY_CREATE_SUB_KEY) == 0 && !hive.KeyExists(subKey)) return ERROR_ACCESS_DENIED;
  const auto* bytes = static_cast<const std::uint8_t*>(lpData);
  RegistryValue written{subKey, Text(lpValueName), dwType, std::vector<std::uint8_t>(bytes, bytes + cbData)};
  const bool stored = hive.Change([&](std::vector<RegistryValue>& values) {
    for (RegistryValue& value : values) {
      if (EqualsIgnoringCase(value.key, written.key) && EqualsIgnoringCase(value.name, written.name)) {
        value.type = written.type;
        value.data = written.data;
        return true;
      }
    }
    values.push_back(written);
    return true;
  });
  return stored ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0 || (key->machine && !MayWriteMachine())) return ERROR_ACCESS_DENIED;
  const std::u16string subKey = Text(lpSubKey);
  const std::u16string name = Text(lpValueName);
  bool found = false;
  const bool stored = RegistryHive(key->hive).Change([&](std::vector<RegistryValue>& values) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (EqualsIgnoringCase(it->key, subKey) && EqualsIgnoringCase(it->name, name)) {
        values.erase(it);
        found = true;
        return true;
      }
    }
    return false;
  });
  if (!found) return ERROR_FILE_NOT_FOUND;
  return stored ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  auto key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0 || (key->machine && !MayWriteMachine())) return ERROR_ACCESS_DENIED;
  const std::u16string root = Text(lpSubKey);
  const RegistryHive hive(key->hive);
  if (!root.empty() && !hive.KeyExists(root)) return ERROR_FILE_NOT_FOUND;
  const bool stored = hive.Change([&](std::vector<RegistryValue>& values) {
    std::erase_if(values, [&](const RegistryValue& value) { return IsInTree(value.key, root); });
    return true;
  });
  return stored ? ERROR_SUCCESS : ERROR_CANTWRITE;
}
