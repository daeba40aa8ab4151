// The DXGI factory, adapters and outputs over one snapshot of the display topology, taken when
// the factory is created, so that one enumeration sees one configuration.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/base/win_errors.h"
#include "platform/dxgi/dxgi.h"
#include "platform/dxgi/output_duplication.h"
#include "platform/user32/display_topology.h"

namespace brindle::platform {
namespace {

using Snapshot = std::shared_ptr<const DisplayTopology>;

// Reference counting shared by the factory, adapters and outputs. An object starts with one
// reference, which belongs to whoever called new, and deletes itself when the last one goes, so it
// must live on the heap and be let go through Release.
template <typename Interface>
class ComObject : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is copied first because the object may be gone by the return.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Hands out this object as `riid` when it is one of `offered`.
  HRESULT Offer(REFIID riid, void** out, std::initializer_list<GUID> offered) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // One cast serves every offered IID because the interfaces form a single inheritance chain.
    for (const GUID& iid : offered) {
      if (IsEqualGUID(iid, riid)) {
        *out = static_cast<Interface*>(this);
        // The caller owns this reference and must release it; a refusal adds none and leaves null
        // in `out`.
        AddRef();
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};

template <std::size_t N>
void CopyText(WCHAR (&target)[N], const std::u16string& text) {
  // Zeroing the whole array and copying at most N - 1 units keeps the text terminated: a 40-unit
  // name in DeviceName[32] becomes 31 units and a zero.
  std::memset(target, 0, sizeof(target));
  std::memcpy(target, text.data(), std::min(text.size(), N - 1) * sizeof(WCHAR));
}

// One output of the snapshot, found by adapter and output index. Descriptions come from the
// snapshot, while duplication looks the output up again in the current topology, so the two can
// differ after a mode change. Holding its adapter, which holds the factory, keeps the whole chain
// alive even if the caller releases the parents first.
class Output final : public ComObject<IDXGIOutput6> {
 public:
  Output(Snapshot topology, std::size_t adapter, std::size_t index, IDXGIAdapter1* parent)
      : topology_(std::move(topology)), adapter_(adapter), index_(index), parent_(parent) {
    parent_->AddRef();
  }
  ~Output() override { parent_->Release(); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    return Offer(riid, out,
                 {IDXGIObject::kIid, IDXGIOutput::kIid, IDXGIOutput1::kIid, IDXGIOutput5::kIid, IDXGIOutput6::kIid});
  }
  HRESULT GetParent(REFIID riid, void** parent) override { return parent_->QueryInterface(riid, parent); }

  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    if (HRESULT hr = TopologyFailureFor(*topology_, "GetDesc", static_cast<int>(index_)); FAILED(hr)) return hr;
    const TopologyOutput& output = Record();
    CopyText(desc->DeviceName, output.name);
    desc->DesktopCoordinates = output.rect;
    desc->AttachedToDesktop = output.attached ? TRUE : FALSE;
    desc->Rotation = static_cast<DXGI_MODE_ROTATION>(output.rotation);
    desc->Monitor = output.attached ? MonitorHandleByName(*topology_, output.name) : nullptr;
    return S_OK;
  }

  HRESULT DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication) override {
    // The empty format list marks the plain call; DuplicateOutput1 refuses a count of zero, so it
    // cannot pass the same by accident.
    return DuplicateTopologyOutput(Present(), device, {}, duplication);
  }

  HRESULT DuplicateOutput1(IUnknown* device, UINT flags, UINT count, const DXGI_FORMAT* formats,
                           IDXGIOutputDuplication** duplication) override {
    // Cleared before the argument checks, so that a refused call leaves no stale pointer behind.
    if (duplication != nullptr) *duplication = nullptr;
    if (flags != 0 || count == 0 || formats == nullptr) return E_INVALIDARG;
    return DuplicateTopologyOutput(Present(), device, std::vector<DXGI_FORMAT>(formats, formats + count), duplication);
  }

  HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    if (HRESULT hr = TopologyFailureFor(*topology_, "GetDesc1", static_cast<int>(index_)); FAILED(hr)) return hr;
    DXGI_OUTPUT_DESC base{};
    GetDesc(&base);
    *desc = DXGI_OUTPUT_DESC1{};
    std::memcpy(desc->DeviceName, base.DeviceName, sizeof(base.DeviceName));
    desc->DesktopCoordinates = base.DesktopCoordinates;
    desc->AttachedToDesktop = base.AttachedToDesktop;
    desc->Rotation = base.Rotation;
    desc->Monitor = base.Monitor;
    // An HDR output reports 10 bits with the PQ BT.2020 colour space, any other 8 bits with the
    // BT.709 one. Primaries and luminances stay at zero.
    desc->BitsPerColor = Record().hdr ? 10 : 8;
    desc->ColorSpace = Record().hdr ? DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    return S_OK;
  }

 private:
  // Needs no range check: EnumOutputs tests the index before it makes an Output, and the snapshot
  // is const.
  const TopologyOutput& Record() const { return topology_->adapters[adapter_].outputs[index_]; }
  // The output as it is now: a duplication covers its present mode, so that after a mode change
  // the new duplication's frames have the new size, as DXGI's do. Detached once it is gone.
  TopologyOutput Present() const {
    const DisplayTopology now = CurrentDisplayTopology();
    for (const TopologyAdapter& adapter : now.adapters) {
      for (const TopologyOutput& output : adapter.outputs) {
        // Matched by name, since an output's indexes in the new topology may differ from those in
        // the snapshot. The record is returned by value because `now` ends with this call.
        if (SameDeviceName(output.name, Record().name)) return output;
      }
    }
    TopologyOutput gone = Record();
    gone.attached = false;
    return gone;
  }

  Snapshot topology_;
  std::size_t adapter_, index_;
  IDXGIAdapter1* parent_;
};

// An adapter at a fixed index of the factory's snapshot. It passes the same snapshot and itself to
// each output it makes, so output indexes stay stable however the displays change meanwhile.
class Adapter final : public ComObject<IDXGIAdapter1> {
 public:
  // `factory` (referenced for the adapter's life) is what GetParent hands out.
  Adapter(Snapshot topology, std::size_t index, IDXGIObject* factory)
      : topology_(std::move(topology)), index_(index), factory_(factory) {
    factory_->AddRef();
  }
  ~Adapter() override { factory_->Release(); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    return Offer(riid, out, {IDXGIObject::kIid, IDXGIAdapter::kIid, IDXGIAdapter1::kIid});
  }
  HRESULT GetParent(REFIID riid, void** parent) override { return factory_->QueryInterface(riid, parent); }

  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    if (HRESULT hr = TopologyFailureFor(*topology_, "EnumOutputs", static_cast<int>(index)); FAILED(hr)) return hr;
    // Callers can count up from 0 until this result: with two outputs, 0 and 1 succeed and 2 ends
    // the loop. The first reference of the new Output passes to the caller.
    if (index >= topology_->adapters[index_].outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *output = new Output(topology_, index_, index, this);
    return S_OK;
  }

  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    if (HRESULT hr = TopologyFailureFor(*topology_, "GetDesc1", static_cast<int>(index_)); FAILED(hr)) return hr;
    const TopologyAdapter& adapter = topology_->adapters[index_];
    *desc = DXGI_ADAPTER_DESC1{};
    CopyText(desc->Description, adapter.description);
    desc->VendorId = adapter.vendorId;
    desc->AdapterLuid = adapter.luid;
    desc->Flags = adapter.software ? DXGI_ADAPTER_FLAG_SOFTWARE : 0;
    return S_OK;
  }

 private:
  Snapshot topology_;
  std::size_t index_;
  IDXGIObject* factory_;
};

// The root of the object tree, which hands its snapshot to each adapter it makes. Adapters hold a
// reference to the factory and it holds none to them, so no cycle keeps them alive; asking twice
// for one index gives two separate objects.
class Factory final : public ComObject<IDXGIFactory6> {
 public:
  explicit Factory(Snapshot topology) : topology_(std::move(topology)) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    // A failure for this name hides only IDXGIFactory6; the older factory interfaces are still
    // answered below.
    if (IsEqualGUID(riid, IDXGIFactory6::kIid) && FAILED(TopologyFailureFor(*topology_, "IDXGIFactory6", -1))) {
      if (out) *out = nullptr;
      return E_NOINTERFACE;
    }
    return Offer(riid, out, {IDXGIObject::kIid, IDXGIFactory1::kIid, IDXGIFactory4::kIid, IDXGIFactory6::kIid});
  }
  HRESULT GetParent(REFIID riid, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    if (HRESULT hr = TopologyFailureFor(*topology_, "EnumAdapters1", static_cast<int>(index)); FAILED(hr)) return hr;
    if (index >= topology_->adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = new Adapter(topology_, index, this);
    return S_OK;
  }

  HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    for (std::size_t i = 0; i < topology_->adapters.size(); ++i) {
      if (!SameLuid(topology_->adapters[i].luid, luid)) continue;
      auto* found = new Adapter(topology_, i, this);
      // QueryInterface adds the caller's reference and Release drops the one from new, so a
      // refused riid destroys the adapter here and a granted one leaves a count of 1.
      HRESULT hr = found->QueryInterface(riid, adapter);
      found->Release();
      return hr;
    }
    return DXGI_ERROR_NOT_FOUND;
  }

  // Minimum power first: the order this stand-in keeps is the topology's own.
  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, REFIID riid, void** adapter) override {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    IDXGIAdapter1* found = nullptr;
    // Going through EnumAdapters1 gives the same order, end result and failures for an index,
    // whatever preference is asked for.
    HRESULT hr = EnumAdapters1(index, &found);
    if (FAILED(hr)) return hr;
    hr = found->QueryInterface(riid, adapter);
    found->Release();
    return hr;
  }

 private:
  Snapshot topology_;
};

}  // namespace
}  // namespace brindle::platform

HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  using namespace brindle::platform;
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = nullptr;
  auto topology = std::make_shared<const DisplayTopology>(CurrentDisplayTopology());
  if (HRESULT hr = TopologyFailureFor(*topology, "CreateDXGIFactory1", -1); FAILED(hr)) return hr;
  auto* factory = new Factory(topology);
  HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}
