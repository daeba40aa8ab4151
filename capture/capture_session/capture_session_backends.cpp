// Starting and dropping the capture back ends: the tray bridge, in-process WGC and desktop
// duplication, and taking WGC frames.
#include "capture/capture_session/capture_session.h"
#include "capture/capture_session/capture_session_internal.h"
#include "capture/displays/dxgi_lookup.h"
#include "capture/hresult_error.h"

namespace brindle {

using Microsoft::WRL::ComPtr;

bool CaptureSession::StartWgc(bool showCursor) {
  if (StartWgcBridge(showCursor)) return true;
  if (!StartInProcessWgc(showCursor, true)) return false;
  // Only in-process WGC gets this two-second deadline; a bridge start returns above without
  // touching it.
  wgcGraceDeadline = CaptureTickMs() + 2000;
  return true;
}

bool CaptureSession::StartWgcBridge(bool showCursor) {
  if (bridgeUnavailable) return false;
  int status = kWgcBridgeFailed;
  bridge =
      ConnectWgcBridge(device.Get(), adapterLuid, gdiName, DisplayWidth(), DisplayHeight(), showCursor, hdr, &status);
  // Remembered for the rest of the session, so later calls return at once. Any other failure
  // leaves the bridge open to another attempt.
  if (status == kWgcBridgeUnavailable) bridgeUnavailable = true;
  return bridge != nullptr;
}

bool CaptureSession::StartInProcessWgc(bool showCursor, bool requireBorderless) {
  // Built in a local and moved into `wgc` only on success, so a failed start leaves the member as
  // it was. The error text is dropped because callers go on to another back end.
  auto capture = std::make_unique<WgcCaptureSession>();
  std::string ignored;
  bool unsupported = false;
  if (!CreateWgcCapture(*capture, monitor, device.Get(), nullptr, showCursor, requireBorderless, &ignored, &unsupported,
                        hdr)) {
    return false;
  }
  wgc = std::move(capture);
  return true;
}

void CaptureSession::DropWgc() {
  wgc.reset();
  // The deadline belongs to the capture being dropped and must not carry over to the next one.
  wgcGraceDeadline = 0;
}

void CaptureSession::DropBridge() { bridge.reset(); }

// False without a device, as when software GDI was entered before one was created.
bool CaptureSession::DeviceRemoved() const { return device && device->GetDeviceRemovedReason() != S_OK; }

HRESULT CaptureSession::DuplicateOutput(const char** step) {
  // Released before anything else, since DXGI refuses a second duplication of the same output by
  // one process.
  duplication.Reset();
  const LUID luid = LuidOf(adapterLuid);
  if (output && !OutputBelongsToAdapter(output.Get(), luid)) output.Reset();

  const auto lookUpOutput = [&]() -> bool {
    // A new factory each time, because an existing one keeps listing the adapters and outputs it
    // saw when created.
    ComPtr<IDXGIFactory1> factory;
    if (gdiName.empty() ||
        FAILED(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())))) {
      return false;
    }
    auto match = FindAdapterByLuid(factory.Get(), luid);
    if (!match) return false;
    output = FindOutputByName(match->adapter.Get(), gdiName);
    return output.Get() != nullptr;
  };
  const auto notFound = [&] {
    if (step != nullptr) *step = "Find DXGI output on capture adapter";
    return DXGI_ERROR_NOT_FOUND;
  };
  const auto duplicate = [&]() -> HRESULT {
    if (hdr) {
      ComPtr<IDXGIOutput5> output5;
      if (SUCCEEDED(output.As(&output5))) {
        static constexpr DXGI_FORMAT kFormats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R10G10B10A2_UNORM,
                                                   DXGI_FORMAT_B8G8R8A8_UNORM};
        const HRESULT hr =
            output5->DuplicateOutput1(device.Get(), 0, 3, kFormats, duplication.ReleaseAndGetAddressOf());
        // A lost device would fail the older call as well, so it is reported at once. Other
        // failures fall through to plain DuplicateOutput.
        if (SUCCEEDED(hr) || hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) return hr;
      }
    }
    return output->DuplicateOutput(device.Get(), duplication.ReleaseAndGetAddressOf());
  };

  // Limits the work to one lookup per call: an output found just now is not searched for again
  // when duplicating it fails.
  bool lookedUp = false;
  if (!output) {
    if (!lookUpOutput()) return notFound();
    lookedUp = true;
  }
  HRESULT hr = duplicate();
  if ((hr == E_INVALIDARG || hr == DXGI_ERROR_NOT_FOUND) && !lookedUp) {
    // The output may have been re-created by a mode change: look it up afresh once.
    output.Reset();
    if (!lookUpOutput()) return notFound();
    hr = duplicate();
  }
  if (FAILED(hr)) {
    // Leaves the member null on failure, which keeps BackendName from reporting "dxgi".
    duplication.Reset();
    if (step != nullptr) *step = "Duplicate desktop output";
  }
  return hr;
}

// Goes further than the reset inside DuplicateOutput: the kept frame and pointer flags describe
// the old duplication and go with it.
void CaptureSession::ResetDuplication() {
  duplication.Reset();
  frameCopy.Reset();
  hasDuplicatedFrame = false;
  lastShowCursor = false;
  cursorEmbedded = false;
}

CaptureSession::WgcTake CaptureSession::WaitWgcFrame(int budgetMs, std::string* error) {
  // The end is fixed once, so wake-ups without a frame cannot stretch the budget. With 16 ms from
  // tick 1000, a wake-up at 1005 leaves 11 ms to wait. A budget of zero or less polls once.
  const std::uint64_t end = CaptureTickMs() + static_cast<std::uint64_t>(budgetMs > 0 ? budgetMs : 0);
  for (;;) {
    const WgcTake take = TakeWgcFrame(error);
    if (take.frame || take.failed || budgetMs <= 0) return take;
    const std::uint64_t now = CaptureTickMs();
    if (now >= end || wgc->FrameEvent() == nullptr) return take;
    if (WaitForSingleObject(wgc->FrameEvent(), static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) return take;
  }
}

CaptureSession::WgcTake CaptureSession::TakeWgcFrame(std::string* error) {
  WgcTake take;
  bool failed = false;
  // The callback fills `take` by reference; if it is not called, `frame` stays false and the
  // caller sees that nothing arrived.
  WgcTryGetNextFrame(*wgc, &failed, error, [&](ID3D11Texture2D* texture, int contentWidth, int contentHeight) {
    take.frame = true;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // Content size counts only for whole displays. A 1920x1080 session receiving 2560x1440 content
    // reports a size change and skips conversion, even if the texture itself is still 1920x1080.
    const bool contentMoved = wholeDisplay && (contentWidth != DisplayWidth() || contentHeight != DisplayHeight());
    if (contentMoved || static_cast<int>(desc.Width) != DisplayWidth() ||
        static_cast<int>(desc.Height) != DisplayHeight()) {
      take.sizeChanged = true;
      return;
    }
    take.conversionFailed = !ConvertToNv12(texture, error);
  });
  take.failed = failed;
  return take;
}

// Call this only for a take holding a frame or a failure: an empty one would count as a new frame
// and clear both deadlines. Errors leave the deadlines running, while a changed size clears them
// just as a good frame does.
int CaptureSession::WgcFrameResult(const WgcTake& take) {
  if (take.conversionFailed || take.failed) return kCaptureError;
  wgcGraceDeadline = 0;
  defaultGraceDeadline = 0;
  return take.sizeChanged ? kCaptureRecreate : kCaptureNewFrame;
}

}  // namespace brindle
