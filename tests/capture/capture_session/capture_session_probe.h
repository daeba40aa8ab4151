// The test door into a CaptureSession: its members and single steps.
#pragma once

#include "capture/capture_session/capture_session.h"

namespace brindle {

// Stateless forwarders to the session passed in. The raw pointers come from Get(), which adds no
// reference, so they hold only while the session keeps that object.
class CaptureSessionProbe {
 public:
  static bool ConvertToNv12(CaptureSession& s, ID3D11Texture2D* frame, std::string* error) {
    return s.ConvertToNv12(frame, error);
  }
  static ID3D11Device* Device(CaptureSession& s) { return s.device.Get(); }
  static ID3D11DeviceContext* Context(CaptureSession& s) { return s.context.Get(); }
  static void SetSdrWhiteScale(CaptureSession& s, float scale) { s.sdrWhiteScale = scale; }
  static void SetHdr(CaptureSession& s, bool hdr) { s.hdr = hdr; }
  // True only when all four parts of the tone map exist.
  static bool HasToneMapSubset(CaptureSession& s) {
    return s.vertexShader && s.tonemapShader && s.colorParamsBuffer && s.rasterizerState;
  }
  // True when even one part of the plane passes exists, so a false result proves that a failed
  // setup left nothing half built.
  static bool HasShaderPlanes(CaptureSession& s) {
    return s.lumaTarget || s.chromaTarget || s.lumaShader || s.chromaShader || s.linearSampler;
  }
  static ID3D11Texture2D* ScratchTexture(CaptureSession& s) { return s.scratchTexture.Get(); }
  static ID3D11Texture2D* CompositionTexture(CaptureSession& s) { return s.compositionTexture.Get(); }
  static bool EnsureOutputTextures(CaptureSession& s, int width, int height) {
    return s.EnsureOutputTextures(width, height);
  }
};

}  // namespace brindle
