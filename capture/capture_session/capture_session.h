// One display (or window) captured for a capture worker, each frame left as NV12 of a fixed
// output size: a texture on the capture GPU, or a CPU buffer for software capture. It owns the
// capture device and picks among five back ends (tray bridge, in-process WGC, desktop
// duplication, secure-desktop GDI, software GDI), answering every change of display, size,
// adapter or HDR state with "re-create". It belongs to the worker thread that created it; nothing
// is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_session/cpu_nv12_conversion.h"
#include "capture/displays/display_info.h"
#include "capture/pipeline/capture_source.h"
#include "capture/pipeline/input_desktop_state.h"
#include "capture/wgc/wgc_bridge_client.h"
#include "capture/wgc/wgc_capture.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"

namespace brindle {

// The colour modes of the conversion shader.
enum ColorMode : std::uint32_t { kColorModeSdr = 0, kColorModeScRgb = 1, kColorModePq = 2 };

// The shader's constant buffer (register b0), 16 bytes.
struct ColorParams {
  std::uint32_t mode;
  float sdrWhiteScale;
  float dstWidth;
  float dstHeight;
};
static_assert(sizeof(ColorParams) == 16);

// The typed format of the typeless ones capture delivers; others map to themselves.
DXGI_FORMAT TypedFormatOf(DXGI_FORMAT format);
ColorMode ColorModeForFormat(DXGI_FORMAT typedFormat, bool hdr);
// The embedded shader's entry point compiled for `target` ("vs_4_0", "ps_4_0"); null on failure.
Microsoft::WRL::ComPtr<ID3DBlob> CompileShader(const char* entryPoint, const char* target);

// The input desktop's name is not "Default"; false when it cannot be read.
bool IsInputDesktopNonDefault();

// The CSS name of a system cursor handle, "default" for any other.
const char* CursorCssName(HCURSOR cursor);
// The CSS name of the pointer now on screen.
const char* CurrentCursorCssName();

class CaptureSession final : public CaptureSource {
 public:
  static std::unique_ptr<CaptureSession> Create(const DisplayInfo& display, std::string* error, int width, int height);
  ~CaptureSession() override;
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  int CaptureFrame(int budgetMs, bool showCursor, std::string* error) override;
  const char* BackendName() const override;
  const char* ConversionPathName() const override { return conversionPath; }
  int OutputWidth() const override { return outputWidth; }
  int OutputHeight() const override { return outputHeight; }
  ID3D11Texture2D* Nv12Texture() const override { return nv12Texture.Get(); }
  bool CpuOutput() const override { return cpuOutput; }
  const std::uint8_t* CpuNv12() const override { return cpuNv12.data(); }
  bool CursorEmbedded() const override { return cursorEmbedded; }
  const char* CursorName() const override { return cursorName; }

 private:
  friend void DrawCursorOnDc(const CaptureSession& session, HDC dc, int width, int height);
  friend bool EnsureGdiSurface(CaptureSession& session, int width, int height);
  friend void ReleaseGdiSurface(CaptureSession& session);

  CaptureSession() = default;
  bool Initialize(const DisplayInfo& display, std::string* error, int width, int height);
  int DisplayWidth() const { return desktopRect.right - desktopRect.left; }
  int DisplayHeight() const { return desktopRect.bottom - desktopRect.top; }

  // Back ends (capture_session_backends.cpp).
  bool StartWgc(bool showCursor);
  bool StartWgcBridge(bool showCursor);
  bool StartInProcessWgc(bool showCursor, bool requireBorderless);
  void DropWgc();
  void DropBridge();
  HRESULT DuplicateOutput(const char** step);
  void ResetDuplication();
  bool DeviceRemoved() const;
  // What taking a WGC frame found: a frame (converted unless `sizeChanged` or
  // `conversionFailed`), or a failure with its text in `error`, or nothing.
  struct WgcTake {
    bool frame = false;
    bool sizeChanged = false;
    bool conversionFailed = false;
    bool failed = false;
  };
  WgcTake WaitWgcFrame(int budgetMs, std::string* error);
  WgcTake TakeWgcFrame(std::string* error);
  // The CaptureFrame result of a taken WGC frame: 1, 2 for a changed size, 4 for a failure.
  int WgcFrameResult(const WgcTake& take);

  // The frame state machine (capture_frame.cpp).
  int CaptureDuplicatedFrame(int budgetMs, bool showCursor, bool normalDesktop, std::string* error);
  int OnWaitTimeout(int budgetMs, bool showCursor, bool normalDesktop, std::string* error);
  int OnAccessLost(int budgetMs, bool showCursor, bool normalDesktop, std::string* error);
  int WgcRetry(int budgetMs, bool showCursor, bool afterAccessLost, std::string* error);
  int OnDuplicatedFrame(IDXGIResource* resource, const DXGI_OUTDUPL_FRAME_INFO& info, bool showCursor,
                        std::string* error);
  int RepeatLastFrame(bool showCursor, std::string* error);
  int DuplicateOrFallBack(int budgetMs, bool showCursor, bool normalDesktop, std::string* error);
  int GoToSoftwareGdi(int budgetMs, bool showCursor, std::string* error);
  int GoToSecureGdi(bool allowed, const InputDesktopState& state, HRESULT hr, const char* step, int budgetMs,
                    bool showCursor, std::string* error);
  void ArmDeadline(std::uint64_t& deadline) const;

  // Colour conversion (color_conversion.cpp).
  bool CreateShaderPath();
  bool CreateVideoProcessorPath(int inputWidth, int inputHeight, std::string* error);
  bool ConvertToNv12(ID3D11Texture2D* frame, std::string* error);
  bool ConvertWithShaders(ID3D11Texture2D* frame, std::string* error);
  ID3D11Texture2D* ToCompositionTexture(ID3D11Texture2D* frame, const D3D11_TEXTURE2D_DESC& desc);
  bool EnsureOutputTextures(int width, int height);
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> SourceShaderView(ID3D11Texture2D* frame,
                                                                    const D3D11_TEXTURE2D_DESC& desc,
                                                                    std::string* error);
  void BindPipelineState(ID3D11ShaderResourceView* source, bool withSampler);
  void ReleaseShaderPlanes();
  void ReleaseShaderPath();
  void ReleaseVideoProcessorPath();
  void ReleaseCompositionTextures();

  // GDI and the pointer (gdi_capture.cpp, cursor_overlay.cpp).
  ID3D11Texture2D* OverlayCursor(ID3D11Texture2D* frame);
  bool EnterSecureDesktopGdi(bool allowed, const InputDesktopState& state, HRESULT hr, const char* step,
                             std::string* error);
  int CaptureSecureDesktopGdi(int budgetMs, bool showCursor, std::string* error);
  bool EnterSoftwareGdi(std::string* error);
  int CaptureSoftwareGdi(int budgetMs, bool showCursor, std::string* error);
  // False when the paced GDI capture is not due yet; sleeps within the budget first.
  bool GdiCaptureDue(int budgetMs, bool showCursor) const;

 private:
  // Tests reach the members and steps through this one door.
  friend class CaptureSessionProbe;

  // Conversion members.
  bool hdr = false;
  float sdrWhiteScale = 1.0f;
  const char* conversionPath = "unknown";
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> nv12Texture;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> lumaTarget;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> chromaTarget;
  Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> lumaShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> chromaShader;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> tonemapShader;
  Microsoft::WRL::ComPtr<ID3D11Buffer> colorParamsBuffer;
  Microsoft::WRL::ComPtr<ID3D11SamplerState> linearSampler;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> rasterizerState;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> scratchTexture;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> scratchView;
  Microsoft::WRL::ComPtr<ID3D11VideoDevice> videoDevice;
  Microsoft::WRL::ComPtr<ID3D11VideoContext> videoContext;
  Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> processorEnumerator;
  Microsoft::WRL::ComPtr<ID3D11VideoProcessor> videoProcessor;
  Microsoft::WRL::ComPtr<ID3D11VideoProcessorOutputView> processorOutputView;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> compositionTexture;
  Microsoft::WRL::ComPtr<IDXGISurface1> compositionSurface;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> compositionTarget;
  int outputWidth = 0;
  int outputHeight = 0;

  // Capture members.
  std::uint64_t wgcGraceDeadline = 0;
  std::uint64_t bridgeRetryTime = 0;
  HMONITOR monitor = nullptr;
  RECT desktopRect{};
  std::u16string gdiName;
  std::uint64_t adapterLuid = 0;
  bool wholeDisplay = true;
  bool crossAdapter = false;
  bool gdiSecure = false;
  bool cpuOutput = false;
  HDC gdiDc = nullptr;
  HBITMAP gdiBitmap = nullptr;
  HGDIOBJ gdiPreviousBitmap = nullptr;
  std::uint8_t* gdiPixels = nullptr;
  std::uint32_t gdiWidth = 0;
  std::uint32_t gdiHeight = 0;
  std::vector<std::uint8_t> cpuNv12;
  std::uint64_t secureGraceDeadline = 0;
  std::uint64_t defaultGraceDeadline = 0;
  std::uint64_t nextGdiCapture = 0;
  std::uint64_t nextHdrCheck = 0;
  std::unique_ptr<WgcBridgeClient> bridge;
  bool hasDuplicatedFrame = false;
  bool lastShowCursor = false;
  bool cursorEmbedded = false;
  const char* cursorName = "default";
  std::unique_ptr<WgcCaptureSession> wgc;
  Microsoft::WRL::ComPtr<IDXGIOutput1> output;
  Microsoft::WRL::ComPtr<IDXGIOutputDuplication> duplication;
  Microsoft::WRL::ComPtr<ID3D11Texture2D> frameCopy;
  bool bridgeUnavailable = false;

  Microsoft::WRL::ComPtr<IDXGIAdapter1> captureAdapter_;
  HWND targetWindow_ = nullptr;
  bool displayHdr_ = false;
  CpuNv12Converter cpuConverter_;
};

void DrawCursorOnDc(const CaptureSession& session, HDC dc, int width, int height);
bool EnsureGdiSurface(CaptureSession& session, int width, int height);
void ReleaseGdiSurface(CaptureSession& session);

// GetTickCount64, the one clock of every capture deadline.
std::uint64_t CaptureTickMs();

}  // namespace brindle
