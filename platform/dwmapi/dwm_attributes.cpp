/*
 * Arguments are checked first, and a value is copied into one process-wide map under one mutex
 * only after they pass. DwmRecordedAttribute takes the same mutex and returns a copy, or nullopt
 * for a pair never set.
 */
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dwmapi/dwmapi.h"

namespace {


std::mutex attributesLock;
// Built on first use, so static initialisation order does not matter. Callers hold attributesLock
// while they use the reference.
std::map<std::pair<HWND, DWORD>, DWORD>& Attributes() {
  static std::map<std::pair<HWND, DWORD>, DWORD> attributes;
  return attributes;
}

}  // namespace

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute, DWORD cbAttribute) {
  if (hwnd == nullptr) return E_HANDLE;
  if (pvAttribute == nullptr || cbAttribute != sizeof(DWORD)) return E_INVALIDARG;
  DWORD value = 0;
  // Copying bytes puts no alignment demand on the caller's pointer.
  std::memcpy(&value, pvAttribute, sizeof value);
  std::lock_guard<std::mutex> hold(attributesLock);
  Attributes()[{hwnd, dwAttribute}] = value;
  return S_OK;
}

HRESULT DwmExtendFrameIntoClientArea(HWND hWnd, const MARGINS* pMarInset) {
  if (hWnd == nullptr) return E_HANDLE;
  if (pMarInset == nullptr) return E_INVALIDARG;
  return S_OK;
}

namespace brindle::platform {

std::optional<DWORD> DwmRecordedAttribute(HWND hwnd, DWORD attribute) {
  std::lock_guard<std::mutex> hold(attributesLock);
  const auto it = Attributes().find({hwnd, attribute});
  if (it == Attributes().end()) return std::nullopt;
  return it->second;
}

}  // namespace brindle::platform
