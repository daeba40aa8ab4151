// The machine's device list: what SetupAPI enumerates and what the display devices learn about
// the driver behind an output. A file of the machine model, "devices/list", one device a line,
// fields separated by tabs:
//   <class GUID> <present 0|1> <X output or -> <hardware ids separated by |> <description>
//   [<instance id or -> [<driver INF or ->]]
// A driver's installer (or a test's stand-in of it) writes its line; an absent file is an empty
// list. The last two fields are written by device installation (a registered device node and the
// INF bound to it); lines without them are devices the machine came with.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brindle::platform {

struct DeviceEntry {
  std::u16string classGuid;  // "{4d36e968-e325-11ce-bfc1-08002be10318}", compared without case
  bool present = true;
  std::string output;        // the X output the device drives, empty for none
  std::vector<std::u16string> hardwareIds;
  std::u16string description;
  std::u16string instanceId;  // "ROOT\MTTVDD\0000" for a registered device node, else empty
  std::u16string driverInf;   // the INF whose driver is bound to the device, else empty
};

std::vector<DeviceEntry> ReadDeviceList();
// Reads, changes and rewrites the list under a lock every process of the machine takes, so two
// installers (or an installer and a driver) never lose each other's lines. The file is replaced
// whole, so readers see the old list or the new one.
bool UpdateDeviceList(const std::function<void(std::vector<DeviceEntry>&)>& change);
// The device that drives an X output, or null.
const DeviceEntry* FindDeviceForOutput(const std::vector<DeviceEntry>& devices, const std::string& output);
// One of the device's hardware ids equals `id`, compared without case.
bool HasHardwareId(const DeviceEntry& device, const std::u16string& id);

}  // namespace brindle::platform
