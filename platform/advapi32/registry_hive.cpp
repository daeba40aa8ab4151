#include "platform/advapi32/registry_hive.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/advapi32/local_system_account.h"
#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/wtsapi32/console_user.h"

namespace brindle::platform {
namespace {

std::string Hex(const std::vector<std::uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : data) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> Unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return data;
}

bool Load(const std::string& path, std::vector<RegistryValue>& values) {
  std::ifstream file(path);
  if (!file) return true;  // A hive nobody wrote yet is empty.
  std::string line;
  while (std::getline(file, line)) {
    std::stringstream stream(line);
    std::string key;
    std::string name;
    std::string type;
    std::string data;
    if (!std::getline(stream, key, '\t') || !std::getline(stream, name, '\t') || !std::getline(stream, type, '\t')) {
      return false;
    }
    std::getline(stream, data);
    auto bytes = Unhex(data);
    if (!bytes) return false;
    values.push_back({Utf8ToUtf16(key), Utf8ToUtf16(name), static_cast<DWORD>(std::stoul(type)), std::move(*bytes)});
  }
  return true;
}

bool Store(const std::string& path, const std::vector<RegistryValue>& values) {
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    for (const RegistryValue& value : values) {
      file << Utf16ToUtf8(value.key) << '\t' << Utf16ToUtf8(value.name) << '\t' << value.type << '\t' << Hex(value.data)
           << '\n';
    }
    if (!file.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string RegistryHive::FilePath() const {
  const auto slash = relativePath_.rfind('/');
  const std::string folder =
      MachineFolder(slash == std::string::npos ? "registry" : "registry/" + relativePath_.substr(0, slash));
  return folder + "/" + (slash == std::string::npos ? relativePath_ : relativePath_.substr(slash + 1));
}

std::optional<RegistryValue> RegistryHive::Read(const std::u16string& key, const std::u16string& name) const {
  const std::string path = FilePath();
  MachineFileLock lock(path + ".lock");
  std::vector<RegistryValue> values;
  if (!Load(path, values)) return std::nullopt;
  for (RegistryValue& value : values) {
    if (EqualsIgnoringCase(value.key, key) && EqualsIgnoringCase(value.name, name)) return std::move(value);
  }
  return std::nullopt;
}

bool RegistryHive::KeyExists(const std::u16string& key) const {
  const std::string path = FilePath();
  MachineFileLock lock(path + ".lock");
  std::vector<RegistryValue> values;
  if (!Load(path, values)) return false;
  const std::u16string folded = FoldCase(key);
  for (const RegistryValue& value : values) {
    const std::u16string valueKey = FoldCase(value.key);
    if (valueKey == folded || valueKey.rfind(folded + u"\\", 0) == 0) return true;
  }
  return false;
}

bool RegistryHive::Change(const std::function<bool(std::vector<RegistryValue>&)>& change) const {
  const std::string path = FilePath();
  MachineFileLock lock(path + ".lock");
  if (!lock.ok()) return false;
  std::vector<RegistryValue> values;
  if (!Load(path, values) || !change(values)) return false;
  return Store(path, values);
}

std::string AccountHivePath(const std::string& account) { return "users/" + account; }

std::string ProcessHivePath() {
  if (IsProcessLocalSystem()) return AccountHivePath("SYSTEM");
  auto user = ConfiguredConsoleUser();
  return AccountHivePath(user ? user->name : "default");
}

}  // namespace brindle::platform
