// MFTEnumEx and MFTEnum2 over the transforms of transform_model.h, as activation objects.
#include <vector>

#include "platform/combase/combaseapi.h"
#include "platform/mfplat/attribute_store.h"
#include "platform/mfplat/mfapi.h"
#include "platform/mftransform/encoder_transform.h"

namespace brindle::platform {
namespace {

// Lists encoder descriptions as activation objects and turns a chosen one into a transform. Both
// exported functions clear their outputs, pick a description list and pass it to HandOut, which
// filters by flags and types and allocates the result array. Each activation object keeps its own
// copy of a description, so it outlives the list it came from. No encoder is created until
// ActivateObject is called.
class TransformActivate final : public AttributeStore<IMFActivate> {
 public:
  explicit TransformActivate(TransformDescription description) : description_(std::move(description)) {
    SetString(MFT_FRIENDLY_NAME_Attribute, description_.friendlyName.c_str());
  }
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {IMFActivate::kIid}); }

  // Creates a new transform on each call. QueryInterface takes the caller's reference and Release
  // drops the creation one, so for an unsupported riid the transform is destroyed here and *out
  // stays null.
  HRESULT ActivateObject(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (description_.failCreate) return E_FAIL;
    IMFTransform* transform = CreateEncoderTransform(description_);
    HRESULT hr = transform->QueryInterface(riid, out);
    transform->Release();
    return hr;
  }
  HRESULT ShutdownObject() override { return S_OK; }
  HRESULT DetachObject() override { return S_OK; }

 private:
  TransformDescription description_;
};

// A null type matches anything. The input has to be NV12 video; the output subtype has to be that
// of the description's codec.
bool Matches(const TransformDescription& description, const MFT_REGISTER_TYPE_INFO* input,
             const MFT_REGISTER_TYPE_INFO* output) {
  if (input && !(IsEqualGUID(input->guidMajorType, MFMediaType_Video) &&
                 IsEqualGUID(input->guidSubtype, MFVideoFormat_NV12))) {
    return false;
  }
  const GUID& subtype = description.codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
  return output == nullptr ||
         (IsEqualGUID(output->guidMajorType, MFMediaType_Video) && IsEqualGUID(output->guidSubtype, subtype));
}

// A description is listed when the flag of its own kind is set: with MFT_ENUM_FLAG_SYNCMFT alone,
// a software asynchronous one is left out.
HRESULT HandOut(const std::vector<TransformDescription>& listed, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input,
                const MFT_REGISTER_TYPE_INFO* output, IMFActivate*** activates, UINT32* count) {
  std::vector<const TransformDescription*> chosen;
  for (const TransformDescription& description : listed) {
    // Hardware transforms answer the hardware flag whatever their mode, as on Windows.
    const bool modeWanted = description.hardware ? (flags & MFT_ENUM_FLAG_HARDWARE) != 0
                            : description.async  ? (flags & MFT_ENUM_FLAG_ASYNCMFT) != 0
                                                 : (flags & MFT_ENUM_FLAG_SYNCMFT) != 0;
    if (modeWanted && Matches(description, input, output)) chosen.push_back(&description);
  }
  // The callers have already set the array to null and the count to 0, which is the answer for no
  // match.
  if (chosen.empty()) return S_OK;
  auto* array = static_cast<IMFActivate**>(CoTaskMemAlloc(chosen.size() * sizeof(IMFActivate*)));
  if (array == nullptr) return E_OUTOFMEMORY;
  // The pointers in chosen lead into listed and are good only during this call, hence the copy
  // into each object.
  for (std::size_t i = 0; i < chosen.size(); ++i) array[i] = new TransformActivate(*chosen[i]);
  *activates = array;
  *count = static_cast<UINT32>(chosen.size());
  return S_OK;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HRESULT MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                  const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate) {
  if (pppMFTActivate == nullptr || pnumMFTActivate == nullptr) return E_POINTER;
  *pppMFTActivate = nullptr;
  *pnumMFTActivate = 0;
  // The hardware flag empties this list even when a software flag is set beside it.
  if (!IsEqualGUID(guidCategory, MFT_CATEGORY_VIDEO_ENCODER) || (Flags & MFT_ENUM_FLAG_HARDWARE)) return S_OK;
  return HandOut({SystemH264Encoder()}, Flags, pInputType, pOutputType, pppMFTActivate, pnumMFTActivate);
}

HRESULT MFTEnum2(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                 const MFT_REGISTER_TYPE_INFO* pOutputType, IMFAttributes* pAttributes, IMFActivate*** pppMFTActivate,
                 UINT32* pnumMFTActivate) {
  if (pppMFTActivate == nullptr || pnumMFTActivate == nullptr) return E_POINTER;
  *pppMFTActivate = nullptr;
  *pnumMFTActivate = 0;
  if (!(Flags & MFT_ENUM_FLAG_HARDWARE)) {
    return MFTEnumEx(guidCategory, Flags, pInputType, pOutputType, pppMFTActivate, pnumMFTActivate);
  }
  LUID luid{};
  UINT32 size = 0;
  // Checked before the category, so a missing or wrongly sized LUID is E_INVALIDARG for any
  // category.
  if (pAttributes == nullptr ||
      FAILED(pAttributes->GetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<UINT8*>(&luid), sizeof(luid), &size)) ||
      size != sizeof(luid)) {
    return E_INVALIDARG;
  }
  if (!IsEqualGUID(guidCategory, MFT_CATEGORY_VIDEO_ENCODER)) return S_OK;
  return HandOut(HardwareEncodersOf(luid), Flags, pInputType, pOutputType, pppMFTActivate, pnumMFTActivate);
}
