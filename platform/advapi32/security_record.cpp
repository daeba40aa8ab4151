#include "platform/advapi32/security_record.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"

namespace brindle::platform {
namespace {

std::optional<std::string> RecordPath(const std::string& linuxPath) {
  struct stat status {};
  if (stat(linuxPath.c_str(), &status) != 0) return std::nullopt;
  return MachineFolder("security") + "/" + std::to_string(static_cast<unsigned long long>(status.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(status.st_ino));
}

}  // namespace

bool StoreSecurityRecord(const std::string& linuxPath, const std::string& sddl) {
  const auto record = RecordPath(linuxPath);
  if (!record) return false;
  const std::string temporary = *record + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << sddl;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), record->c_str()) == 0;
}

std::optional<std::string> ReadSecurityRecord(const std::string& linuxPath) {
  const auto record = RecordPath(linuxPath);
  if (!record) return std::nullopt;
  std::ifstream in(*record, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace brindle::platform
