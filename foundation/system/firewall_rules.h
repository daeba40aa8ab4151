// The Windows Firewall rules that let browsers and peers reach the host: "Brindle (UDP)" and
// "Brindle (TCP)", each an enabled inbound allow rule for the program on every profile (tailnet
// adapters are often on the Public profile). Only an elevated process changes rules.
#pragma once

#include <string>

#include "platform/netfw/netfw.h"

namespace brindle {

// Brings the two rules in place for `path` (empty: this program), removing the old single
// "Brindle" rule and replacing copies that are wrong or doubled. An enabled inbound block rule
// for the program is switched off only when it is one of ours (named "Brindle..."); anyone
// else's is left alone with one debug line. True when both rules are in place.
bool EnsureFirewallRules(const std::u16string& path);
// Uninstall: removes every rule of ours. True when the rules could be opened.
bool RemoveFirewallRules();

// An enabled inbound allow rule for exe and protocol on every profile, open to every port,
// address, service and interface.
bool IsValidFirewallRule(INetFwRule* rule, const std::u16string& exe, long protocol);
bool AddFirewallRule(INetFwRules* rules, const std::u16string& name, const std::u16string& exe, long protocol);
void RemoveFirewallRulesNamed(INetFwRules* rules, const std::u16string& name);
// The rule's application, environment variables expanded and normalised, is exe (letter case
// aside); an empty application matches nothing.
bool FirewallPathEquals(const std::u16string& ruleApplication, const std::u16string& exe);
// This program's path, empty when it cannot be read.
std::u16string QueryExecutablePath();

}  // namespace brindle
