// The machine's device list: what SetupAPI enumerates and what the display devices learn about
// the driver behind an output. A file of the machine model, "devices/list", one device a line,
// fields separated by tabs:
//   <class GUID> <present 0|1> <X output or -> <hardware ids separated by |> <description>
// A driver's installer (or a test's stand-in of it) writes its line; an absent file is an empty
// list.
#pragma once

#include <string>
#include <vector>

namespace brindle::platform {

struct DeviceEntry {
  std::u16string classGuid;  // "{4d36e968-e325-11ce-bfc1-08002be10318}", compared without case
  bool present = true;
  std::string output;        // the X output the device drives, empty for none
  std::vector<std::u16string> hardwareIds;
  std::u16string description;
};

std::vector<DeviceEntry> ReadDeviceList();
// The device that drives an X output, or null.
const DeviceEntry* FindDeviceForOutput(const std::vector<DeviceEntry>& devices, const std::string& output);

}  // namespace brindle::platform
