// Windows Firewall with Advanced Security (netfw.h): the NetFwPolicy2 and NetFwRule classes
// through CoCreateInstance (combaseapi.h); INetFwPolicy2::get_Rules; INetFwRules (get_Count,
// Add, Remove, Item, get__NewEnum); INetFwRule's properties.
//
// The rules are the machine's, kept in the machine model and shared by every process. Anyone
// may read them; adding, removing or changing one needs an elevated process (E_ACCESSDENIED
// otherwise). A rule read from the collection is live: putting a property changes the stored
// rule at once. A rule made with CoCreateInstance stands alone until Add stores a copy of it.
// Text properties tell the null BSTR (never set) from an allocated empty text.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/oleaut32/oleauto.h"

inline constexpr GUID CLSID_NetFwPolicy2 = {
    0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
inline constexpr GUID CLSID_NetFwRule = {
    0x2c5bc43e, 0x3369, 0x4c33, {0xab, 0x0c, 0xbe, 0x94, 0x69, 0x67, 0x7a, 0xf4}};
inline constexpr GUID IID_INetFwPolicy2 = {
    0x98325047, 0xc671, 0x4174, {0x8d, 0x81, 0xde, 0xfc, 0xd3, 0xf0, 0x31, 0x86}};
inline constexpr GUID IID_INetFwRules = {
    0x9c4c6277, 0x5027, 0x441e, {0xaf, 0xae, 0xca, 0x1f, 0x54, 0x2d, 0xa0, 0x09}};
inline constexpr GUID IID_INetFwRule = {
    0xaf230d27, 0xbaba, 0x4e42, {0xac, 0xed, 0xf5, 0x24, 0xf2, 0x2c, 0xfc, 0xe2}};

enum NET_FW_RULE_DIRECTION { NET_FW_RULE_DIR_IN = 1, NET_FW_RULE_DIR_OUT = 2 };
enum NET_FW_ACTION { NET_FW_ACTION_BLOCK = 0, NET_FW_ACTION_ALLOW = 1 };
enum NET_FW_IP_PROTOCOL { NET_FW_IP_PROTOCOL_TCP = 6, NET_FW_IP_PROTOCOL_UDP = 17, NET_FW_IP_PROTOCOL_ANY = 256 };
enum NET_FW_PROFILE_TYPE2 {
  NET_FW_PROFILE2_DOMAIN = 0x1,
  NET_FW_PROFILE2_PRIVATE = 0x2,
  NET_FW_PROFILE2_PUBLIC = 0x4,
  NET_FW_PROFILE2_ALL = 0x7FFFFFFF,
};

// Every getter: E_POINTER for a null out pointer; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) once
// a live rule was removed. Text getters hand out a copy the caller frees (null when never set).
// Setters of a live rule: E_ACCESSDENIED when not elevated; E_INVALIDARG for a value out of
// range (protocol above 256, direction other than in or out, action other than block or allow,
// Interfaces other than empty, null or an array of texts).
struct INetFwRule : IDispatch {
  static constexpr GUID kIid = IID_INetFwRule;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Description(BSTR* desc) = 0;
  virtual HRESULT put_Description(BSTR desc) = 0;
  virtual HRESULT get_ApplicationName(BSTR* imageFileName) = 0;
  virtual HRESULT put_ApplicationName(BSTR imageFileName) = 0;
  virtual HRESULT get_ServiceName(BSTR* serviceName) = 0;
  virtual HRESULT put_ServiceName(BSTR serviceName) = 0;
  virtual HRESULT get_Protocol(LONG* protocol) = 0;
  virtual HRESULT put_Protocol(LONG protocol) = 0;
  virtual HRESULT get_LocalPorts(BSTR* portNumbers) = 0;
  virtual HRESULT put_LocalPorts(BSTR portNumbers) = 0;
  virtual HRESULT get_RemotePorts(BSTR* portNumbers) = 0;
  virtual HRESULT put_RemotePorts(BSTR portNumbers) = 0;
  virtual HRESULT get_LocalAddresses(BSTR* localAddrs) = 0;
  virtual HRESULT put_LocalAddresses(BSTR localAddrs) = 0;
  virtual HRESULT get_RemoteAddresses(BSTR* remoteAddrs) = 0;
  virtual HRESULT put_RemoteAddresses(BSTR remoteAddrs) = 0;
  virtual HRESULT get_Direction(NET_FW_RULE_DIRECTION* dir) = 0;
  virtual HRESULT put_Direction(NET_FW_RULE_DIRECTION dir) = 0;
  // VT_EMPTY when no interface is named, else VT_ARRAY | VT_VARIANT of VT_BSTR names.
  virtual HRESULT get_Interfaces(VARIANT* interfaces) = 0;
  virtual HRESULT put_Interfaces(VARIANT interfaces) = 0;
  virtual HRESULT get_InterfaceTypes(BSTR* interfaceTypes) = 0;
  virtual HRESULT put_InterfaceTypes(BSTR interfaceTypes) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT get_Profiles(LONG* profileTypesBitmask) = 0;
  virtual HRESULT put_Profiles(LONG profileTypesBitmask) = 0;
  virtual HRESULT get_Action(NET_FW_ACTION* action) = 0;
  virtual HRESULT put_Action(NET_FW_ACTION action) = 0;
};

struct INetFwRules : IDispatch {
  static constexpr GUID kIid = IID_INetFwRules;
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_ACCESSDENIED when not elevated; E_INVALIDARG for a rule without a name or one that is not
  // of this layer. Names need not be unique.
  virtual HRESULT Add(INetFwRule* rule) = 0;
  // Removes the first rule of that name (letter case aside); a name no rule has is no error.
  // E_ACCESSDENIED when not elevated.
  virtual HRESULT Remove(BSTR name) = 0;
  // The first rule of that name, live; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when none.
  virtual HRESULT Item(BSTR name, INetFwRule** rule) = 0;
  // An IEnumVARIANT over the rules as they stand now, each a VT_DISPATCH live rule.
  virtual HRESULT get__NewEnum(IUnknown** newEnum) = 0;
};

struct INetFwPolicy2 : IDispatch {
  static constexpr GUID kIid = IID_INetFwPolicy2;
  virtual HRESULT get_Rules(INetFwRules** rules) = 0;
};

namespace brindle::platform {
// The classes behind CLSID_NetFwPolicy2 and CLSID_NetFwRule, for CoCreateInstance:
// REGDB_E_CLASSNOTREG for another class, E_NOINTERFACE for an interface the class lacks.
HRESULT CreateFirewallObject(const GUID& clsid, const GUID& iid, void** object);
}  // namespace brindle::platform
