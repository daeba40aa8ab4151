#include "platform/setupapi/device_list.h"

#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"

namespace brindle::platform {
namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

std::vector<DeviceEntry> ReadDeviceList() {
  std::vector<DeviceEntry> devices;
  std::ifstream in(MachineRootPath() + "/devices/list");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = SplitOn(line, '\t');
    if (fields.size() < 5) continue;
    DeviceEntry entry;
    entry.classGuid = Wide(fields[0]);
    entry.present = fields[1] == "1";
    entry.output = fields[2] == "-" ? std::string() : fields[2];
    for (const std::string& id : SplitOn(fields[3], '|')) entry.hardwareIds.push_back(Wide(id));
    entry.description = Wide(fields[4]);
    devices.push_back(std::move(entry));
  }
  return devices;
}

const DeviceEntry* FindDeviceForOutput(const std::vector<DeviceEntry>& devices, const std::string& output) {
  for (const DeviceEntry& device : devices) {
    if (device.present && !output.empty() && device.output == output) return &device;
  }
  return nullptr;
}

}  // namespace brindle::platform
