// Activation of the capture classes, the capture item of a monitor and the Windows Runtime
// wrapper of a Direct3D 11 device.
#include <fstream>
#include <string>

#include "platform/base/machine_model.h"
#include "platform/combase/com_object.h"
#include "platform/user32/display_topology.h"
#include "platform/winrt_capture/capture_objects.h"

namespace brindle::platform {
namespace {

using Microsoft::WRL::ComPtr;

// The file is read again on each call, so an edit shows at the next query. A line must equal word
// exactly, trailing blanks included; a file that cannot be opened counts as having no switches.
bool ModelSwitch(const std::string& word) {
  std::ifstream file(MachineRootPath() + "/capture/wgc");
  for (std::string line; std::getline(file, line);) {
    if (line == word) return true;
  }
  return false;
}

// The identity the item's and device's QueryInterface recognise as this platform's own.
constexpr GUID kItemStateIid = {0x6b1d3a52, 0x1f0e, 0x4c1a, {0x9e, 0x55, 0x21, 0x7a, 0x0c, 0x33, 0x90, 0x10}};
// Differs from the item's identity in the last byte only. They must stay distinct, because each
// query returns a different kind of pointer that its caller casts without a further check.
constexpr GUID kDeviceStateIid = {0x6b1d3a52, 0x1f0e, 0x4c1a, {0x9e, 0x55, 0x21, 0x7a, 0x0c, 0x33, 0x90, 0x11}};

// Holds the monitor's state as it was when the item was created; the size is worked out from that
// state and not from the current topology.
class CaptureItem final : public ComObject<IGraphicsCaptureItem> {
 public:
  explicit CaptureItem(CaptureItemState state) : state_(std::move(state)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // This answer is a plain state pointer and not an interface: it must not be released, and it
    // is valid only while the item lives.
    if (IsEqualGUID(riid, kItemStateIid)) {
      *out = &state_;  // No reference: the caller holds the item.
      return S_OK;
    }
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IGraphicsCaptureItem::kIid)) {
      AddRef();
      *out = static_cast<IGraphicsCaptureItem*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_Size(SizeInt32* value) override {
    // The size is a difference of edges, so a monitor left of the origin works too: left -1920 and
    // right 0 give a width of 1920.
    if (value == nullptr) return E_POINTER;
    *value = {state_.rect.right - state_.rect.left, state_.rect.bottom - state_.rect.top};
    return S_OK;
  }

 private:
  CaptureItemState state_;
};

class ItemInterop final : public ComObject<IGraphicsCaptureItemInterop> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IGraphicsCaptureItemInterop::kIid)) {
      AddRef();
      *out = static_cast<IGraphicsCaptureItemInterop*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateForWindow(HWND, REFIID, void** result) override {
    if (result != nullptr) *result = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateForMonitor(HMONITOR monitor, REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    const DisplayTopology topology = CurrentDisplayTopology();
    const TopologyOutput* output = FindMonitor(topology, monitor);
    // A monitor that is known but detached is refused just like an unknown handle.
    if (output == nullptr || !output->attached) return E_INVALIDARG;
    // The new object starts with one reference and the ComPtr adds a second, hence the Release
    // below. If the final query fails, the ComPtr's destructor frees the item; if it succeeds, the
    // caller's reference keeps it alive.
    ComPtr<CaptureItem> item(new CaptureItem({output->name, output->rect}));
    item->Release();  // The ComPtr holds the one reference.
    return item->QueryInterface(iid, result);
  }
};

class Direct3DDevice final : public ComObject<IDirect3DDevice> {
 public:
  explicit Direct3DDevice(ComPtr<ID3D11Device> device) : device_(std::move(device)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, kDeviceStateIid)) {
      *out = device_.Get();  // No reference: the caller holds the wrapper.
      return S_OK;
    }
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IDirect3DDevice::kIid)) {
      AddRef();
      *out = static_cast<IDirect3DDevice*>(this);
      return S_OK;
    }
    // The access object is a member, so the reference is taken on the wrapper that contains it.
    if (IsEqualGUID(riid, IDirect3DDxgiInterfaceAccess::kIid)) {
      AddRef();
      *out = &access_;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // The interface access shares the wrapper's reference count.
  struct Access final : IDirect3DDxgiInterfaceAccess {
    explicit Access(Direct3DDevice* owner) : owner_(owner) {}
    // Forwarding to the owner gives one COM identity: asking either interface for IUnknown yields
    // the same pointer.
    HRESULT QueryInterface(REFIID riid, void** out) override { return owner_->QueryInterface(riid, out); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    // The query goes to the wrapped device and not to the wrapper, so this is the way from the
    // Windows Runtime object back to the device's own interfaces.
    HRESULT GetInterface(REFIID iid, void** p) override { return owner_->device_->QueryInterface(iid, p); }
    // A raw pointer is enough, since the owner contains this object; a counted one would be a
    // cycle that keeps the wrapper alive for good.
    Direct3DDevice* owner_;
  };

  ComPtr<ID3D11Device> device_;
  Access access_{this};
};

}  // namespace

// "unregistered" wins when both words are present, and without the file the classes are not
// registered. The border interface works the other way round: it is offered unless switched off.
bool CaptureClassesRegistered() { return ModelSwitch("registered") && !ModelSwitch("unregistered"); }
bool CaptureBorderInterfaceOffered() { return !ModelSwitch("no-border"); }

bool CaptureItemStateOf(IGraphicsCaptureItem* item, CaptureItemState& state) {
  void* found = nullptr;
  // An item that does not know the private identity fails this query, which leaves state
  // unchanged.
  if (item == nullptr || FAILED(item->QueryInterface(kItemStateIid, &found))) return false;
  // Copying lets the caller keep the state after the item is gone.
  state = *static_cast<CaptureItemState*>(found);
  return true;
}

ComPtr<ID3D11Device> DeviceOf(IDirect3DDevice* device) {
  void* found = nullptr;
  if (device == nullptr || FAILED(device->QueryInterface(kDeviceStateIid, &found))) return nullptr;
  // The query added no reference, so this ComPtr constructor must add one; attaching the pointer
  // instead would release a reference that was never taken.
  return ComPtr<ID3D11Device>(static_cast<ID3D11Device*>(found));
}

}  // namespace brindle::platform

using namespace brindle::platform;

HRESULT RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  const std::u16string name = HStringText(activatableClassId);
  const bool item = name == u"Windows.Graphics.Capture.GraphicsCaptureItem";
  const bool pool = name == u"Windows.Graphics.Capture.Direct3D11CaptureFramePool";
  if ((!item && !pool) || !CaptureClassesRegistered()) return REGDB_E_CLASSNOTREG;
  // The casts give both branches the common type that the conditional needs.
  IUnknown* made = item ? static_cast<IUnknown*>(new ItemInterop) : static_cast<IUnknown*>(NewFramePoolStatics());
  const HRESULT hr = made->QueryInterface(iid, factory);
  // Drops the creation reference. After a successful query the caller's reference remains; after a
  // failed one the factory is destroyed here.
  made->Release();
  return hr;
}

HRESULT CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgiDevice, IInspectable** graphicsDevice) {
  if (graphicsDevice == nullptr) return E_POINTER;
  *graphicsDevice = nullptr;
  if (dxgiDevice == nullptr) return E_INVALIDARG;
  ComPtr<ID3D11Device> device;
  // Any failure of this query is reported as a bad argument, whatever the device returned.
  if (FAILED(dxgiDevice->QueryInterface(ID3D11Device::kIid, reinterpret_cast<void**>(device.GetAddressOf())))) {
    return E_INVALIDARG;
  }
  *graphicsDevice = new Direct3DDevice(std::move(device));
  // The wrapper's first reference passes to the caller, so nothing is released here.
  return S_OK;
}
