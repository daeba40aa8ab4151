// The machine's firewall rules in the machine model: one file of rules, each change one locked
// read-modify-write, so every process sees the same rules and no change is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brindle::platform {

// One rule as Windows keeps it; an absent text is a property never set (the null BSTR).
struct FirewallRuleRecord {
  std::uint64_t id = 0;  // the store's own key, so that a live rule survives other changes
  std::optional<std::u16string> name;
  std::optional<std::u16string> description;
  std::optional<std::u16string> applicationName;
  std::optional<std::u16string> serviceName;
  std::optional<std::u16string> localPorts;
  std::optional<std::u16string> remotePorts;
  std::optional<std::u16string> localAddresses;
  std::optional<std::u16string> remoteAddresses;
  std::optional<std::u16string> interfaceTypes;
  std::vector<std::u16string> interfaces;  // empty: the rule names no interface
  long protocol = 256;                     // any
  long direction = 1;                      // inbound
  long action = 1;                         // allow
  long profiles = 0x7FFFFFFF;              // all
  bool enabled = false;
};

// The rules in their stored order; empty when none were ever stored.
std::vector<FirewallRuleRecord> LoadFirewallRules();
// Runs `change` on the stored rules under the machine-wide lock and stores the result when it
// returns true. New rules get their id here when theirs is 0. False when the store cannot be
// locked or written.
bool ChangeFirewallRules(const std::function<bool(std::vector<FirewallRuleRecord>&)>& change);

}  // namespace brindle::platform
