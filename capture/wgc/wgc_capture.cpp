#include "capture/wgc/wgc_capture.h"

#include "capture/hresult_error.h"

namespace brindle {

bool CreateWgcCapture(WgcCaptureSession& session, HMONITOR monitor, ID3D11Device* device, HWND window, bool cursor,
                      bool requireBorderless, std::string* error, bool* unsupported, bool hdr) {
  session.SetCursorCapture(cursor);
  // The activation factory of the capture item class is not registered on this system.
  if (unsupported != nullptr) *unsupported = true;
  CheckHresult(REGDB_E_CLASSNOTREG, "WGC activation factory", error);
  return false;
}

bool WgcTryGetNextFrame(
    WgcCaptureSession& session, bool* failed, std::string* error,
    const std::function<void(ID3D11Texture2D* texture, int contentWidth, int contentHeight)>& onFrame) {
  return false;
}

}  // namespace brindle
