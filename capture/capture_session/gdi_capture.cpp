// The two GDI back ends: the secure desktop copied with BitBlt into the GDI-compatible
// composition texture (converted on the GPU as usual), and software capture into a 32-bit DIB
// converted to NV12 on the CPU. Both give at most one frame every 33 ms.
#include <algorithm>
#include <thread>

#include "capture/capture_session/capture_session.h"
#include "capture/hresult_error.h"
#include "capture/pipeline/pipeline_timing.h"

namespace brindle {

namespace {

// GDI capture costs a full-screen read each time: about 30 frames a second is what it can keep.
constexpr std::uint64_t kGdiFrameIntervalMs = 33;

HRESULT LastErrorHresult() {
  // Must run directly after the failed call, since later API calls can overwrite the thread's last
  // error. Zero is replaced by a general failure, because as a code it means success.
  const DWORD error = GetLastError();
  return HresultFromWin32(error != 0 ? error : ERROR_GEN_FAILURE);
}

}  // namespace

// Keeps the existing DIB while the size is unchanged and rebuilds it otherwise. Each failure after
// the old surface is released returns false with the handles null, so the next call starts from
// nothing. Sizes of 0 or 1 are refused before anything is touched.
bool EnsureGdiSurface(CaptureSession& session, int width, int height) {
  if (width <= 1 || height <= 1) return false;
  if (session.gdiDc != nullptr && session.gdiBitmap != nullptr && session.gdiPixels != nullptr &&
      session.gdiWidth == static_cast<std::uint32_t>(width) &&
      session.gdiHeight == static_cast<std::uint32_t>(height)) {
    return true;
  }
  ReleaseGdiSurface(session);
  session.gdiDc = CreateCompatibleDC(nullptr);
  if (session.gdiDc == nullptr) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  session.gdiBitmap = CreateDIBSection(session.gdiDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (session.gdiBitmap == nullptr || bits == nullptr) {
    ReleaseGdiSurface(session);
    return false;
  }
  // The DC's original bitmap is remembered because ReleaseGdiSurface has to select it back before
  // the DIB can be deleted.
  const HGDIOBJ previous = SelectObject(session.gdiDc, session.gdiBitmap);
  if (previous == HGDI_ERROR) {
    ReleaseGdiSurface(session);
    return false;
  }
  session.gdiPreviousBitmap = previous;
  session.gdiPixels = static_cast<std::uint8_t*>(bits);
  session.gdiWidth = static_cast<std::uint32_t>(width);
  session.gdiHeight = static_cast<std::uint32_t>(height);
  // NV12 takes 12 bits per pixel: 1920 x 1080 gives 3,110,400 bytes. The size follows the output,
  // not the captured display, as the converter may scale between them.
  session.cpuNv12.resize(static_cast<std::size_t>(session.outputWidth) * session.outputHeight * 3 / 2);
  return true;
}

// Also cleans up a half-built surface, so each handle is tested on its own. The order matters: a
// bitmap still selected into a DC cannot be deleted, so the old one goes back first. The cleared
// fields make a second call harmless.
void ReleaseGdiSurface(CaptureSession& session) {
  if (session.gdiDc != nullptr && session.gdiPreviousBitmap != nullptr) {
    SelectObject(session.gdiDc, session.gdiPreviousBitmap);
  }
  if (session.gdiBitmap != nullptr) DeleteObject(session.gdiBitmap);
  if (session.gdiDc != nullptr) DeleteDC(session.gdiDc);
  session.gdiDc = nullptr;
  session.gdiBitmap = nullptr;
  session.gdiPreviousBitmap = nullptr;
  session.gdiPixels = nullptr;
  session.gdiWidth = 0;
  session.gdiHeight = 0;
}

// Paces both GDI back ends, sleeping in the caller's thread for no longer than its budget asks.
bool CaptureSession::GdiCaptureDue(int budgetMs, bool showCursor) const {
  // A changed cursor setting is served at once.
  if (showCursor != lastShowCursor) return true;
  const std::uint64_t now = CaptureTickMs();
  if (nextGdiCapture <= now) return true;
  // With 25 ms to go, a budget of 10 sleeps 10 and normally returns false, while a budget of 40
  // sleeps 25. A negative budget counts as 0. The subtraction cannot wrap, since the deadline is
  // known to be later than now.
  const std::uint64_t sleepMs =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0, budgetMs)), nextGdiCapture - now);
  if (sleepMs > 0) Sleep(static_cast<DWORD>(sleepMs));
  // The clock is read again because the sleep may have ended before the deadline or run past it.
  return nextGdiCapture <= CaptureTickMs();
}

// Switches the session to secure desktop capture, or reports why it cannot. True means that
// CaptureSecureDesktopGdi can take over; false leaves gdiSecure and the duplication as they were.
bool CaptureSession::EnterSecureDesktopGdi(bool allowed, const InputDesktopState& state, HRESULT hr, const char* step,
                                           std::string* error) {
  if (allowed && EnsureOutputTextures(DisplayWidth(), DisplayHeight())) {
    ResetDuplication();
    gdiSecure = true;
    // A deadline of zero makes the first capture due at once.
    nextGdiCapture = 0;
    return true;
  }
  // A failed desktop switch is reported in preference to the caller's own step, whose failure may
  // only follow from it.
  if (!state.sameDesktop && state.error != 0) {
    CheckHresult(HresultFromWin32(state.error), "Switch to secure desktop", error);
  } else {
    CheckHresult(hr, step, error);
  }
  return false;
}

int CaptureSession::CaptureSecureDesktopGdi(int budgetMs, bool showCursor, std::string* error) {
  const InputDesktopState state = GetInputDesktopState();
  // The desktop is checked before the pacing, so a change is reported without first sleeping
  // through the budget.
  if (state.differentDesktop) return kCaptureDesktopChanged;
  if (!state.sameDesktop) {
    CheckHresult(HresultFromWin32(state.error != 0 ? state.error : ERROR_ACCESS_DENIED), "Switch to secure desktop",
                 error);
    return kCaptureError;
  }
  if (!state.secureDesktop) return kCaptureNothingNew;
  if (!GdiCaptureDue(budgetMs, showCursor)) return kCaptureNothingNew;
  if (!EnsureOutputTextures(DisplayWidth(), DisplayHeight())) {
    CheckHresult(E_FAIL, "Create secure desktop GDI surface", error);
    return kCaptureError;
  }
  HDC surfaceDc = nullptr;
  // TRUE lets the driver discard the old contents, since the copy below is meant to replace the
  // whole picture.
  HRESULT hr = compositionSurface->GetDC(TRUE, &surfaceDc);
  if (FAILED(hr) || surfaceDc == nullptr) {
    CheckHresult(FAILED(hr) ? hr : E_FAIL, "Acquire secure desktop GDI surface", error);
    return kCaptureError;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) {
    // Saved before ReleaseDC, which could overwrite the last error.
    const HRESULT screenError = LastErrorHresult();
    compositionSurface->ReleaseDC(nullptr);
    CheckHresult(screenError, "Acquire secure desktop DC", error);
    return kCaptureError;
  }
  const BOOL copied =
      BitBlt(surfaceDc, 0, 0, DisplayWidth(), DisplayHeight(), screen, desktopRect.left, desktopRect.top, SRCCOPY);
  const HRESULT copyError = copied ? S_OK : LastErrorHresult();
  if (copied && showCursor) DrawCursorOnDc(*this, surfaceDc, DisplayWidth(), DisplayHeight());
  ReleaseDC(nullptr, screen);
  // The surface DC is given back even when the copy failed, and before the conversion: Direct3D
  // cannot use the texture while GDI holds its DC.
  hr = compositionSurface->ReleaseDC(nullptr);
  if (!copied) {
    CheckHresult(copyError, "BitBlt secure desktop", error);
    return kCaptureError;
  }
  if (!CheckHresult(hr, "Release secure desktop GDI surface", error)) return kCaptureError;

  cursorEmbedded = false;
  lastShowCursor = showCursor;
  if (!ConvertToNv12(compositionTexture.Get(), error)) return kCaptureError;
  hasDuplicatedFrame = true;
  // Counted from the end of the conversion, so a capture running from 1000 to 1012 makes the next
  // one due at 1045. The error returns above leave the deadline unmoved.
  nextGdiCapture = CaptureTickMs() + kGdiFrameIntervalMs;
  return kCaptureNewFrame;
}

// Moves the session from the GPU to the CPU path. The GPU objects are released before the new
// surface is tried, so a false return leaves the session with neither.
bool CaptureSession::EnterSoftwareGdi(std::string* error) {
  DropBridge();
  DropWgc();
  ResetDuplication();
  output.Reset();
  nv12Texture.Reset();
  ReleaseShaderPath();
  scratchView.Reset();
  scratchTexture.Reset();
  ReleaseVideoProcessorPath();
  ReleaseCompositionTextures();
  // Last, after the textures, views and paths built on them: Direct3D objects hold references to
  // their device, which is freed only when the last is gone.
  context.Reset();
  device.Reset();
  // A negative display size becomes 0, which EnsureGdiSurface refuses.
  if (!EnsureGdiSurface(*this, std::max(0, DisplayWidth()), std::max(0, DisplayHeight()))) {
    return CheckHresult(E_FAIL, "Create software GDI capture surface", error);
  }
  hdr = false;
  conversionPath = "cpu_bt709";
  gdiSecure = false;
  cpuOutput = true;
  defaultGraceDeadline = 0;
  nextGdiCapture = 0;
  return true;
}

int CaptureSession::CaptureSoftwareGdi(int budgetMs, bool showCursor, std::string* error) {
  if (GetInputDesktopState().differentDesktop) return kCaptureDesktopChanged;
  // Without a monitor handle, or when its information cannot be read, the check is passed over and
  // the known rectangle is used.
  if (monitor != nullptr) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& r = info.rcMonitor;
      // A moved monitor would be captured at the wrong place: ask for a new session instead.
      if (r.left != desktopRect.left || r.top != desktopRect.top || r.right != desktopRect.right ||
          r.bottom != desktopRect.bottom) {
        return kCaptureRecreate;
      }
    }
  }
  if (!GdiCaptureDue(budgetMs, showCursor)) return kCaptureNothingNew;
  const int width = std::max(0, DisplayWidth());
  const int height = std::max(0, DisplayHeight());
  // Normally returns the surface from the previous frame; it is rebuilt here only when the display
  // size differs.
  if (!EnsureGdiSurface(*this, width, height)) {
    CheckHresult(E_FAIL, "Create software GDI capture surface", error);
    return kCaptureError;
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) {
    CheckHresult(LastErrorHresult(), "Acquire desktop DC", error);
    return kCaptureError;
  }
  const BOOL copied = BitBlt(gdiDc, 0, 0, width, height, screen, desktopRect.left, desktopRect.top, SRCCOPY);
  const HRESULT copyError = copied ? S_OK : LastErrorHresult();
  // Drawn into the DIB before the conversion, so the pointer is scaled together with the picture.
  if (copied && showCursor) DrawCursorOnDc(*this, gdiDc, width, height);
  ReleaseDC(nullptr, screen);
  if (!copied) {
    CheckHresult(copyError, "BitBlt desktop", error);
    return kCaptureError;
  }
  // GDI may batch its calls, so the copy and the pointer must be finished before the CPU reads the
  // DIB's memory directly.
  GdiFlush();

  // Clearing the lowest bit rounds down to the even sizes that NV12's 2 x 2 chroma blocks need:
  // 1365 becomes 1364.
  const int evenWidth = outputWidth & ~1;
  const int evenHeight = outputHeight & ~1;
  if (gdiPixels != nullptr && !cpuNv12.empty() && width > 1 && height > 1 && evenWidth > 0 && evenHeight > 0) {
    // DIB rows are padded to 4 bytes, which 32-bit pixels already fill, so a row of 1366 pixels is
    // exactly 5464 bytes.
    cpuConverter_.Convert({gdiPixels, width, height, static_cast<std::size_t>(width) * 4}, cpuNv12.data(), evenWidth,
                          evenHeight);
  }
  lastShowCursor = showCursor;
  cursorEmbedded = false;
  hasDuplicatedFrame = true;
  nextGdiCapture = CaptureTickMs() + kGdiFrameIntervalMs;
  return kCaptureNewFrame;
}

}  // namespace brindle
