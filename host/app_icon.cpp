#include "host/app_icon.h"

#include <mutex>

#include "platform/combase/combaseapi.h"
#include "platform/kernel32/winbase_resource.h"
#include "platform/windows.h"
#include "platform/windowscodecs/wincodec.h"

namespace brindle {
namespace {

constexpr UINT kIconSide = 180;

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  void** outVoid() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class ComApartment {
 public:
  ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    owned_ = SUCCEEDED(hr);
    usable_ = owned_ || hr == RPC_E_CHANGED_MODE;
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (owned_) CoUninitialize();
  }
  bool usable() const { return usable_; }

 private:
  bool owned_ = false;
  bool usable_ = false;
};

// The bytes of the RT_ICON image that best fits 256 x 256; empty when the resources are missing.
std::pair<const BYTE*, DWORD> LargestIconImage() {
  HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(kAppIconGroupId), RT_GROUP_ICON);
  if (group == nullptr) return {nullptr, 0};
  const DWORD groupSize = SizeofResource(nullptr, group);
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(nullptr, group)));
  if (directory == nullptr || groupSize <= 5) return {nullptr, 0};
  const WORD count = static_cast<WORD>(directory[4] | (directory[5] << 8));
  if (count == 0 || groupSize < 6u + 14u * count) return {nullptr, 0};
  const int iconId = LookupIconIdFromDirectoryEx(directory, TRUE, 256, 256, LR_DEFAULTCOLOR);
  if (iconId <= 0) return {nullptr, 0};
  HRSRC icon = FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(iconId)), RT_ICON);
  if (icon == nullptr) return {nullptr, 0};
  const DWORD iconSize = SizeofResource(nullptr, icon);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, icon)));
  if (bytes == nullptr || iconSize <= 7) return {nullptr, 0};
  return {bytes, iconSize};
}

std::string EncodeScaledPng(IWICImagingFactory* factory, const BYTE* image, DWORD size) {
  ComPtr<IWICStream> input;
  if (FAILED(factory->CreateStream(input.out())) ||
      FAILED(input->InitializeFromMemory(const_cast<BYTE*>(image), size))) {
    return {};
  }
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateDecoderFromStream(input.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) || FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(factory->CreateBitmapScaler(scaler.out())) ||
      FAILED(scaler->Initialize(converter.get(), kIconSide, kIconSide, WICBitmapInterpolationModeHighQualityCubic))) {
    return {};
  }
  ComPtr<IStream> output;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> target;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, output.out())) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(output.get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(target.out(), nullptr)) || FAILED(target->Initialize(nullptr)) ||
      FAILED(target->SetSize(kIconSide, kIconSide)) || FAILED(target->SetPixelFormat(&format)) ||
      FAILED(target->WriteSource(scaler.get(), nullptr)) || FAILED(target->Commit()) || FAILED(encoder->Commit())) {
    return {};
  }
  STATSTG stat{};
  if (FAILED(output->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
      stat.cbSize.QuadPart > 0x7FFFFFFF) {
    return {};
  }
  std::string png(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER start{};
  ULONG read = 0;
  if (FAILED(output->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      output->Read(png.data(), static_cast<ULONG>(png.size()), &read) != S_OK || read != png.size()) {
    return {};
  }
  return png;
}

}  // namespace

std::string RenderAppIconPng() {
  const auto [image, size] = LargestIconImage();
  if (image == nullptr) return {};
  ComApartment apartment;
  if (!apartment.usable()) return {};
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.outVoid()))) {
    return {};
  }
  return EncodeScaledPng(factory.get(), image, size);
}

std::string AppIconPng() {
  static std::mutex cacheMutex;
  static std::string cached;
  std::lock_guard lock(cacheMutex);
  if (cached.empty()) cached = RenderAppIconPng();
  return cached;
}

}  // namespace brindle
