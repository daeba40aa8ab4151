// The key-value store behind every IMFAttributes of the stand-in (attributes, media types,
// samples, events, activation objects, a transform's attributes). Safe to use from any thread.
#pragma once

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/combase/com_object.h"
#include "platform/combase/combaseapi.h"
#include "platform/mfplat/mfobjects.h"

namespace brindle::platform {

using AttributeValue = std::variant<UINT32, UINT64, GUID, std::u16string, std::vector<UINT8>>;

template <typename Interface>
class AttributeStore : public ComObject<Interface> {
 public:
  HRESULT GetUINT32(REFGUID key, UINT32* value) override { return Get(key, value); }
  HRESULT GetUINT64(REFGUID key, UINT64* value) override { return Get(key, value); }
  HRESULT GetGUID(REFGUID key, GUID* value) override { return Get(key, value); }

  HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    std::u16string text;
    if (HRESULT hr = Get(key, &text); FAILED(hr)) return hr;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *value = copy;
    if (length) *length = static_cast<UINT32>(text.size());
    return S_OK;
  }

  HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) override {
    std::vector<UINT8> blob;
    if (HRESULT hr = Get(key, &blob); FAILED(hr)) return hr;
    if (blobSize) *blobSize = static_cast<UINT32>(blob.size());
    if (blob.size() > size) return MF_E_BUFFERTOOSMALL;
    if (buffer == nullptr && !blob.empty()) return E_POINTER;
    if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
    return S_OK;
  }

  HRESULT SetUINT32(REFGUID key, UINT32 value) override { return Set(key, value); }
  HRESULT SetUINT64(REFGUID key, UINT64 value) override { return Set(key, value); }
  HRESULT SetGUID(REFGUID key, REFGUID value) override { return Set(key, GUID(value)); }
  HRESULT SetString(REFGUID key, LPCWSTR value) override {
    if (value == nullptr) return E_POINTER;
    return Set(key, std::u16string(value));
  }
  HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    if (buffer == nullptr && size > 0) return E_POINTER;
    return Set(key, std::vector<UINT8>(buffer, buffer + size));
  }

  HRESULT DeleteItem(REFGUID key) override {
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (IsEqualGUID(it->first, key)) {
        items_.erase(it);
        break;
      }
    }
    return S_OK;
  }

  HRESULT GetCount(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }

 protected:
  // Hands out this object as `riid` when it is one of `offered` (IUnknown always).
  HRESULT Offer(REFIID riid, void** out, std::initializer_list<GUID> offered) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool found = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IMFAttributes::kIid);
    for (const GUID& iid : offered) found = found || IsEqualGUID(iid, riid);
    if (!found) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }

 private:

  template <typename T>
  HRESULT Get(REFGUID key, T* value) {
    if (value == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    for (const auto& [itemKey, item] : items_) {
      if (!IsEqualGUID(itemKey, key)) continue;
      if (!std::holds_alternative<T>(item)) return MF_E_INVALIDTYPE;
      *value = std::get<T>(item);
      return S_OK;
    }
    return MF_E_ATTRIBUTENOTFOUND;
  }

  HRESULT Set(REFGUID key, AttributeValue value) {
    std::lock_guard lock(mutex_);
    for (auto& [itemKey, item] : items_) {
      if (IsEqualGUID(itemKey, key)) {
        item = std::move(value);
        return S_OK;
      }
    }
    items_.emplace_back(key, std::move(value));
    return S_OK;
  }

  std::mutex mutex_;
  std::vector<std::pair<GUID, AttributeValue>> items_;
};

}  // namespace brindle::platform
