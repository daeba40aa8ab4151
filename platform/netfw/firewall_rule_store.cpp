/*
 * Keeps the firewall rules in one text file that is read whole and written whole. Loading decodes
 * its lines into records under a lock; a change holds the same lock while it reads, lets the
 * caller edit the list, gives new rules an id and replaces the file. EncodeRule and DecodeRule
 * must agree on the order of fields.
 */
#include "platform/netfw/firewall_rule_store.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"

namespace brindle::platform {
namespace {

// One rule a line, fields by tabs. Texts are "-" when absent, else "+" and the hex of their
// UTF-8 bytes, so no text can break the line format.
std::string RulesPath() { return MachineFolder("firewall") + "/rules"; }
// A file of its own, because each write replaces the rules file by a rename, and a lock on the
// replaced file would not hold off someone opening the new one.
std::string LockPath() { return MachineFolder("firewall") + "/rules.lock"; }

// "Hi" becomes "+4869", an empty text becomes "+" and an absent one "-". The result is never
// empty, so a line cannot end in an empty field that getline would drop.
std::string EncodeText(const std::optional<std::u16string>& text) {
  if (!text) return "-";
  std::string out = "+";
  char hex[3];
  for (unsigned char byte : Utf16ToUtf8(*text)) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
  }
  return out;
}

std::optional<std::u16string> DecodeText(const std::string& field) {
  if (field.empty() || field[0] != '+') return std::nullopt;
  std::string bytes;
  // Starts after the plus sign and takes two digits a step. stoi throws on a pair it cannot read,
  // and DecodeRule then rejects the whole line.
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
  }
  return Utf8ToUtf16(bytes);
}

std::string EncodeRule(const FirewallRuleRecord& rule) {
  std::ostringstream line;
  line << rule.id << '\t' << rule.protocol << '\t' << rule.direction << '\t' << rule.action << '\t' << rule.profiles
       << '\t' << (rule.enabled ? 1 : 0);
  for (const auto* text : {&rule.name, &rule.description, &rule.applicationName, &rule.serviceName, &rule.localPorts,
                           &rule.remotePorts, &rule.localAddresses, &rule.remoteAddresses, &rule.interfaceTypes}) {
    line << '\t' << EncodeText(*text);
  }
  // Interfaces come last because their number varies.
  for (const std::u16string& name : rule.interfaces) line << '\t' << EncodeText(name);
  return line.str();
}

std::optional<FirewallRuleRecord> DecodeRule(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // Six plain fields and nine texts. Fields beyond these are interface names, so a line of 17
  // fields carries two.
  constexpr std::size_t kFixedFields = 15;
  if (fields.size() < kFixedFields) return std::nullopt;
  try {
    FirewallRuleRecord rule;
    rule.id = std::stoull(fields[0]);
    rule.protocol = std::stol(fields[1]);
    rule.direction = std::stol(fields[2]);
    rule.action = std::stol(fields[3]);
    rule.profiles = std::stol(fields[4]);
    rule.enabled = fields[5] == "1";
    std::size_t next = 6;
    for (auto* text : {&rule.name, &rule.description, &rule.applicationName, &rule.serviceName, &rule.localPorts,
                       &rule.remotePorts, &rule.localAddresses, &rule.remoteAddresses, &rule.interfaceTypes}) {
      *text = DecodeText(fields[next++]);
    }
    for (; next < fields.size(); ++next) rule.interfaces.push_back(DecodeText(fields[next]).value_or(u""));
    return rule;
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<FirewallRuleRecord> ReadRules() {
  std::vector<FirewallRuleRecord> rules;
  std::ifstream file(RulesPath());
  // A missing file gives an empty list, and lines that do not decode are skipped.
  for (std::string line; std::getline(file, line);) {
    if (auto rule = DecodeRule(line)) rules.push_back(std::move(*rule));
  }
  return rules;
}

}  // namespace

std::vector<FirewallRuleRecord> LoadFirewallRules() {
  MachineFileLock lock(LockPath());
  return ReadRules();
}

// False means that the lock, the write or the rename failed. A change function that returns false
// leaves the file alone and the result is still true, so callers report their own reason
// separately.
bool ChangeFirewallRules(const std::function<bool(std::vector<FirewallRuleRecord>&)>& change) {
  MachineFileLock lock(LockPath());
  if (!lock.ok()) return false;
  std::vector<FirewallRuleRecord> rules = ReadRules();
  if (!change(rules)) return true;
  // Random keys are never reused, so a live rule whose rule was removed finds nothing rather
  // than a newer rule.
  std::random_device random;
  for (FirewallRuleRecord& rule : rules) {
    while (rule.id == 0) rule.id = (static_cast<std::uint64_t>(random()) << 32) | random();
  }
  const std::string path = RulesPath();
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    for (const FirewallRuleRecord& rule : rules) file << EncodeRule(rule) << '\n';
    // Checked before the rename, so a failed write leaves the old rules in place.
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace brindle::platform
