/*
 * Keeps the machine's devices in a text file, one tab-separated line per device, and converts
 * between those lines and DeviceEntry values. An update takes a lock, reads the current list, lets
 * the caller's function edit it, writes the whole result to a second file and renames that over
 * the list. Plain readers take no lock: because of the rename they open either the old list or the
 * new one. The lookups work on a list already read.
 */
#include "platform/setupapi/device_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"

namespace brindle::platform {
namespace {

// Empty parts between separators are kept but a trailing separator adds none: "a||b" gives three
// parts, "a|" one and an empty text none.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A missing column and "-" both read as empty, so lines of only five fields still load.
std::u16string OptionalField(const std::vector<std::string>& fields, std::size_t index) {
  if (index >= fields.size() || fields[index] == "-") return {};
  return Utf8ToUtf16(fields[index]);
}

std::string FieldText(const std::u16string& value) { return value.empty() ? "-" : Utf16ToUtf8(value); }

// The column order must match the indexes ReadDeviceList uses.
std::string DeviceLine(const DeviceEntry& device) {
  std::string ids;
  for (const std::u16string& id : device.hardwareIds) ids += (ids.empty() ? "" : "|") + Utf16ToUtf8(id);
  return Utf16ToUtf8(device.classGuid) + "\t" + (device.present ? "1" : "0") + "\t" +
         (device.output.empty() ? "-" : device.output) + "\t" + ids + "\t" + Utf16ToUtf8(device.description) + "\t" +
         FieldText(device.instanceId) + "\t" + FieldText(device.driverInf) + "\n";
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

std::vector<DeviceEntry> ReadDeviceList() {
  std::vector<DeviceEntry> devices;
  std::ifstream in(MachineRootPath() + "/devices/list");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = SplitOn(line, '\t');
    if (fields.size() < 5) continue;
    DeviceEntry entry;
    entry.classGuid = Utf8ToUtf16(fields[0]);
    entry.present = fields[1] == "1";
    entry.output = fields[2] == "-" ? std::string() : fields[2];
    for (const std::string& id : SplitOn(fields[3], '|')) entry.hardwareIds.push_back(Utf8ToUtf16(id));
    entry.description = Utf8ToUtf16(fields[4]);
    entry.instanceId = OptionalField(fields, 5);
    entry.driverInf = OptionalField(fields, 6);
    devices.push_back(std::move(entry));
  }
  return devices;
}

bool UpdateDeviceList(const std::function<void(std::vector<DeviceEntry>&)>& change) {
  const std::string folder = MachineFolder("devices");
  // The lock has its own file because the rename replaces the list: a lock held on the old list
  // would not stop a process that opens the new one.
  const int lock = open((folder + "/list.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) return false;
  flock(lock, LOCK_EX);
  // Read only once the lock is held, so the change builds on the last update and does not
  // overwrite it.
  std::vector<DeviceEntry> devices = ReadDeviceList();
  change(devices);
  const std::string temporary = folder + "/list.new";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const DeviceEntry& device : devices) out << DeviceLine(device);
    // Flushed before the stream is tested, so that a failure to write buffered text shows up; the
    // rename is then skipped and the old list stays.
    out.flush();
    written = static_cast<bool>(out);
  }
  written = written && std::rename(temporary.c_str(), (folder + "/list").c_str()) == 0;
  close(lock);  // releases the lock
  return written;
}

// The result points into the caller's vector and holds only until that vector changes. An empty
// output matches nothing, although devices without an output store an empty text.
const DeviceEntry* FindDeviceForOutput(const std::vector<DeviceEntry>& devices, const std::string& output) {
  for (const DeviceEntry& device : devices) {
    if (device.present && !output.empty() && device.output == output) return &device;
  }
  return nullptr;
}

// Whole ids are compared, never prefixes, and only the case of A to Z is ignored.
bool HasHardwareId(const DeviceEntry& device, const std::u16string& id) {
  for (const std::u16string& candidate : device.hardwareIds) {
    if (candidate.size() != id.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < id.size() && same; ++i) same = LowerAscii(candidate[i]) == LowerAscii(id[i]);
    if (same) return true;
  }
  return false;
}

}  // namespace brindle::platform
