#include "foundation/system/firewall_rules.h"

#include <vector>

#include "foundation/path_normalization.h"
#include "foundation/process_utilities.h"
#include "foundation/system/com_init_guard.h"
#include "platform/base/unique_resource.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;
using ScopedBstr = platform::UniqueResource<OLECHAR, &SysFreeString>;

constexpr const char16_t* kLegacyRuleName = u"Brindle";
constexpr const char16_t* kUdpRuleName = u"Brindle (UDP)";
constexpr const char16_t* kTcpRuleName = u"Brindle (TCP)";
constexpr LONG kAllThreeProfiles = NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
// Item then Remove, a bounded number of times: a store that keeps answering must not loop.
constexpr int kMaxRemovalsPerName = 16;

ScopedBstr MakeBstr(const std::u16string& text) {
  return ScopedBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The text a getter gives; nothing when the call fails.
template <typename Getter>
bool ReadText(Getter getter, std::u16string* text) {
  BSTR value = nullptr;
  if (FAILED(getter(&value))) return false;
  ScopedBstr owner(value);
  *text = value == nullptr ? std::u16string() : std::u16string(value, SysStringLen(value));
  return true;
}

// Null, empty, "*" or, where given, the other word meaning "every" (letter case aside).
template <typename Getter>
bool IsAnyOrEmpty(Getter getter, const char16_t* everyWord = u"*") {
  std::u16string text;
  if (!ReadText(getter, &text)) return false;
  return text.empty() || EqualsIgnoringCase(text, everyWord);
}

bool RuleName(INetFwRule* rule, std::u16string* name) {
  return ReadText([rule](BSTR* out) { return rule->get_Name(out); }, name);
}

bool StartsWithIgnoringCase(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

bool IsEnabledInboundBlockFor(INetFwRule* rule, const std::u16string& exe) {
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
  NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
  std::u16string application;
  return SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE &&
         SUCCEEDED(rule->get_Direction(&direction)) && direction == NET_FW_RULE_DIR_IN &&
         SUCCEEDED(rule->get_Action(&action)) && action == NET_FW_ACTION_BLOCK &&
         ReadText([rule](BSTR* out) { return rule->get_ApplicationName(out); }, &application) &&
         FirewallPathEquals(application, exe);
}

bool OpenFirewallRules(ComPtr<INetFwRules>* rules) {
  ComPtr<INetFwPolicy2> policy;
  if (FAILED(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                              reinterpret_cast<void**>(policy.GetAddressOf())))) {
    return false;
  }
  return SUCCEEDED(policy->get_Rules(rules->ReleaseAndGetAddressOf())) && *rules;
}

// What one walk over the rules found.
struct RuleSurvey {
  bool legacyExists = false;
  int udpCount = 0;
  int tcpCount = 0;
  bool udpValid = false;
  bool tcpValid = false;
  std::vector<ComPtr<INetFwRule>> ourBlockingRules;
};

void SurveyRule(INetFwRule* rule, const std::u16string& exe, RuleSurvey* survey) {
  std::u16string name;
  if (!RuleName(rule, &name)) return;
  if (EqualsIgnoringCase(name, kLegacyRuleName)) {
    survey->legacyExists = true;
  } else if (EqualsIgnoringCase(name, kUdpRuleName)) {
    ++survey->udpCount;
    survey->udpValid = survey->udpValid || IsValidFirewallRule(rule, exe, NET_FW_IP_PROTOCOL_UDP);
  } else if (EqualsIgnoringCase(name, kTcpRuleName)) {
    ++survey->tcpCount;
    survey->tcpValid = survey->tcpValid || IsValidFirewallRule(rule, exe, NET_FW_IP_PROTOCOL_TCP);
  } else if (IsEnabledInboundBlockFor(rule, exe)) {
    // An administrator's block rule is their decision; only a rule of ours is switched off.
    if (StartsWithIgnoringCase(name, kLegacyRuleName)) {
      survey->ourBlockingRules.emplace_back(rule);
    } else {
      OutputDebugStringW((u"Firewall rule \"" + name + u"\" blocks inbound traffic to Brindle\n").c_str());
    }
  }
}

bool SurveyRules(INetFwRules* rules, const std::u16string& exe, RuleSurvey* survey) {
  ComPtr<IUnknown> enumeratorUnknown;
  if (FAILED(rules->get__NewEnum(enumeratorUnknown.GetAddressOf())) || !enumeratorUnknown) return false;
  ComPtr<IEnumVARIANT> enumerator;
  if (FAILED(enumeratorUnknown.As(&enumerator))) return false;
  for (;;) {
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    if (enumerator->Next(1, &element, &fetched) != S_OK || fetched != 1) {
      VariantClear(&element);
      return true;
    }
    ComPtr<INetFwRule> rule;
    if (element.vt == VT_DISPATCH && element.pdispVal != nullptr &&
        SUCCEEDED(element.pdispVal->QueryInterface(IID_INetFwRule, reinterpret_cast<void**>(rule.GetAddressOf())))) {
      SurveyRule(rule.Get(), exe, survey);
    }
    VariantClear(&element);
  }
}

bool EnsureOneRule(INetFwRules* rules, const char16_t* name, int count, bool valid, const std::u16string& exe,
                   long protocol) {
  if (count == 1 && valid) return true;
  RemoveFirewallRulesNamed(rules, name);
  return AddFirewallRule(rules, name, exe, protocol);
}

}  // namespace

bool IsValidFirewallRule(INetFwRule* rule, const std::u16string& exe, long protocol) {
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
  NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
  LONG ruleProtocol = 0;
  LONG profiles = 0;
  std::u16string application;
  if (FAILED(rule->get_Enabled(&enabled)) || enabled == VARIANT_FALSE) return false;
  if (FAILED(rule->get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN) return false;
  if (FAILED(rule->get_Action(&action)) || action != NET_FW_ACTION_ALLOW) return false;
  if (FAILED(rule->get_Protocol(&ruleProtocol)) || ruleProtocol != protocol) return false;
  if (FAILED(rule->get_Profiles(&profiles)) || (profiles & kAllThreeProfiles) != kAllThreeProfiles) return false;
  if (!ReadText([rule](BSTR* out) { return rule->get_ApplicationName(out); }, &application) ||
      !FirewallPathEquals(application, exe)) {
    return false;
  }
  if (!IsAnyOrEmpty([rule](BSTR* out) { return rule->get_LocalPorts(out); }) ||
      !IsAnyOrEmpty([rule](BSTR* out) { return rule->get_RemotePorts(out); }) ||
      !IsAnyOrEmpty([rule](BSTR* out) { return rule->get_LocalAddresses(out); }) ||
      !IsAnyOrEmpty([rule](BSTR* out) { return rule->get_RemoteAddresses(out); }) ||
      !IsAnyOrEmpty([rule](BSTR* out) { return rule->get_ServiceName(out); }) ||
      !IsAnyOrEmpty([rule](BSTR* out) { return rule->get_InterfaceTypes(out); }, u"All")) {
    return false;
  }
  VARIANT interfaces;
  VariantInit(&interfaces);
  const bool readInterfaces = SUCCEEDED(rule->get_Interfaces(&interfaces));
  const bool anyInterface = readInterfaces && (interfaces.vt == VT_EMPTY || interfaces.vt == VT_NULL);
  VariantClear(&interfaces);
  return anyInterface;
}

bool AddFirewallRule(INetFwRules* rules, const std::u16string& name, const std::u16string& exe, long protocol) {
  ComPtr<INetFwRule> rule;
  if (FAILED(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                              reinterpret_cast<void**>(rule.GetAddressOf())))) {
    return false;
  }
  const ScopedBstr ruleName = MakeBstr(name);
  const ScopedBstr application = MakeBstr(exe);
  return ruleName && application && SUCCEEDED(rule->put_Name(ruleName.get())) &&
         SUCCEEDED(rule->put_ApplicationName(application.get())) && SUCCEEDED(rule->put_Protocol(protocol)) &&
         SUCCEEDED(rule->put_Direction(NET_FW_RULE_DIR_IN)) && SUCCEEDED(rule->put_Action(NET_FW_ACTION_ALLOW)) &&
         SUCCEEDED(rule->put_Profiles(NET_FW_PROFILE2_ALL)) && SUCCEEDED(rule->put_Enabled(VARIANT_TRUE)) &&
         SUCCEEDED(rules->Add(rule.Get()));
}

void RemoveFirewallRulesNamed(INetFwRules* rules, const std::u16string& name) {
  const ScopedBstr ruleName = MakeBstr(name);
  if (!ruleName) return;
  for (int i = 0; i < kMaxRemovalsPerName; ++i) {
    ComPtr<INetFwRule> found;
    if (FAILED(rules->Item(ruleName.get(), found.GetAddressOf())) || !found) return;
    if (FAILED(rules->Remove(ruleName.get()))) return;
  }
}

bool FirewallPathEquals(const std::u16string& ruleApplication, const std::u16string& exe) {
  if (ruleApplication.empty()) return false;
  std::u16string application = ruleApplication;
  if (application.find(u'%') != std::u16string::npos) {
    // The size includes the terminator; Windows caps environment expansions at 32 K characters.
    constexpr DWORD kMaxExpandedChars = 0x8000;
    const DWORD needed = ExpandEnvironmentStringsW(application.c_str(), nullptr, 0);
    if (needed >= 1 && needed <= kMaxExpandedChars) {
      std::u16string expanded(needed, u'\0');
      const DWORD written = ExpandEnvironmentStringsW(application.c_str(), expanded.data(), needed);
      if (written >= 1 && written <= needed) {
        expanded.resize(written - 1);
        application = expanded;
      }
    }
  }
  return EqualsIgnoringCase(NormalizePath(application), exe);
}

std::u16string QueryExecutablePath() {
  constexpr DWORD kLongestPath = 0x7FFF;
  for (DWORD size = 260;; size = std::min<DWORD>(size * 2, kLongestPath)) {
    std::u16string path(size, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (size == kLongestPath) return {};
  }
}

bool EnsureFirewallRules(const std::u16string& path) {
  if (!IsProcessElevated()) return false;
  const std::u16string exe = NormalizePath(path.empty() ? QueryExecutablePath() : path);
  if (exe.empty()) return false;
  const ComInitGuard com = InitComMta();
  if (!com.ready) return false;
  ComPtr<INetFwRules> rules;
  if (!OpenFirewallRules(&rules)) return false;
  RuleSurvey survey;
  if (!SurveyRules(rules.Get(), exe, &survey)) return false;
  if (survey.legacyExists) RemoveFirewallRulesNamed(rules.Get(), kLegacyRuleName);
  for (const ComPtr<INetFwRule>& rule : survey.ourBlockingRules) rule->put_Enabled(VARIANT_FALSE);
  const bool udp = EnsureOneRule(rules.Get(), kUdpRuleName, survey.udpCount, survey.udpValid, exe,
                                 NET_FW_IP_PROTOCOL_UDP);
  const bool tcp = EnsureOneRule(rules.Get(), kTcpRuleName, survey.tcpCount, survey.tcpValid, exe,
                                 NET_FW_IP_PROTOCOL_TCP);
  return udp && tcp;
}

bool RemoveFirewallRules() {
  if (!IsProcessElevated()) return false;
  const ComInitGuard com = InitComMta();
  if (!com.ready) return false;
  ComPtr<INetFwRules> rules;
  if (!OpenFirewallRules(&rules)) return false;
  for (const char16_t* name : {kLegacyRuleName, kUdpRuleName, kTcpRuleName}) RemoveFirewallRulesNamed(rules.Get(), name);
  return true;
}

}  // namespace brindle
