// IDXGIOutputDuplication over the X display of the input desktop. Each result comes from its
// cause here: the input desktop (desktop_model.h), the process's account, the outputs this process
// already duplicates, XDamage, RandR and the server; the machine model's fault script adds others.
#include "platform/dxgi/output_duplication.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/advapi32/process_account.h"
#include "platform/base/text_case.h"
#include "platform/combase/com_object.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/dxgi/capture_model.h"
#include "platform/dxgi/frame_formatter.h"
#include "platform/dxgi/x_desktop_source.h"
#include "platform/user32/desktop_model.h"
#include "platform/wrl/client.h"

namespace brindle::platform {
namespace {

using Microsoft::WRL::ComPtr;

// One duplication per output and process, as DXGI allows.
class DuplicatedOutputs {
 public:
  // The lookup and the insertion happen under one lock, so of two threads claiming the same output
  // just one gets true; the other sees the name already present and gets false.
  bool Claim(const std::u16string& name) {
    std::lock_guard lock(mutex_);
    return names_.insert(name).second;
  }
  void Free(const std::u16string& name) {
    std::lock_guard lock(mutex_);
    names_.erase(name);
  }

 private:
  std::mutex mutex_;
  std::set<std::u16string> names_;
};

// Allocated once and never destroyed, so a duplication released during static destruction can
// still give its name back.
DuplicatedOutputs& Outputs() {
  static auto* outputs = new DuplicatedOutputs();
  return *outputs;
}

bool IsDefaultDesktop(const std::u16string& name) { return EqualsIgnoringCase(name, u"Default"); }

// Counts 100 ns ticks, ten to a microsecond: 2 s on the steady clock is 2,000,000 us and gives
// 20,000,000.
LARGE_INTEGER QpcNow() {
  LARGE_INTEGER now{};
  now.QuadPart = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count() *
                 10;
  // DXGI clients read a zero time as "nothing new", so a real timestamp must not be 0.
  if (now.QuadPart == 0) now.QuadPart = 1;
  return now;
}

// Holds one claim in Outputs(), taken by DuplicateTopologyOutput before construction. Frames go
// out one at a time: AcquireNextFrame sets acquired_, and ReleaseFrame must clear it before the
// next acquire.
class Duplication final : public ComObject<IDXGIOutputDuplication> {
 public:
  // Without a formatter the frame texture is the X image's own memory.
  Duplication(const TopologyOutput& output, std::u16string desktop, std::unique_ptr<XDesktopSource> source,
              ComPtr<ID3D11Texture2D> frame, std::unique_ptr<FrameFormatter> formatter)
      : output_(output),
        desktop_(std::move(desktop)),
        source_(std::move(source)),
        frame_(std::move(frame)),
        formatter_(std::move(formatter)) {}
  // Gives the claim back, so the output can be duplicated again once the last reference is gone.
  ~Duplication() override { Outputs().Free(output_.name); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IDXGIOutputDuplication::kIid) && !IsEqualGUID(riid, IDXGIObject::kIid)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDXGIOutputDuplication*>(this);
    return S_OK;
  }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT AcquireNextFrame(UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override {
    if (info == nullptr || resource == nullptr) return E_INVALIDARG;
    *resource = nullptr;
    *info = DXGI_OUTDUPL_FRAME_INFO{};
    // Checked before lost_, so a caller still holding a frame gets INVALID_CALL even on a lost
    // duplication.
    if (acquired_) return DXGI_ERROR_INVALID_CALL;
    if (lost_) return DXGI_ERROR_ACCESS_LOST;
    // A scripted failure returns before any state changes: no frame counts as held, and the
    // duplication is not lost.
    if (HRESULT hr = CaptureFault("AcquireNextFrame"); FAILED(hr)) return hr;
    // The X display was opened for the desktop named at creation; once input is on another
    // desktop, its pictures no longer show what the user sees.
    if (InputDesktopName() != desktop_) return Lose();
    // The first frame is the whole current picture and comes without waiting, whatever timeoutMs
    // is. From the second on, the call blocks until something changes or the time runs out.
    if (delivered_) {
      const DesktopWait seen = source_->Wait(timeoutMs);
      if (seen == DesktopWait::kLost) return Lose();
      if (seen == DesktopWait::kTimeout) return DXGI_ERROR_WAIT_TIMEOUT;
    }
    if (!source_->Grab()) return Lose();
    // With a formatter the grabbed pixels are converted into a separate texture. Without one, Grab
    // has already written into the texture's own memory.
    if (formatter_) {
      TextureBytes bytes;
      TextureBytesOf(frame_.Get(), bytes);
      formatter_->Fill(source_->pixels(), source_->rowPitch(), static_cast<UINT>(output_.rect.right - output_.rect.left),
                       static_cast<UINT>(output_.rect.bottom - output_.rect.top), bytes);
    }
    // Pointer() resets the source's record of movement, so it is called once per frame and after
    // the grab; a second call here would lose the move.
    const PointerState pointer = source_->Pointer();
    if (!delivered_ || pointer.moved) info->LastMouseUpdateTime = QpcNow();
    // Relative to the output's corner: with the output's left edge at 1920, a pointer at x = 2000
    // is reported as 80. Left of or above the output, the values are negative.
    info->PointerPosition.Position = {pointer.position.x - output_.rect.left, pointer.position.y - output_.rect.top};
    info->PointerPosition.Visible = pointer.onRectangle ? TRUE : FALSE;
    info->LastPresentTime = QpcNow();
    info->AccumulatedFrames = 1;
    delivered_ = true;
    acquired_ = true;
    // The same texture is handed out for each frame, so the next successful acquire overwrites
    // what the caller saw in this one.
    return frame_.As(reinterpret_cast<ComPtr<IDXGIResource>*>(resource)) == S_OK ? S_OK : E_FAIL;
  }

  HRESULT ReleaseFrame() override {
    if (!acquired_) return DXGI_ERROR_INVALID_CALL;
    // Cleared before the fault check, so the frame counts as released even when a scripted error
    // is returned.
    acquired_ = false;
    return CaptureFault("ReleaseFrame");
  }

 private:
  // Lost for good: the duplication must be re-created, as DXGI requires.
  HRESULT Lose() {
    lost_ = true;
    return DXGI_ERROR_ACCESS_LOST;
  }

  const TopologyOutput output_;
  // The input desktop's name at creation, compared on later acquires.
  const std::u16string desktop_;
  std::unique_ptr<XDesktopSource> source_;
  ComPtr<ID3D11Texture2D> frame_;
  std::unique_ptr<FrameFormatter> formatter_;
  // Set with the first frame and never reset; it makes later acquires wait for a change.
  bool delivered_ = false;
  bool acquired_ = false;
  // Never cleared: going back to the original desktop does not revive the duplication.
  bool lost_ = false;
};

// DuplicateOutput gives 8-bit frames; DuplicateOutput1 the first of the caller's formats that
// the output delivers: an HDR output its HDR formats (the model's list) and 8-bit, another 8-bit.
bool ChooseFormat(const TopologyOutput& output, const std::vector<DXGI_FORMAT>& formats, DXGI_FORMAT& chosen) {
  if (formats.empty()) {
    chosen = DXGI_FORMAT_B8G8R8A8_UNORM;
    return true;
  }
  std::vector<UINT> offered = {DXGI_FORMAT_B8G8R8A8_UNORM};
  // The model's list replaces the default one, so an HDR output offers 8-bit only if that list has
  // it.
  if (output.hdr) offered = CaptureHdrFormats();
  // The caller's order decides, not the output's. With R16G16B16A16_FLOAT before B8G8R8A8_UNORM,
  // an output that is not HDR skips the first and takes the second.
  for (DXGI_FORMAT format : formats) {
    if (std::find(offered.begin(), offered.end(), static_cast<UINT>(format)) != offered.end() &&
        FormatBytesPerPixel(format) != 0 && format != DXGI_FORMAT_NV12) {
      chosen = format;
      return true;
    }
  }
  return false;
}

// The output's SDR white level as a multiple of 80 nits (the topology's path, 1000 = 80 nits).
double SdrWhiteScaleOf(const TopologyOutput& output) {
  const DisplayTopology topology = CurrentDisplayTopology();
  for (const TopologyPath& path : topology.paths) {
    // A level of 2500 gives 2.5, which is 200 nits. Paths with no level are passed over, and with
    // no match the scale stays 1.0, or 80 nits.
    if (SameDeviceName(path.sourceName, output.name) && path.sdrWhiteLevel > 0) return path.sdrWhiteLevel / 1000.0;
  }
  return 1.0;
}

}  // namespace

// The order of the checks decides which error a caller sees when several apply. The output is
// claimed only after those that need no cleanup.
HRESULT DuplicateTopologyOutput(const TopologyOutput& output, IUnknown* device, const std::vector<DXGI_FORMAT>& formats,
                                IDXGIOutputDuplication** duplication) {
  if (duplication == nullptr || device == nullptr) return E_INVALIDARG;
  *duplication = nullptr;
  ComPtr<ID3D11Device> d3d;
  if (FAILED(device->QueryInterface(ID3D11Device::kIid, reinterpret_cast<void**>(d3d.GetAddressOf())))) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault(formats.empty() ? "DuplicateOutput" : "DuplicateOutput1"); FAILED(hr)) return hr;
  if (!output.attached) return DXGI_ERROR_UNSUPPORTED;
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
  if (!ChooseFormat(output, formats, format)) return DXGI_ERROR_UNSUPPORTED;
  const std::u16string desktop = InputDesktopName();
  // Desktops other than Default, such as the secure one for sign-in, are open only to the
  // LocalSystem account.
  if (!IsDefaultDesktop(desktop) && !CurrentProcessAccount().localSystem) return E_ACCESSDENIED;
  const std::string display = DesktopDisplayName(desktop);
  if (display.empty()) return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
  // From here until the Duplication exists, each failing return must free the claim, or the output
  // stays blocked for the life of the process.
  if (!Outputs().Claim(output.name)) return E_INVALIDARG;
  // The source is bound to this thread's X connection, so frames must be acquired on the thread
  // that made the duplication; on another one the source reports itself lost.
  auto source = XDesktopSource::Open(display, output.rect);
  if (!source) {
    Outputs().Free(output.name);
    return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
  }
  const auto rotation = static_cast<DXGI_MODE_ROTATION>(output.rotation);
  std::unique_ptr<FrameFormatter> formatter;
  // Only 8-bit frames of an unrotated output can use the X image as it is; another format or a
  // rotation needs a converted copy.
  if (format != DXGI_FORMAT_B8G8R8A8_UNORM ||
      (rotation != DXGI_MODE_ROTATION_IDENTITY && rotation != DXGI_MODE_ROTATION_UNSPECIFIED)) {
    formatter = std::make_unique<FrameFormatter>(format, SdrWhiteScaleOf(output), rotation);
  }
  D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(output.rect.right - output.rect.left),
                            static_cast<UINT>(output.rect.bottom - output.rect.top),
                            1,
                            1,
                            format,
                            {1, 0},
                            D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                            0,
                            0};
  ComPtr<ID3D11Texture2D> frame;
  HRESULT made = S_OK;
  if (formatter) {
    formatter->FrameSize(desc.Width, desc.Height, desc.Width, desc.Height);
    made = d3d->CreateTexture2D(&desc, nullptr, frame.GetAddressOf());
  } else {
    // The memory's owner is passed along with the pointer because the pixels belong to the shared
    // image, not to the texture.
    made = CreateTextureOverMemory(
        d3d.Get(), desc, ExternalTextureMemory{source->pixels(), source->rowPitch(), source->memoryOwner()},
        frame.GetAddressOf());
  }
  if (FAILED(made)) {
    Outputs().Free(output.name);
    return made;
  }
  *duplication = new Duplication(output, desktop, std::move(source), std::move(frame), std::move(formatter));
  return S_OK;
}

}  // namespace brindle::platform
