// CaptureFrame: one step of the back-end state machine. On the normal desktop the bridge, in-
// process WGC and duplication replace each other with 2-second graces, duplication and the GDI
// copy take turns as the secure desktop comes and goes, and software GDI ends every other path.
#include "capture/capture_session/capture_session.h"
#include "capture/capture_session/capture_session_internal.h"
#include "capture/displays/dxgi_lookup.h"
#include "capture/hresult_error.h"

namespace brindle {

using Microsoft::WRL::ComPtr;

namespace {

constexpr std::uint64_t kGraceMs = 2000;

// A failed query counts as no cursor showing.
bool SystemCursorShowing() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  return GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING) != 0;
}

}  // namespace

// Zero means not armed. An armed deadline is left alone, so repeated calls cannot stretch the
// grace: armed at tick 10000 it stays 12000, even when asked again at 11500.
void CaptureSession::ArmDeadline(std::uint64_t& deadline) const {
  if (deadline == 0) deadline = CaptureTickMs() + kGraceMs;
}

// Tries the back ends in a fixed order: software GDI, secure-desktop GDI, the bridge, in-process
// WGC, a new bridge, then duplication. A back end that gives up is dropped and control falls
// through to the next within the same call; a return of kCaptureNothingNew leaves the next step to
// the following call.
int CaptureSession::CaptureFrame(int budgetMs, bool showCursor, std::string* error) {
  cursorName = CurrentCursorCssName();
  if (cpuOutput) return CaptureSoftwareGdi(budgetMs, showCursor, error);
  const bool normalDesktop = !IsInputDesktopNonDefault();
  const std::uint64_t now = CaptureTickMs();

  if (wholeDisplay) {
    // Looks at the display's HDR state at most once a second. A change asks for a new session;
    // while HDR stays on, the SDR white scale is refreshed, since it can change without the mode
    // changing.
    if (now >= nextHdrCheck) {
      nextHdrCheck = now + 1000;
      if (QueryDisplayHdr(LuidOf(adapterLuid), gdiName, output.Get(), hdr) != hdr) return kCaptureRecreate;
      if (hdr) sdrWhiteScale = GetSdrWhiteScale(gdiName);
    }
    if (!normalDesktop && gdiSecure) return CaptureSecureDesktopGdi(budgetMs, showCursor, error);
    if (normalDesktop) {
      secureGraceDeadline = 0;
      // Asked before the recreate below, so a desktop change is reported as such.
      if ((crossAdapter || gdiSecure) && GetInputDesktopState().differentDesktop) return kCaptureDesktopChanged;
      // The device was made for the secure desktop's adapter; the normal desktop needs its own.
      if (crossAdapter) return kCaptureRecreate;
      // Back from the secure desktop: the GDI copy ends, the old duplication goes, and the zeroed
      // retry time lets the bridge be tried at once. If WGC does not start, the call carries on
      // with the paths below.
      if (gdiSecure) {
        gdiSecure = false;
        nextGdiCapture = 0;
        ResetDuplication();
        bridgeRetryTime = 0;
        if (StartWgc(showCursor)) return kCaptureNothingNew;
      }
    }
  }

  if (bridge) {
    cursorEmbedded = false;
    if (normalDesktop) {
      bool conversionFailed = false;
      const int answer = WaitWgcBridgeFrame(*bridge, budgetMs, showCursor, [&](ID3D11Texture2D* shared) {
        // The flag keeps a failed conversion apart from the bridge's own answers, so it ends in an
        // error and not in a change of back end.
        conversionFailed = !ConvertToNv12(shared, error);
        return !conversionFailed;
      });
      if (conversionFailed) return kCaptureError;
      if (answer == kWgcBridgeFrame) {
        defaultGraceDeadline = 0;
        return kCaptureNewFrame;
      }
      if (answer == kWgcBridgeNoFrame) return kCaptureNothingNew;
      if (answer == kWgcBridgeResized) return kCaptureRecreate;
    }
    // Reached on the secure desktop or on any other answer from the bridge. The retry time lies
    // 2000 ms past `now`, so the bridge block further down is skipped in this call and duplication
    // gets its turn.
    DropBridge();
    hasDuplicatedFrame = false;
    bridgeRetryTime = now + kGraceMs;
    frameCopy.Reset();
  }

  if (wgc) {
    cursorEmbedded = false;
    wgc->SetCursorCapture(showCursor);
    const WgcTake take = WaitWgcFrame(budgetMs, error);
    if (take.frame) return WgcFrameResult(take);
    if (take.failed) {
      if (!wholeDisplay) return kCaptureError;
      if (DeviceRemoved()) return kCaptureRecreate;
    } else {
      if (!wholeDisplay) return kCaptureNothingNew;
      // A zero deadline sets no limit on waiting for WGC; otherwise silence is accepted until the
      // deadline. The secure desktop ends WGC at once for a whole display.
      if (normalDesktop && (wgcGraceDeadline == 0 || now < wgcGraceDeadline)) return kCaptureNothingNew;
    }
    DropWgc();
    if (normalDesktop && StartWgcBridge(showCursor)) return kCaptureNothingNew;
  }

  if (wholeDisplay && normalDesktop && !bridgeUnavailable && now >= bridgeRetryTime) {
    // Moved on before the attempt, so a bridge that fails to start is tried again no sooner than 2
    // seconds later.
    bridgeRetryTime = now + kGraceMs;
    if (StartWgcBridge(showCursor)) {
      // The bridge takes over, so the duplication and its last frame go; otherwise a stale frame
      // could be repeated later.
      duplication.Reset();
      frameCopy.Reset();
      hasDuplicatedFrame = false;
      cursorEmbedded = false;
      return kCaptureNothingNew;
    }
  }

  if (!duplication) {
    const int result = DuplicateOrFallBack(budgetMs, showCursor, normalDesktop, error);
    // An answer of zero or more settles this call; -1 goes on to acquire from the new duplication.
    if (result >= 0) return result;
  }
  return CaptureDuplicatedFrame(budgetMs, showCursor, normalDesktop, error);
}

// Without a duplication: start one, or say how long to wait and where to go instead. -1 when the
// duplication now exists.
int CaptureSession::DuplicateOrFallBack(int budgetMs, bool showCursor, bool normalDesktop, std::string* error) {
  if (DeviceRemoved()) return kCaptureRecreate;
  const InputDesktopState state = GetInputDesktopState();
  if (state.differentDesktop) return kCaptureDesktopChanged;
  const char* step = "Duplicate desktop output";
  const HRESULT hr = DuplicateOutput(&step);
  if (FAILED(hr)) {
    if (IsDeviceLoss(hr)) return kCaptureRecreate;
    const bool transient = IsTransientDuplicationFailure(hr);
    if (!wholeDisplay) return kCaptureNothingNew;
    if (normalDesktop) {
      // Within the grace, in-process WGC is tried first and a transient failure just waits for the
      // next call. A lasting failure without WGC, or the end of the grace, leads to software GDI.
      ArmDeadline(defaultGraceDeadline);
      if (CaptureTickMs() < defaultGraceDeadline) {
        if (StartInProcessWgc(showCursor, false)) {
          wgcGraceDeadline = CaptureTickMs() + kGraceMs;
          return kCaptureNothingNew;
        }
        if (transient) return kCaptureNothingNew;
      }
      return GoToSoftwareGdi(budgetMs, showCursor, error);
    }
    if (!output && !crossAdapter) {
      // The secure desktop is shown by another adapter: a session on that adapter can duplicate it.
      ComPtr<IDXGIFactory1> factory;
      if (SUCCEEDED(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf()))) &&
          FindOutputOnOtherAdapter(factory.Get(), gdiName, LuidOf(adapterLuid))) {
        return kCaptureRecreate;
      }
    }
    ArmDeadline(secureGraceDeadline);
    // Both conditions must hold: a lasting failure goes to the GDI copy without waiting out the
    // grace.
    if (transient && CaptureTickMs() < secureGraceDeadline) return kCaptureNothingNew;
    return GoToSecureGdi(state.sameDesktop && state.secureDesktop, state, hr, step, budgetMs, showCursor, error);
  }
  // Duplication on a secure desktop may succeed and still deliver no picture, so the wait for its
  // first frame is limited too.
  if (!normalDesktop && wholeDisplay && !hasDuplicatedFrame) ArmDeadline(secureGraceDeadline);
  return -1;
}

int CaptureSession::CaptureDuplicatedFrame(int budgetMs, bool showCursor, bool normalDesktop, std::string* error) {
  DXGI_OUTDUPL_FRAME_INFO info{};
  ComPtr<IDXGIResource> resource;
  // A negative budget is raised to 0, since the cast to unsigned would turn it into a very long
  // wait.
  const HRESULT hr =
      duplication->AcquireNextFrame(static_cast<UINT>(budgetMs > 0 ? budgetMs : 0), &info, resource.GetAddressOf());
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) return OnWaitTimeout(budgetMs, showCursor, normalDesktop, error);
  if (hr == DXGI_ERROR_ACCESS_LOST) return OnAccessLost(budgetMs, showCursor, normalDesktop, error);
  if (IsDeviceLoss(hr)) return kCaptureRecreate;
  if (!CheckHresult(hr, "Acquire desktop frame", error)) return kCaptureError;
  const int result = OnDuplicatedFrame(resource.Get(), info, showCursor, error);
  // Released whatever the result, because the next AcquireNextFrame fails while a frame is still
  // held. The texture is not to be used after this, hence the copy kept in `frameCopy`.
  duplication->ReleaseFrame();
  return result;
}

int CaptureSession::OnWaitTimeout(int budgetMs, bool showCursor, bool normalDesktop, std::string* error) {
  // Once a frame has arrived, a timeout only means that the screen did not change, so no grace
  // starts.
  if (hasDuplicatedFrame) return RepeatLastFrame(showCursor, error);
  if (normalDesktop) {
    ArmDeadline(defaultGraceDeadline);
    if (CaptureTickMs() < defaultGraceDeadline) return WgcRetry(budgetMs, showCursor, false, error);
    return GoToSoftwareGdi(budgetMs, showCursor, error);
  }
  if (!wholeDisplay) return kCaptureNothingNew;
  ArmDeadline(secureGraceDeadline);
  if (CaptureTickMs() < secureGraceDeadline) return kCaptureNothingNew;
  const InputDesktopState state = GetInputDesktopState();
  if (state.differentDesktop) return kCaptureDesktopChanged;
  return GoToSecureGdi(state.sameDesktop && state.secureDesktop, state, DXGI_ERROR_WAIT_TIMEOUT,
                       "Acquire first secure desktop frame", budgetMs, showCursor, error);
}

int CaptureSession::RepeatLastFrame(bool showCursor, std::string* error) {
  // An unchanged picture is sent again only when the cursor setting has changed, and only if a
  // copy was kept.
  if (showCursor == lastShowCursor || !frameCopy) return kCaptureNothingNew;
  lastShowCursor = showCursor;
  ID3D11Texture2D* frame = showCursor ? OverlayCursor(frameCopy.Get()) : frameCopy.Get();
  return ConvertToNv12(frame, error) ? kCaptureNewFrame : kCaptureError;
}

int CaptureSession::OnAccessLost(int budgetMs, bool showCursor, bool normalDesktop, std::string* error) {
  // A lost duplication cannot be used again, so it goes before any replacement is tried.
  ResetDuplication();
  if (GetInputDesktopState().differentDesktop) return kCaptureDesktopChanged;
  if (wholeDisplay && normalDesktop) {
    secureGraceDeadline = 0;
    if (crossAdapter) return kCaptureRecreate;
    if (StartWgc(showCursor)) return kCaptureNothingNew;
  }
  if (SUCCEEDED(DuplicateOutput(nullptr))) {
    if (!normalDesktop && wholeDisplay) ArmDeadline(secureGraceDeadline);
    return kCaptureNothingNew;
  }
  if (normalDesktop) return WgcRetry(budgetMs, showCursor, true, error);
  // On a secure desktop the next call duplicates again, or copies with GDI once the grace ends.
  return kCaptureNothingNew;
}

// Replaces duplication with in-process WGC and waits for its first frame in the same call. If WGC
// does not start after a lost duplication, duplication is attempted once more; its result can be
// ignored, as the next CaptureFrame deals with a missing one.
int CaptureSession::WgcRetry(int budgetMs, bool showCursor, bool afterAccessLost, std::string* error) {
  if (StartInProcessWgc(showCursor, false)) {
    duplication.Reset();
    wgcGraceDeadline = CaptureTickMs() + kGraceMs;
    const WgcTake take = WaitWgcFrame(budgetMs, error);
    if (take.frame || take.failed) return WgcFrameResult(take);
    return kCaptureNothingNew;
  }
  if (afterAccessLost) DuplicateOutput(nullptr);
  return kCaptureNothingNew;
}

int CaptureSession::OnDuplicatedFrame(IDXGIResource* resource, const DXGI_OUTDUPL_FRAME_INFO& info, bool showCursor,
                                      std::string* error) {
  // A zero time means no mouse update came with this frame, so the earlier `cursorEmbedded` stays
  // valid.
  if (info.LastMouseUpdateTime.QuadPart != 0) {
    // A pointer the duplication cannot report separately is drawn into the desktop image itself.
    cursorEmbedded = info.PointerPosition.Visible ? false : !showCursor && SystemCursorShowing();
  }
  ComPtr<ID3D11Texture2D> texture;
  if (!CheckHresult(resource->QueryInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf())),
                    "Desktop texture", error)) {
    return kCaptureError;
  }
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // The session is built for one display size, so a frame of another size asks for a new one.
  if (static_cast<int>(desc.Width) != DisplayWidth() || static_cast<int>(desc.Height) != DisplayHeight()) {
    return kCaptureRecreate;
  }
  D3D11_TEXTURE2D_DESC copyDesc{};
  if (frameCopy) frameCopy->GetDesc(&copyDesc);
  // The copy is reused while size and format match, which avoids creating a texture per frame.
  if (!frameCopy || copyDesc.Width != desc.Width || copyDesc.Height != desc.Height || copyDesc.Format != desc.Format) {
    frameCopy.Reset();
    D3D11_TEXTURE2D_DESC wanted = desc;
    // The copy is private to this device and needs none of the desktop texture's sharing flags.
    wanted.MiscFlags = 0;
    device->CreateTexture2D(&wanted, nullptr, frameCopy.GetAddressOf());
  }
  // Taken before the cursor is drawn, so RepeatLastFrame can show or hide it later. Without a copy
  // the frame is still sent; only the repeat is lost.
  if (frameCopy) context->CopyResource(frameCopy.Get(), texture.Get());

  lastShowCursor = showCursor;
  ID3D11Texture2D* frame = showCursor ? OverlayCursor(texture.Get()) : texture.Get();
  if (!ConvertToNv12(frame, error)) return kCaptureError;
  hasDuplicatedFrame = true;
  // A delivered frame disarms both graces, so the next stall gets its full 2 seconds.
  secureGraceDeadline = 0;
  defaultGraceDeadline = 0;
  return kCaptureNewFrame;
}

int CaptureSession::GoToSoftwareGdi(int budgetMs, bool showCursor, std::string* error) {
  if (!EnterSoftwareGdi(error)) return kCaptureError;
  return CaptureSoftwareGdi(budgetMs, showCursor, error);
}

// `allowed` is true only when the callers found the secure desktop to be the thread's own; `hr`
// and `step` carry the failure that led here.
int CaptureSession::GoToSecureGdi(bool allowed, const InputDesktopState& state, HRESULT hr, const char* step,
                                  int budgetMs, bool showCursor, std::string* error) {
  if (!EnterSecureDesktopGdi(allowed, state, hr, step, error)) return kCaptureError;
  return CaptureSecureDesktopGdi(budgetMs, showCursor, error);
}

}  // namespace brindle
