// A capture session as the capture worker drives it: one display, one output size, one frame at a
// time as NV12 (a GPU texture, or a CPU buffer for software capture). CaptureSession is the real
// one; every call runs on the worker thread that opened it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/displays/display_info.h"

struct ID3D11Texture2D;

namespace brindle {

// CaptureFrame results.
enum CaptureResult : int {
  kCaptureNothingNew = 0,
  kCaptureNewFrame = 1,
  kCaptureRecreate = 2,
  kCaptureDesktopChanged = 3,
  kCaptureError = 4,
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Waits at most `budgetMs` for a frame; a CaptureResult. On kCaptureError `error` says why.
  virtual int CaptureFrame(int budgetMs, bool showCursor, std::string* error) = 0;
  virtual const char* BackendName() const = 0;
  virtual const char* ConversionPathName() const = 0;
  virtual int OutputWidth() const = 0;
  virtual int OutputHeight() const = 0;
  // The NV12 frame on the capture device; null while frames are CPU NV12.
  virtual ID3D11Texture2D* Nv12Texture() const = 0;
  virtual bool CpuOutput() const = 0;
  virtual const std::uint8_t* CpuNv12() const = 0;
  // The frames show the pointer although nobody asked to draw it.
  virtual bool CursorEmbedded() const = 0;
  virtual const char* CursorName() const = 0;
};

// Opens a session for the display at the requested output size; null with `error` set.
using CaptureSourceOpener = std::function<std::unique_ptr<CaptureSource>(const DisplayInfo& display, std::string* error,
                                                                         int width, int height)>;

}  // namespace brindle
