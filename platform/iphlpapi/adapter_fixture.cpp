// Fixture format of the machine-model file "network/adapters": one adapter a line, fields
// separated by one TAB each, lines starting with "#" ignored:
//   index  ifType  up|down  hardware|virtual  mac|-  gateway|-  addresses|-  friendly name  [description]
// mac is "aa:bb:cc:dd:ee:ff"; gateway a dotted IPv4 address; addresses a comma-separated list of
// "address/prefix" (IPv4 or IPv6); the name may be empty. Windows reports an adapter's
// description (its driver's product name) apart from its friendly name; without the ninth field
// the description is the name, as on the real machine.
// A line "!error N" makes GetAdaptersAddresses fail with the Windows error N.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/machine_model.h"
#include "platform/iphlpapi/adapter_records.h"

namespace brindle::platform::iphlpapi {
namespace {

std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool ParseAddress(const std::string& text, AdapterAddress& address) {
  const std::size_t slash = text.find('/');
  const std::string host = text.substr(0, slash);
  address.prefixLength = slash == std::string::npos ? 0 : static_cast<std::uint8_t>(std::atoi(text.c_str() + slash + 1));
  if (inet_pton(AF_INET, host.c_str(), address.bytes) == 1) {
    address.family = kWindowsAfInet;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), address.bytes) == 1) {
    address.family = kWindowsAfInet6;
    return true;
  }
  return false;
}

bool ParseMac(const std::string& text, std::vector<std::uint8_t>& mac) {
  if (text == "-") return true;
  for (const auto& part : SplitOn(text, ':')) {
    char* end = nullptr;
    const long value = std::strtol(part.c_str(), &end, 16);
    if (part.empty() || *end != '\0' || value < 0 || value > 255) return false;
    mac.push_back(static_cast<std::uint8_t>(value));
  }
  return mac.size() <= 8;
}

bool ParseLine(const std::string& line, AdapterRecord& record) {
  const auto fields = SplitOn(line, '\t');
  if (fields.size() < 8) return false;
  record.index = static_cast<std::uint32_t>(std::strtoul(fields[0].c_str(), nullptr, 10));
  record.ifType = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  record.up = fields[2] == "up";
  record.hardware = fields[3] == "hardware";
  record.mtu = 1500;
  if (!ParseMac(fields[4], record.mac)) return false;
  if (fields[5] != "-") {
    if (inet_pton(AF_INET, fields[5].c_str(), record.gateway) != 1) return false;
    record.hasGateway = true;
  }
  if (fields[6] != "-") {
    for (const auto& text : SplitOn(fields[6], ',')) {
      AdapterAddress address;
      if (!ParseAddress(text, address)) return false;
      record.addresses.push_back(address);
    }
  }
  record.name = fields[7];
  record.description = fields.size() > 8 ? fields[8] : record.name;
  return true;
}

}  // namespace

AdapterList ParseAdapterFixture(const std::string& text) {
  AdapterList list;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("!error ", 0) == 0) {
      list.error = static_cast<ULONG>(std::strtoul(line.c_str() + 7, nullptr, 10));
      continue;
    }
    AdapterRecord record;
    if (ParseLine(line, record)) list.adapters.push_back(std::move(record));
  }
  return list;
}

AdapterList CurrentAdapters() {
  std::ifstream fixture(MachineRoot() + "/network/adapters", std::ios::binary);
  if (!fixture) return ReadLinuxAdapters();
  std::ostringstream text;
  text << fixture.rdbuf();
  return ParseAdapterFixture(text.str());
}

}  // namespace brindle::platform::iphlpapi
