// Opening a capture session: output size, capture adapter and device, HDR state, the NV12 output
// and its conversion path, then the first back end that starts for the desktop at hand.
#include "capture/capture_session/capture_session.h"
#include "capture/capture_session/capture_session_internal.h"

#include <algorithm>

#include "capture/displays/dxgi_lookup.h"
#include "capture/hresult_error.h"
#include "capture/pipeline/pipeline_timing.h"
#include "foundation/path_normalization.h"

namespace brindle {

using Microsoft::WRL::ComPtr;

namespace {

// A requested size below 2 means "use the display's own size", and clearing the lowest bit keeps
// the result even, as NV12 needs for its half-size chroma plane. A request of 1281 gives 1280; a
// request of 0 on a display 1367 wide gives 1366. An empty or negative display size still ends at
// 2.
int EvenOutputSize(int requested, int displaySize) {
  const int base = requested >= 2 ? requested : std::max(0, displaySize);
  return std::max(2, base & ~1);
}

}  // namespace

std::uint64_t CaptureTickMs() { return GetTickCount64(); }

bool IsInputDesktopNonDefault() {
  HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (input == nullptr) return false;
  char16_t name[128] = {};
  DWORD needed = 0;
  // The size passed is in bytes, 256 for the 128 characters. A name too long for the buffer makes
  // the call fail, which ends in false like any other unreadable name.
  const BOOL read = GetUserObjectInformationW(input, UOI_NAME, name, sizeof name, &needed);
  // Closed before the result is looked at, so neither return below leaks the handle.
  CloseDesktop(input);
  if (!read) return false;
  name[127] = u'\0';
  return !EqualsIgnoringCase(std::u16string_view(name), u"Default");
}

std::unique_ptr<CaptureSession> CaptureSession::Create(const DisplayInfo& display, std::string* error, int width,
                                                       int height) {
  // The constructor is private, which rules out make_unique. When Initialize fails, the half-built
  // session is destroyed here, so its early returns need no cleanup of their own.
  std::unique_ptr<CaptureSession> session(new CaptureSession());
  if (!session->Initialize(display, error, width, height)) return nullptr;
  return session;
}

CaptureSession::~CaptureSession() {
  DropBridge();
  DropWgc();
  ResetDuplication();
  // The GDI surface is held in raw handles, which no member destructor would free.
  ReleaseGdiSurface(*this);
}

// The first match wins, so software output hides any other back end still held. "none" is a real
// state: Initialize can succeed on a secure desktop without a duplication yet.
const char* CaptureSession::BackendName() const {
  if (cpuOutput) return "gdi_software";
  if (bridge) return "wgc_bridge";
  if (wgc) return "wgc";
  if (duplication) return "dxgi";
  if (gdiSecure) return "gdi_secure";
  return "none";
}

bool CaptureSession::Initialize(const DisplayInfo& display, std::string* error, int width, int height) {
  desktopRect = display.desktopRect;
  gdiName = display.gdiName;
  targetWindow_ = display.targetWindow;
  // This flag decides how failures end: a whole display can fall back to software GDI, while a
  // window capture fails with an error.
  wholeDisplay = display.targetWindow == nullptr;
  monitor = display.monitor;
  if (monitor == nullptr) {
    // For a display spanning 1920 to 3840 by 0 to 1080 this is the point (2880, 540). Asking for
    // the nearest monitor gives a handle even when the rectangle no longer lies on any screen.
    const POINT centre{(desktopRect.left + desktopRect.right) / 2, (desktopRect.top + desktopRect.bottom) / 2};
    monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
  }
  // Needs desktopRect, set above, because DisplayWidth and DisplayHeight are computed from it.
  outputWidth = EvenOutputSize(width, DisplayWidth());
  outputHeight = EvenOutputSize(height, DisplayHeight());

  // The capture adapter: a hardware adapter, else software GDI for a whole display.
  DXGI_ADAPTER_DESC1 adapterDesc{};
  if (!display.adapter || FAILED(display.adapter->GetDesc1(&adapterDesc)) ||
      (adapterDesc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) {
    if (wholeDisplay) return EnterSoftwareGdi(error);
    return CheckHresult(E_INVALIDARG, "Get capture adapter LUID", error);
  }
  captureAdapter_ = display.adapter;
  adapterLuid = LuidValue(adapterDesc.AdapterLuid);
  LUID luid = adapterDesc.AdapterLuid;

  output = display.output;
  // A device cannot duplicate an output of another adapter. With the output cleared,
  // DuplicateOutput later looks it up by gdiName.
  if (output && !OutputBelongsToAdapter(output.Get(), luid)) output.Reset();
  if (wholeDisplay && !output && IsInputDesktopNonDefault()) {
    // The secure desktop may be driven by another adapter than the one that lists the display.
    ComPtr<IDXGIFactory1> factory;
    if (SUCCEEDED(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())))) {
      if (auto match = FindAdapterByLuid(factory.Get(), luid)) output = FindOutputByName(match->adapter.Get(), gdiName);
      if (!output) {
        if (auto other = FindOutputOnOtherAdapter(factory.Get(), gdiName, luid)) {
          DXGI_ADAPTER_DESC1 otherDesc{};
          // Adapter, output and LUID change together or not at all: the device below is created on
          // captureAdapter_, and DuplicateOutput discards an output that does not match
          // adapterLuid.
          if (SUCCEEDED(other->adapter->GetDesc1(&otherDesc))) {
            captureAdapter_ = other->adapter;
            output = other->output;
            luid = otherDesc.AdapterLuid;
            adapterLuid = LuidValue(luid);
            crossAdapter = true;
          }
        }
      }
    }
  }

  // Direct3D requires the UNKNOWN driver type when an explicit adapter is passed. The video flag
  // serves the video processor path tried when the shader path cannot be built.
  const HRESULT created =
      D3D11CreateDevice(captureAdapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                        D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT, nullptr, 0,
                        D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, context.GetAddressOf());
  if (FAILED(created)) {
    if (wholeDisplay) return EnterSoftwareGdi(error);
    return CheckHresult(created, "Create capture device", error);
  }
  ComPtr<ID3D11Multithread> multithread;
  if (!CheckHresult(device.As(&multithread), "D3D multithread protection", error)) return false;
  // The device is also handed to WGC, so calls on its context have to be serialised.
  multithread->SetMultithreadProtected(TRUE);

  // The display's recorded rotation is only the starting value; a live output, possibly found on
  // another adapter above, overrides it together with the monitor.
  std::uint32_t rotation = display.rotation;
  if (output) {
    DXGI_OUTPUT_DESC outputDesc{};
    if (!CheckHresult(output->GetDesc(&outputDesc), "Get display geometry", error)) return false;
    rotation = outputDesc.Rotation;
    monitor = outputDesc.Monitor;
  }

  // Either source can turn HDR on, but displayHdr_ keeps the display's own flag apart from what
  // the output reports. For a window only the display's flag counts.
  hdr = display.hdr || (wholeDisplay && output && IsOutputHdr(output.Get()));
  displayHdr_ = display.hdr;
  sdrWhiteScale = hdr ? GetSdrWhiteScale(gdiName) : 1.0f;
  nextHdrCheck = CaptureTickMs() + 1000;

  D3D11_TEXTURE2D_DESC nv12Desc{};
  nv12Desc.Width = static_cast<UINT>(outputWidth);
  nv12Desc.Height = static_cast<UINT>(outputHeight);
  nv12Desc.MipLevels = 1;
  nv12Desc.ArraySize = 1;
  nv12Desc.Format = DXGI_FORMAT_NV12;
  nv12Desc.SampleDesc.Count = 1;
  nv12Desc.Usage = D3D11_USAGE_DEFAULT;
  nv12Desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  HRESULT nv12 = device->CreateTexture2D(&nv12Desc, nullptr, nv12Texture.GetAddressOf());
  if (FAILED(nv12)) {
    // Some drivers refuse NV12 as a shader resource; the encoder only needs a render target.
    nv12Desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    nv12 = device->CreateTexture2D(&nv12Desc, nullptr, nv12Texture.GetAddressOf());
  }
  if (FAILED(nv12)) {
    if (wholeDisplay) return EnterSoftwareGdi(error);
    return CheckHresult(nv12, "Create NV12 surface", error);
  }

  // Shaders come first, and a failure there leaves no error text. The video processor is the
  // second choice, set up for input of exactly the display's size.
  if (!CreateShaderPath() && !CreateVideoProcessorPath(DisplayWidth(), DisplayHeight(), error)) {
    if (wholeDisplay) return EnterSoftwareGdi(error);
    return false;
  }

  if (!wholeDisplay) {
    bool unsupported = false;
    wgc = std::make_unique<WgcCaptureSession>();
    // A window has WGC as its single back end: neither the bridge nor duplication is tried, and
    // the error goes straight to the caller.
    if (!CreateWgcCapture(*wgc, monitor, device.Get(), targetWindow_, false, false, error, &unsupported, hdr)) {
      wgc.reset();
      return false;
    }
    return true;
  }

  if (IsInputDesktopNonDefault()) {
    const InputDesktopState state = GetInputDesktopState();
    if (state.differentDesktop) {
      return CheckHresult(HresultFromWin32(ERROR_BUSY), "Switch to secure desktop", error);
    }
    if (rotation != DXGI_MODE_ROTATION_IDENTITY) {
      // A rotated output duplicates unrotated frames, whose size never matches the display: every
      // frame would ask for a new session. The GDI copy sees the desktop as it is shown.
      return EnterSecureDesktopGdi(state.sameDesktop && state.secureDesktop, state, DXGI_ERROR_UNSUPPORTED,
                                   "Duplicate desktop output", error);
    }
    const char* step = "Duplicate desktop output";
    const HRESULT duplicated = DuplicateOutput(&step);
    // A transient failure still opens the session, with no duplication held, and leaves it until
    // the deadline to recover: opened at tick 10000, that is 12000.
    if (SUCCEEDED(duplicated) || IsTransientDuplicationFailure(duplicated)) {
      secureGraceDeadline = CaptureTickMs() + 2000;
      return true;
    }
    // A removed or reset device says nothing about whether this desktop can be duplicated, so it
    // does not permit the GDI fallback.
    const bool allowed = state.sameDesktop && state.secureDesktop && duplicated != DXGI_ERROR_DEVICE_REMOVED &&
                         duplicated != DXGI_ERROR_DEVICE_RESET;
    return EnterSecureDesktopGdi(allowed, state, duplicated, step, error);
  }

  const InputDesktopState state = GetInputDesktopState();
  if (state.differentDesktop) return CheckHresult(HresultFromWin32(ERROR_BUSY), "Switch to input desktop", error);
  // The order from here is bridge, borderless WGC, duplication, WGC that may show a border, then
  // software GDI. Each step runs only after the one before has failed, so the border is accepted
  // only once duplication is out.
  if (StartWgc(false)) return true;
  // Rotated outputs skip duplication, as on the secure desktop. No step text is requested because
  // a failure just moves on to the next back end.
  if (rotation == DXGI_MODE_ROTATION_IDENTITY && SUCCEEDED(DuplicateOutput(nullptr))) return true;
  if (StartInProcessWgc(false, false)) {
    // Set here because StartInProcessWgc leaves the deadline alone; on the earlier path StartWgc
    // sets it.
    wgcGraceDeadline = CaptureTickMs() + 2000;
    return true;
  }
  return EnterSoftwareGdi(error);
}

}  // namespace brindle
