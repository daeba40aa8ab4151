// MFCreateAttributes and MFCreateMediaType: plain attribute stores.
#include "platform/mfplat/attribute_store.h"
#include "platform/mfplat/mfapi.h"

namespace brindle::platform {
namespace {

class Attributes final : public AttributeStore<IMFAttributes> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {}); }
};

class MediaType final : public AttributeStore<IMFMediaType> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {IMFMediaType::kIid}); }
};

}  // namespace
}  // namespace brindle::platform

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32) {
  if (ppMFAttributes == nullptr) return E_POINTER;
  *ppMFAttributes = new brindle::platform::Attributes();
  return S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** ppMFType) {
  if (ppMFType == nullptr) return E_POINTER;
  *ppMFType = new brindle::platform::MediaType();
  return S_OK;
}
