// The reference count every WIC object of this stand-in shares, and the factories for the
// objects one file of it hands to another.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {

template <typename Interface>
class WicObject : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

IWICStream* CreateMemoryStream(bool growable);
// Reads a whole BGRA source: S_OK with the pixels, or the source's failure.
HRESULT ReadAllPixels(IWICBitmapSource* source, UINT& width, UINT& height, std::vector<std::uint8_t>& pixels);

}  // namespace brindle::platform
