// The firewall's COM objects over the machine model's rule store (firewall_rule_store.h).
#include <optional>
#include <string>
#include <vector>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/text_case.h"
#include "platform/combase/com_object.h"
#include "platform/netfw/firewall_rule_store.h"
#include "platform/netfw/netfw.h"

namespace brindle::platform {
namespace {

// Returned when a live rule's record has left the store, and by Item for a name that matches
// nothing.
const HRESULT kRuleGone = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Windows lets administrators change the firewall; LocalSystem is one.
bool MayChangeFirewall() { return IsProcessMarkedElevated() || IsProcessLocalSystem(); }

// IDispatch is accepted because the enumerator hands rules out as VT_DISPATCH values, and callers
// then ask such a value for the rule interface.
bool IsInterface(REFIID riid, const GUID& own) {
  return IsEqualGUID(riid, own) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IID_IUnknown);
}

// Shared QueryInterface body. The out pointer is cleared before the interface check, so a refused
// caller sees null, and the reference is taken before the object is handed over, so the caller has
// one to release.
template <typename Object>
HRESULT OfferInterface(Object* object, const GUID& own, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsInterface(riid, own)) return E_NOINTERFACE;
  object->AddRef();
  *out = object;
  return S_OK;
}

// Keeps absent and empty text apart: an absent text gives a null BSTR with S_OK, an empty one
// gives an allocated BSTR of length 0. The caller frees the result.
HRESULT CopyText(const std::optional<std::u16string>& text, BSTR* out) {
  *out = nullptr;
  if (!text) return S_OK;
  *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// The inverse of CopyText: null becomes absent, and an empty BSTR stays a present, empty text. The
// length comes from the BSTR itself, so embedded null characters survive.
std::optional<std::u16string> TextOf(BSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text, SysStringLen(text));
}

// The result points into the vector, so it holds only while the vector lives and is not resized.
FirewallRuleRecord* FindById(std::vector<FirewallRuleRecord>& rules, std::uint64_t id) {
  for (FirewallRuleRecord& rule : rules) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

// Returns a copy of the first match in store order, so callers may pass a temporary list. Case is
// ignored, a null name is looked up as an empty one, and a rule with no name at all matches
// nothing.
std::optional<FirewallRuleRecord> FindByName(const std::vector<FirewallRuleRecord>& rules, BSTR name) {
  const std::u16string wanted(name == nullptr ? u"" : std::u16string(name, SysStringLen(name)));
  for (const FirewallRuleRecord& rule : rules) {
    if (rule.name && EqualsIgnoringCase(*rule.name, wanted)) return rule;
  }
  return std::nullopt;
}

// A rule in one of two states, fixed at construction. Without a store id it is detached and works
// on its own record; with one it is live and holds no data, so each getter reads the store afresh
// and each setter writes to it. Adding a detached rule stores a copy and leaves the object
// detached, so later edits to it do not reach the store.
class FirewallRule : public ComObject<INetFwRule> {
 public:
  FirewallRule() = default;
  explicit FirewallRule(std::uint64_t storeId) : storeId_(storeId) {}

  HRESULT QueryInterface(REFIID riid, void** out) override { return OfferInterface(this, IID_INetFwRule, riid, out); }

  // The rule as it stands now: the detached record, or the stored one for a live rule.
  HRESULT Snapshot(FirewallRuleRecord* record) const {
    if (!storeId_) {
      *record = detached_;
      return S_OK;
    }
    std::vector<FirewallRuleRecord> rules = LoadFirewallRules();
    const FirewallRuleRecord* found = FindById(rules, *storeId_);
    if (found == nullptr) return kRuleGone;
    *record = *found;
    return S_OK;
  }

  HRESULT get_Name(BSTR* v) override { return GetText(&FirewallRuleRecord::name, v); }
  HRESULT put_Name(BSTR v) override { return PutText(&FirewallRuleRecord::name, v); }
  HRESULT get_Description(BSTR* v) override { return GetText(&FirewallRuleRecord::description, v); }
  HRESULT put_Description(BSTR v) override { return PutText(&FirewallRuleRecord::description, v); }
  HRESULT get_ApplicationName(BSTR* v) override { return GetText(&FirewallRuleRecord::applicationName, v); }
  HRESULT put_ApplicationName(BSTR v) override { return PutText(&FirewallRuleRecord::applicationName, v); }
  HRESULT get_ServiceName(BSTR* v) override { return GetText(&FirewallRuleRecord::serviceName, v); }
  HRESULT put_ServiceName(BSTR v) override { return PutText(&FirewallRuleRecord::serviceName, v); }
  HRESULT get_LocalPorts(BSTR* v) override { return GetText(&FirewallRuleRecord::localPorts, v); }
  HRESULT put_LocalPorts(BSTR v) override { return PutText(&FirewallRuleRecord::localPorts, v); }
  HRESULT get_RemotePorts(BSTR* v) override { return GetText(&FirewallRuleRecord::remotePorts, v); }
  HRESULT put_RemotePorts(BSTR v) override { return PutText(&FirewallRuleRecord::remotePorts, v); }
  HRESULT get_LocalAddresses(BSTR* v) override { return GetText(&FirewallRuleRecord::localAddresses, v); }
  HRESULT put_LocalAddresses(BSTR v) override { return PutText(&FirewallRuleRecord::localAddresses, v); }
  HRESULT get_RemoteAddresses(BSTR* v) override { return GetText(&FirewallRuleRecord::remoteAddresses, v); }
  HRESULT put_RemoteAddresses(BSTR v) override { return PutText(&FirewallRuleRecord::remoteAddresses, v); }
  HRESULT get_InterfaceTypes(BSTR* v) override { return GetText(&FirewallRuleRecord::interfaceTypes, v); }
  HRESULT put_InterfaceTypes(BSTR v) override { return PutText(&FirewallRuleRecord::interfaceTypes, v); }

  HRESULT get_Protocol(LONG* v) override { return GetNumber(&FirewallRuleRecord::protocol, v); }
  HRESULT put_Protocol(LONG v) override {
    // The value for any protocol is the upper bound and is itself allowed; negative numbers are
    // refused before the record is touched.
    if (v < 0 || v > NET_FW_IP_PROTOCOL_ANY) return E_INVALIDARG;
    return Change([v](FirewallRuleRecord& rule) { rule.protocol = v; });
  }
  HRESULT get_Direction(NET_FW_RULE_DIRECTION* v) override {
    LONG number = 0;
    // The record holds a plain number, so it is read into a local and cast. Passing null on when v
    // is null lets GetNumber return E_POINTER, and then v is not dereferenced because the call
    // failed.
    const HRESULT hr = GetNumber(&FirewallRuleRecord::direction, v == nullptr ? nullptr : &number);
    if (SUCCEEDED(hr)) *v = static_cast<NET_FW_RULE_DIRECTION>(number);
    return hr;
  }
  HRESULT put_Direction(NET_FW_RULE_DIRECTION v) override {
    if (v != NET_FW_RULE_DIR_IN && v != NET_FW_RULE_DIR_OUT) return E_INVALIDARG;
    return Change([v](FirewallRuleRecord& rule) { rule.direction = v; });
  }
  HRESULT get_Action(NET_FW_ACTION* v) override {
    LONG number = 0;
    const HRESULT hr = GetNumber(&FirewallRuleRecord::action, v == nullptr ? nullptr : &number);
    if (SUCCEEDED(hr)) *v = static_cast<NET_FW_ACTION>(number);
    return hr;
  }
  HRESULT put_Action(NET_FW_ACTION v) override {
    if (v != NET_FW_ACTION_BLOCK && v != NET_FW_ACTION_ALLOW) return E_INVALIDARG;
    return Change([v](FirewallRuleRecord& rule) { rule.action = v; });
  }
  HRESULT get_Profiles(LONG* v) override { return GetNumber(&FirewallRuleRecord::profiles, v); }
  HRESULT put_Profiles(LONG v) override {
    return Change([v](FirewallRuleRecord& rule) { rule.profiles = v; });
  }
  HRESULT get_Enabled(VARIANT_BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    FirewallRuleRecord record;
    const HRESULT hr = Snapshot(&record);
    if (SUCCEEDED(hr)) *v = record.enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT put_Enabled(VARIANT_BOOL v) override {
    // Any value other than VARIANT_FALSE enables the rule, so a caller passing 1 instead of
    // VARIANT_TRUE (-1) still gets an enabled rule, which get_Enabled reports as VARIANT_TRUE.
    return Change([v](FirewallRuleRecord& rule) { rule.enabled = v != VARIANT_FALSE; });
  }

  HRESULT get_Interfaces(VARIANT* v) override {
    if (v == nullptr) return E_POINTER;
    // Initialised before anything can fail, so the caller may clear the variant whatever the
    // result.
    VariantInit(v);
    FirewallRuleRecord record;
    const HRESULT hr = Snapshot(&record);
    // A rule with no interfaces answers S_OK with an empty variant, not with an array of length 0.
    // put_Interfaces takes that same empty variant back as an empty list.
    if (FAILED(hr) || record.interfaces.empty()) return hr;
    SAFEARRAY* names = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(record.interfaces.size()));
    if (names == nullptr) return E_OUTOFMEMORY;
    auto* elements = static_cast<VARIANT*>(names->pvData);
    for (std::size_t i = 0; i < record.interfaces.size(); ++i) {
      elements[i].vt = VT_BSTR;
      CopyText(record.interfaces[i], &elements[i].bstrVal);
    }
    // The type is set only once the array is filled. From here the variant owns the array and its
    // strings, and clearing it frees them.
    v->vt = VT_ARRAY | VT_VARIANT;
    v->parray = names;
    return S_OK;
  }
  // Takes an array of BSTR variants, or an empty or null variant to clear the list. The names are
  // all gathered before Change runs, so one element of another type refuses the call and leaves
  // the rule as it was. A null BSTR element becomes an empty name.
  HRESULT put_Interfaces(VARIANT v) override {
    std::vector<std::u16string> names;
    if (v.vt == (VT_ARRAY | VT_VARIANT) && v.parray != nullptr) {
      const auto* elements = static_cast<const VARIANT*>(v.parray->pvData);
      for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
        if (elements[i].vt != VT_BSTR) return E_INVALIDARG;
        names.push_back(TextOf(elements[i].bstrVal).value_or(u""));
      }
    } else if (v.vt != VT_EMPTY && v.vt != VT_NULL) {
      return E_INVALIDARG;
    }
    return Change([&names](FirewallRuleRecord& rule) { rule.interfaces = names; });
  }

 private:
  using TextMember = std::optional<std::u16string> FirewallRuleRecord::*;
  using NumberMember = long FirewallRuleRecord::*;

  HRESULT GetText(TextMember member, BSTR* out) const {
    if (out == nullptr) return E_POINTER;
    FirewallRuleRecord record;
    const HRESULT hr = Snapshot(&record);
    // A failed read clears the output, so a caller that frees the BSTR without looking at the
    // result does not free a stale pointer.
    if (FAILED(hr)) {
      *out = nullptr;
      return hr;
    }
    return CopyText(record.*member, out);
  }
  HRESULT PutText(TextMember member, BSTR text) {
    // The text is copied into the edit up front, so the record never refers to the caller's BSTR.
    // A null BSTR makes the field absent.
    return Change([member, value = TextOf(text)](FirewallRuleRecord& rule) { rule.*member = value; });
  }
  HRESULT GetNumber(NumberMember member, LONG* out) const {
    if (out == nullptr) return E_POINTER;
    FirewallRuleRecord record;
    const HRESULT hr = Snapshot(&record);
    if (SUCCEEDED(hr)) *out = static_cast<LONG>(record.*member);
    return hr;
  }

  // The one path by which setters modify a rule. A detached rule is edited in place and needs no
  // rights; a live one needs the right to change the firewall. The edit is applied to the record
  // just read under the store's lock, so changes made meanwhile to its other fields are kept.
  template <typename Edit>
  HRESULT Change(const Edit& edit) {
    if (!storeId_) {
      edit(detached_);
      return S_OK;
    }
    if (!MayChangeFirewall()) return E_ACCESSDENIED;
    HRESULT result = S_OK;
    const bool stored = ChangeFirewallRules([&](std::vector<FirewallRuleRecord>& rules) {
      FirewallRuleRecord* rule = FindById(rules, *storeId_);
      if (rule == nullptr) {
        result = kRuleGone;
        // Returning false skips the write but still counts as success for the store, so the
        // kRuleGone set above reaches the caller. E_FAIL is left for a lock or write that failed.
        return false;
      }
      edit(*rule);
      return true;
    });
    return stored ? result : E_FAIL;
  }

  std::optional<std::uint64_t> storeId_;
  FirewallRuleRecord detached_;
};

// Walks the ids taken when the enumerator was made. Rules added later do not appear, and one
// removed since is still handed out, but its getters then return kRuleGone.
class FirewallRuleEnumerator : public ComObject<IEnumVARIANT> {
 public:
  explicit FirewallRuleEnumerator(std::vector<std::uint64_t> ids) : ids_(std::move(ids)) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IEnumVARIANT) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *out = this;
    return S_OK;
  }

  // Fills up to celt variants, each with a new live rule whose reference passes to the caller.
  // With three ids, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (rgVar == nullptr) return E_POINTER;
    ULONG fetched = 0;
    for (; fetched < celt && next_ < ids_.size(); ++fetched, ++next_) {
      VariantInit(&rgVar[fetched]);
      rgVar[fetched].vt = VT_DISPATCH;
      rgVar[fetched].pdispVal = new FirewallRule(ids_[next_]);
    }
    if (pCeltFetched != nullptr) *pCeltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    const std::size_t left = ids_.size() - next_;
    // Capped at what is left, so next_ never passes the end and the subtraction above cannot wrap.
    // With two left, Skip(5) moves to the end and returns S_FALSE.
    next_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<std::uint64_t> ids_;
  std::size_t next_ = 0;
};

class FirewallRules : public ComObject<INetFwRules> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return OfferInterface(this, IID_INetFwRules, riid, out); }

  HRESULT get_Count(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(LoadFirewallRules().size());
    return S_OK;
  }

  HRESULT Add(INetFwRule* rule) override {
    // Only rules of this implementation can be added, since the record is read through Snapshot,
    // which the public interface lacks. A null rule also fails the cast and gives E_INVALIDARG.
    auto* ours = dynamic_cast<FirewallRule*>(rule);
    if (ours == nullptr) return E_INVALIDARG;
    if (!MayChangeFirewall()) return E_ACCESSDENIED;
    FirewallRuleRecord record;
    const HRESULT read = ours->Snapshot(&record);
    if (FAILED(read)) return read;
    if (!record.name || record.name->empty()) return E_INVALIDARG;
    // Zero asks the store for a fresh id. Adding a live rule therefore makes a second, independent
    // rule, and names may repeat.
    record.id = 0;
    const bool stored = ChangeFirewallRules([&record](std::vector<FirewallRuleRecord>& rules) {
      rules.push_back(record);
      return true;
    });
    return stored ? S_OK : E_FAIL;
  }

  // Removes one rule per call: the first whose name matches, erased by id so that others of the
  // same name stay. A name that matches nothing writes nothing and still returns S_OK.
  HRESULT Remove(BSTR name) override {
    if (!MayChangeFirewall()) return E_ACCESSDENIED;
    const bool stored = ChangeFirewallRules([name](std::vector<FirewallRuleRecord>& rules) {
      const std::optional<FirewallRuleRecord> found = FindByName(rules, name);
      if (!found) return false;
      std::erase_if(rules, [&found](const FirewallRuleRecord& rule) { return rule.id == found->id; });
      return true;
    });
    return stored ? S_OK : E_FAIL;
  }

  // Returns a live rule bound to the id, not to the name, so it keeps following its record after a
  // rename.
  HRESULT Item(BSTR name, INetFwRule** rule) override {
    if (rule == nullptr) return E_POINTER;
    *rule = nullptr;
    const std::optional<FirewallRuleRecord> found = FindByName(LoadFirewallRules(), name);
    if (!found) return kRuleGone;
    *rule = new FirewallRule(found->id);
    return S_OK;
  }

  HRESULT get__NewEnum(IUnknown** newEnum) override {
    if (newEnum == nullptr) return E_POINTER;
    std::vector<std::uint64_t> ids;
    for (const FirewallRuleRecord& rule : LoadFirewallRules()) ids.push_back(rule.id);
    *newEnum = new FirewallRuleEnumerator(std::move(ids));
    return S_OK;
  }
};

class FirewallPolicy : public ComObject<INetFwPolicy2> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return OfferInterface(this, IID_INetFwPolicy2, riid, out); }

  HRESULT get_Rules(INetFwRules** rules) override {
    if (rules == nullptr) return E_POINTER;
    *rules = new FirewallRules();
    return S_OK;
  }
};

}  // namespace

HRESULT CreateFirewallObject(const GUID& clsid, const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IUnknown* created = nullptr;
  if (IsEqualGUID(clsid, CLSID_NetFwPolicy2)) {
    created = new FirewallPolicy();
  } else if (IsEqualGUID(clsid, CLSID_NetFwRule)) {
    created = new FirewallRule();
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  // QueryInterface takes the caller's reference and Release then drops the one from creation. If
  // the interface is refused, that Release destroys the object and the output stays null.
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace brindle::platform
