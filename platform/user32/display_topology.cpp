#include "platform/user32/display_topology.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/kernel32/string_compare.h"

namespace brindle::platform {
namespace {

// Read on every call; the folder is not created just to look.
std::string FixturePath(const char* file) { return MachineRootPath() + "/displays/" + file; }

LUID LuidOf(const std::string& low) { return LUID{static_cast<DWORD>(std::strtoul(low.c_str(), nullptr, 0)), 0}; }

bool ReadFixture(DisplayTopology& topology) {
  std::ifstream in(FixturePath("fixture"));
  if (!in) return false;
  std::vector<TopologyOutput> gdiOnly;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "adapter") {
      TopologyAdapter adapter;
      std::string luid, description;
      int software = 0;
      fields >> luid >> std::hex >> adapter.vendorId >> std::dec >> software;
      std::getline(fields >> std::ws, description);
      adapter.luid = LuidOf(luid);
      adapter.software = software != 0;
      adapter.description = Utf8ToUtf16(description);
      topology.adapters.push_back(adapter);
    } else if ((kind == "output" && !topology.adapters.empty()) || kind == "monitor") {
      TopologyOutput output;
      std::string name;
      int attached = 1, hdr = 0, primary = 0;
      fields >> name >> output.rect.left >> output.rect.top >> output.rect.right >> output.rect.bottom;
      if (kind == "output") fields >> attached >> output.rotation >> hdr;
      fields >> output.refreshHz >> output.dpi >> primary;
      output.name = Utf8ToUtf16(name);
      output.attached = attached != 0;
      output.hdr = hdr != 0;
      output.primary = primary != 0;
      if (kind == "output") {
        topology.adapters.back().outputs.push_back(output);
      } else {
        gdiOnly.push_back(output);
      }
    } else if (kind == "path") {
      TopologyPath path;
      std::string name, source, target;
      fields >> name >> source >> target >> path.targetId >> path.sdrWhiteLevel;
      path.sourceName = Utf8ToUtf16(name);
      path.sourceLuid = LuidOf(source);
      path.targetLuid = LuidOf(target);
      topology.paths.push_back(path);
    } else if (kind == "fail") {
      TopologyFailure failure;
      std::string hresult;
      fields >> failure.step >> hresult;
      if (!(fields >> failure.callIndex)) failure.callIndex = -1;
      failure.hresult = static_cast<std::int32_t>(std::strtoul(hresult.c_str(), nullptr, 0));
      topology.failures.push_back(failure);
    }
  }
  bool anyPath = !topology.paths.empty();
  for (const auto& adapter : topology.adapters) {
    for (const auto& output : adapter.outputs) {
      if (!output.attached || MonitorHandleByName(topology, output.name) != nullptr) continue;
      topology.monitors.push_back(output);
      if (!anyPath) topology.paths.push_back({output.name, adapter.luid, adapter.luid, 0, 1000});
    }
  }
  for (const auto& monitor : gdiOnly) topology.monitors.push_back(monitor);
  return true;
}

}  // namespace

DisplayTopology CurrentDisplayTopology() {
  DisplayTopology topology;
  if (ReadFixture(topology)) return topology;
  return ReadXrandrTopology();
}

std::int32_t TopologyFailureFor(const DisplayTopology& topology, const std::string& step, int callIndex) {
  for (const auto& failure : topology.failures) {
    if (failure.step == step && (failure.callIndex < 0 || failure.callIndex == callIndex)) return failure.hresult;
  }
  return 0;
}

bool TakeConfigurationChange() {
  const std::string path = FixturePath("config-changes");
  long pending = 0;
  {
    std::ifstream in(path);
    if (!(in >> pending) || pending <= 0) return false;
  }
  std::ofstream(path, std::ios::trunc) << (pending - 1) << "\n";
  return true;
}

HMONITOR MonitorHandle(std::size_t index) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1)); }

const TopologyOutput* FindMonitor(const DisplayTopology& topology, HMONITOR monitor) {
  const auto index = reinterpret_cast<std::uintptr_t>(monitor);
  if (index == 0 || index > topology.monitors.size()) return nullptr;
  return &topology.monitors[index - 1];
}

HMONITOR MonitorHandleByName(const DisplayTopology& topology, const std::u16string& name) {
  for (std::size_t i = 0; i < topology.monitors.size(); ++i) {
    if (SameDeviceName(topology.monitors[i].name, name)) return MonitorHandle(i);
  }
  return nullptr;
}

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

bool SameDeviceName(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace brindle::platform
