#include "foundation/system/firewall_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/combase/combaseapi.h"
#include "platform/netfw/netfw.h"
#include "platform/wrl/client.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

constexpr const char16_t* kExe = u"C:\\Program Files\\Brindle\\Brindle.exe";

// One rule as the test writes and reads it through the firewall's own COM interface.
struct Rule {
  std::u16string name;
  std::optional<std::u16string> application = kExe;
  long protocol = NET_FW_IP_PROTOCOL_TCP;
  long direction = NET_FW_RULE_DIR_IN;
  long action = NET_FW_ACTION_ALLOW;
  long profiles = NET_FW_PROFILE2_ALL;
  bool enabled = true;
  std::optional<std::u16string> localPorts;
  std::optional<std::u16string> interfaceTypes;
  std::vector<std::u16string> interfaces;

  auto Key() const {
    return std::tie(name, application, protocol, direction, action, profiles, enabled, localPorts, interfaceTypes,
                    interfaces);
  }
  bool operator==(const Rule& other) const { return Key() == other.Key(); }
  bool operator<(const Rule& other) const { return Key() < other.Key(); }
};

std::ostream& operator<<(std::ostream& out, const Rule& rule) {
  out << "{" << WideToUtf8(rule.name) << ", " << (rule.application ? WideToUtf8(*rule.application) : "(null)")
      << ", proto " << rule.protocol << ", dir " << rule.direction << ", action " << rule.action << ", profiles "
      << rule.profiles << (rule.enabled ? ", on" : ", off");
  if (rule.localPorts) out << ", ports " << WideToUtf8(*rule.localPorts);
  if (rule.interfaceTypes) out << ", types " << WideToUtf8(*rule.interfaceTypes);
  if (!rule.interfaces.empty()) out << ", " << rule.interfaces.size() << " interfaces";
  return out << "}";
}

Rule Udp(std::u16string name = u"Brindle (UDP)") {
  return Rule{.name = std::move(name), .protocol = NET_FW_IP_PROTOCOL_UDP};
}
Rule Tcp(std::u16string name = u"Brindle (TCP)") { return Rule{.name = std::move(name)}; }

struct Bstr {
  explicit Bstr(const std::optional<std::u16string>& text)
      : value(text ? SysAllocStringLen(text->data(), static_cast<UINT>(text->size())) : nullptr) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

std::optional<std::u16string> Text(HRESULT (INetFwRule::*getter)(BSTR*), INetFwRule* rule) {
  BSTR value = nullptr;
  EXPECT_EQ((rule->*getter)(&value), S_OK);
  if (value == nullptr) return std::nullopt;
  std::u16string text(value, SysStringLen(value));
  SysFreeString(value);
  return text;
}

class FirewallRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  static ComPtr<INetFwRules> OpenRules() {
    ComPtr<INetFwPolicy2> policy;
    EXPECT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                               reinterpret_cast<void**>(policy.GetAddressOf())),
              S_OK);
    ComPtr<INetFwRules> rules;
    if (policy) {
      EXPECT_EQ(policy->get_Rules(rules.GetAddressOf()), S_OK);
    }
    return rules;
  }

  static ComPtr<INetFwRule> NewRule() {
    ComPtr<INetFwRule> rule;
    EXPECT_EQ(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                               reinterpret_cast<void**>(rule.GetAddressOf())),
              S_OK);
    return rule;
  }

  static void Store(const std::vector<Rule>& wanted) {
    const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
    ComPtr<INetFwRules> rules = OpenRules();
    for (const Rule& spec : wanted) {
      ComPtr<INetFwRule> rule = NewRule();
      ASSERT_EQ(rule->put_Name(Bstr(spec.name).value), S_OK);
      ASSERT_EQ(rule->put_ApplicationName(Bstr(spec.application).value), S_OK);
      ASSERT_EQ(rule->put_Protocol(spec.protocol), S_OK);
      ASSERT_EQ(rule->put_Direction(static_cast<NET_FW_RULE_DIRECTION>(spec.direction)), S_OK);
      ASSERT_EQ(rule->put_Action(static_cast<NET_FW_ACTION>(spec.action)), S_OK);
      ASSERT_EQ(rule->put_Profiles(spec.profiles), S_OK);
      ASSERT_EQ(rule->put_Enabled(spec.enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
      if (spec.localPorts) {
        ASSERT_EQ(rule->put_LocalPorts(Bstr(spec.localPorts).value), S_OK);
      }
      if (spec.interfaceTypes) {
        ASSERT_EQ(rule->put_InterfaceTypes(Bstr(spec.interfaceTypes).value), S_OK);
      }
      if (!spec.interfaces.empty()) {
        VARIANT names;
        VariantInit(&names);
        names.vt = VT_ARRAY | VT_VARIANT;
        names.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(spec.interfaces.size()));
        for (std::size_t i = 0; i < spec.interfaces.size(); ++i) {
          auto& element = static_cast<VARIANT*>(names.parray->pvData)[i];
          element.vt = VT_BSTR;
          element.bstrVal = SysAllocString(spec.interfaces[i].c_str());
        }
        ASSERT_EQ(rule->put_Interfaces(names), S_OK);
        VariantClear(&names);
      }
      ASSERT_EQ(rules->Add(rule.Get()), S_OK);
    }
  }

  // Every stored rule, read through the enumerator as a non-elevated process may.
  static std::vector<Rule> Stored() {
    std::vector<Rule> found;
    ComPtr<INetFwRules> rules = OpenRules();
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(rules->get__NewEnum(unknown.GetAddressOf()), S_OK);
    ComPtr<IEnumVARIANT> enumerator;
    EXPECT_EQ(unknown.As(&enumerator), S_OK);
    VARIANT element;
    VariantInit(&element);
    while (enumerator->Next(1, &element, nullptr) == S_OK) {
      ComPtr<INetFwRule> rule;
      EXPECT_EQ(element.vt, VT_DISPATCH);
      EXPECT_EQ(element.pdispVal->QueryInterface(IID_INetFwRule, reinterpret_cast<void**>(rule.GetAddressOf())), S_OK);
      Rule read;
      read.name = Text(&INetFwRule::get_Name, rule.Get()).value_or(u"(null)");
      read.application = Text(&INetFwRule::get_ApplicationName, rule.Get());
      LONG number = 0;
      EXPECT_EQ(rule->get_Protocol(&number), S_OK);
      read.protocol = number;
      NET_FW_RULE_DIRECTION direction{};
      EXPECT_EQ(rule->get_Direction(&direction), S_OK);
      read.direction = direction;
      NET_FW_ACTION action{};
      EXPECT_EQ(rule->get_Action(&action), S_OK);
      read.action = action;
      EXPECT_EQ(rule->get_Profiles(&number), S_OK);
      read.profiles = number;
      VARIANT_BOOL enabled = VARIANT_FALSE;
      EXPECT_EQ(rule->get_Enabled(&enabled), S_OK);
      read.enabled = enabled == VARIANT_TRUE;
      read.localPorts = Text(&INetFwRule::get_LocalPorts, rule.Get());
      read.interfaceTypes = Text(&INetFwRule::get_InterfaceTypes, rule.Get());
      VARIANT interfaces;
      VariantInit(&interfaces);
      EXPECT_EQ(rule->get_Interfaces(&interfaces), S_OK);
      if (interfaces.vt == (VT_ARRAY | VT_VARIANT)) {
        for (ULONG i = 0; i < interfaces.parray->rgsabound[0].cElements; ++i) {
          read.interfaces.emplace_back(static_cast<VARIANT*>(interfaces.parray->pvData)[i].bstrVal);
        }
      }
      VariantClear(&interfaces);
      found.push_back(read);
      VariantClear(&element);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  test::ScopedMachineRoot machine_;
};

struct RuleCase {
  const char* what;
  std::vector<Rule> initial;
  std::vector<Rule> final;
};

TEST_F(FirewallRulesTest, AnElevatedStartLeavesExactlyTheTwoRulesAndOtherPeoplesRulesAlone) {
  const test::ScopedVariable programFiles("ProgramFiles", "C:\\Program Files");
  Rule viaVariable = Tcp();
  viaVariable.application = u"%ProgramFiles%\\Brindle\\.\\Brindle.exe";
  Rule otherCase = Udp(u"brindle (udp)");
  otherCase.application = u"c:\\program files\\brindle\\BRINDLE.EXE";
  Rule adminBlock = Tcp(u"Block remote desktop");
  adminBlock.action = NET_FW_ACTION_BLOCK;
  Rule ourBlock = Tcp(u"Brindle block (old installer)");
  ourBlock.action = NET_FW_ACTION_BLOCK;
  Rule ourBlockOff = ourBlock;
  ourBlockOff.enabled = false;
  Rule otherProgramBlock = Tcp(u"Brindle other block");
  otherProgramBlock.action = NET_FW_ACTION_BLOCK;
  otherProgramBlock.application = u"C:\\Other\\Other.exe";
  Rule outboundBlock = Tcp(u"Brindle outbound block");
  outboundBlock.action = NET_FW_ACTION_BLOCK;
  outboundBlock.direction = NET_FW_RULE_DIR_OUT;
  auto with = [](Rule rule, auto edit) {
    edit(rule);
    return rule;
  };

  const std::vector<RuleCase> cases = {
      {"nothing yet", {}, {Udp(), Tcp()}},
      {"both in place", {Udp(), Tcp()}, {Udp(), Tcp()}},
      {"the legacy rule goes", {Rule{.name = u"Brindle"}, Udp(), Tcp()}, {Udp(), Tcp()}},
      {"two TCP rules become one", {Udp(), Tcp(), Tcp()}, {Udp(), Tcp()}},
      {"wrong path", {Udp(), with(Tcp(), [](Rule& r) { r.application = u"C:\\Old\\Brindle.exe"; })}, {Udp(), Tcp()}},
      {"no path", {Udp(), with(Tcp(), [](Rule& r) { r.application.reset(); })}, {Udp(), Tcp()}},
      {"wrong protocol", {Udp(), with(Tcp(), [](Rule& r) { r.protocol = 17; })}, {Udp(), Tcp()}},
      {"public profile only", {with(Udp(), [](Rule& r) { r.profiles = 4; }), Tcp()}, {Udp(), Tcp()}},
      {"three profiles suffice", {with(Udp(), [](Rule& r) { r.profiles = 7; }), Tcp()},
       {with(Udp(), [](Rule& r) { r.profiles = 7; }), Tcp()}},
      {"switched off", {Udp(), with(Tcp(), [](Rule& r) { r.enabled = false; })}, {Udp(), Tcp()}},
      {"blocking", {Udp(), with(Tcp(), [](Rule& r) { r.action = NET_FW_ACTION_BLOCK; })}, {Udp(), Tcp()}},
      {"outbound", {Udp(), with(Tcp(), [](Rule& r) { r.direction = NET_FW_RULE_DIR_OUT; })}, {Udp(), Tcp()}},
      {"local port 80", {Udp(), with(Tcp(), [](Rule& r) { r.localPorts = u"80"; })}, {Udp(), Tcp()}},
      {"local ports * and empty are open",
       {with(Udp(), [](Rule& r) { r.localPorts = u""; }), with(Tcp(), [](Rule& r) { r.localPorts = u"*"; })},
       {with(Udp(), [](Rule& r) { r.localPorts = u""; }), with(Tcp(), [](Rule& r) { r.localPorts = u"*"; })}},
      {"LAN only", {Udp(), with(Tcp(), [](Rule& r) { r.interfaceTypes = u"Lan"; })}, {Udp(), Tcp()}},
      {"every interface type", {Udp(), with(Tcp(), [](Rule& r) { r.interfaceTypes = u"all"; })},
       {Udp(), with(Tcp(), [](Rule& r) { r.interfaceTypes = u"all"; })}},
      {"one named interface", {Udp(), with(Tcp(), [](Rule& r) { r.interfaces = {u"Ethernet"}; })}, {Udp(), Tcp()}},
      {"path through a variable and in other letter case", {otherCase, viaVariable}, {otherCase, viaVariable}},
      {"block rules of others untouched, ours switched off",
       {Udp(), Tcp(), adminBlock, ourBlock, otherProgramBlock, outboundBlock},
       {Udp(), Tcp(), adminBlock, ourBlockOff, otherProgramBlock, outboundBlock}},
  };
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedMachineRoot machine;
    Store(c.initial);
    EXPECT_TRUE(EnsureFirewallRules(kExe));
    std::vector<Rule> expected = c.final;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Stored(), expected);
    EXPECT_TRUE(EnsureFirewallRules(kExe)) << "a second start finds both rules in place";
    EXPECT_EQ(Stored(), expected);
  }
}

TEST_F(FirewallRulesTest, WithoutElevationNothingChanges) {
  Rule wrong = Tcp();
  wrong.localPorts = u"80";
  Store({Rule{.name = u"Brindle"}, wrong});
  const std::vector<Rule> before = Stored();
  const test::ScopedVariable notElevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
  EXPECT_FALSE(EnsureFirewallRules(kExe));
  EXPECT_FALSE(RemoveFirewallRules());
  EXPECT_EQ(Stored(), before);
}

TEST_F(FirewallRulesTest, UninstallRemovesOnlyOurRules) {
  Rule other = Tcp(u"Other program");
  other.application = u"C:\\Other\\Other.exe";
  Store({Rule{.name = u"Brindle"}, Udp(), Tcp(), Tcp(), other});
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  EXPECT_TRUE(RemoveFirewallRules());
  EXPECT_EQ(Stored(), std::vector<Rule>{other});
}

TEST_F(FirewallRulesTest, PathsCompareExpandedAndNormalised) {
  const test::ScopedVariable programFiles("ProgramFiles", "C:\\Program Files");
  EXPECT_TRUE(FirewallPathEquals(u"%ProgramFiles%\\Brindle\\Brindle.exe", kExe));
  EXPECT_TRUE(FirewallPathEquals(u"C:\\PROGRAM FILES\\Brindle\\x\\..\\Brindle.exe", kExe));
  EXPECT_FALSE(FirewallPathEquals(u"", kExe));
  EXPECT_FALSE(FirewallPathEquals(u"%Unknown%\\Brindle\\Brindle.exe", kExe));
  EXPECT_FALSE(FirewallPathEquals(u"C:\\Program Files\\Brindle\\Brindle.exe.old", kExe));
}

TEST_F(FirewallRulesTest, QueryExecutablePathIsThisProgram) {
  const std::u16string path = QueryExecutablePath();
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(path.ends_with(u"firewall_rules_test")) << WideToUtf8(path);
}

// The stand-in's own promises, which the rule logic above relies on.
TEST_F(FirewallRulesTest, TheRuleStoreKeepsNullApartFromEmptyAndRefusesChangesWithoutElevation) {
  Rule empty = Tcp();
  empty.localPorts = u"";
  Store({Tcp(u"unset"), empty});
  ComPtr<INetFwRules> rules = OpenRules();
  LONG count = 0;
  EXPECT_EQ(rules->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);

  ComPtr<INetFwRule> unset;
  ASSERT_EQ(rules->Item(Bstr(u"UNSET").value, unset.GetAddressOf()), S_OK) << "names compare without case";
  EXPECT_EQ(Text(&INetFwRule::get_LocalPorts, unset.Get()), std::nullopt);
  ComPtr<INetFwRule> set;
  ASSERT_EQ(rules->Item(Bstr(u"Brindle (TCP)").value, set.GetAddressOf()), S_OK);
  EXPECT_EQ(Text(&INetFwRule::get_LocalPorts, set.Get()), std::u16string());

  ComPtr<INetFwRule> missing;
  EXPECT_EQ(rules->Item(Bstr(u"missing").value, missing.GetAddressOf()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(missing);

  {
    const test::ScopedVariable notElevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
    EXPECT_EQ(set->put_Enabled(VARIANT_FALSE), E_ACCESSDENIED);
    EXPECT_EQ(rules->Remove(Bstr(u"unset").value), E_ACCESSDENIED);
    EXPECT_EQ(rules->Add(NewRule().Get()), E_ACCESSDENIED);
  }
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  EXPECT_EQ(rules->Add(NewRule().Get()), E_INVALIDARG) << "a rule needs a name";
  EXPECT_EQ(set->put_Protocol(257), E_INVALIDARG);
  // A rule read from the collection is live.
  EXPECT_EQ(set->put_Enabled(VARIANT_FALSE), S_OK);
  ComPtr<INetFwRule> again;
  ASSERT_EQ(rules->Item(Bstr(u"Brindle (TCP)").value, again.GetAddressOf()), S_OK);
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(again->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  // Removing an unknown name is no error; a removed rule's live object reports it gone.
  EXPECT_EQ(rules->Remove(Bstr(u"missing").value), S_OK);
  EXPECT_EQ(rules->Remove(Bstr(u"brindle (tcp)").value), S_OK);
  EXPECT_EQ(again->get_Enabled(&enabled), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(rules->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace brindle
