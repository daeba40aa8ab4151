// Writes the machine model's adapter fixture, which the IP Helper stand-in then reports in
// place of the real interfaces. Each line: index, IfType, up|down, hardware|virtual, mac|-,
// gateway|-, addresses|-, friendly name, and the description when one is given.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brindle::test {

struct FixtureAdapter {
  int index;
  int ifType;
  bool up;
  bool hardware;
  std::string gateway;    // "-" for none.
  std::string addresses;  // "a.b.c.d/p,..." or "-".
  std::string name;
  std::string mac = "-";
  std::string description;  // Empty: the description is the friendly name.
};

inline void WriteAdapterFixture(const std::filesystem::path& machineRoot, const std::vector<FixtureAdapter>& adapters,
                                const std::string& extraLines = "") {
  std::filesystem::create_directories(machineRoot / "network");
  std::ofstream file(machineRoot / "network" / "adapters", std::ios::binary | std::ios::trunc);
  file << "# index\ttype\tstate\tkind\tmac\tgateway\taddresses\tname\n" << extraLines;
  for (const auto& a : adapters) {
    file << a.index << '\t' << a.ifType << '\t' << (a.up ? "up" : "down") << '\t' << (a.hardware ? "hardware" : "virtual")
         << '\t' << a.mac << '\t' << a.gateway << '\t' << a.addresses << '\t' << a.name;
    if (!a.description.empty()) file << '\t' << a.description;
    file << '\n';
  }
}

}  // namespace brindle::test
