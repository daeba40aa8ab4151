// The shared-memory segment behind a texture shared by name: a header with the texture's
// description and its keyed mutex, then the pixels. A segment starts unnamed (an O_TMPFILE in
// the shared-memory folder) and gets its name by a hard link, so the name never shows a half-made
// segment and a taken name is refused atomically. Every holder keeps a shared flock on its own
// descriptor; the holder that finds itself last (an exclusive flock succeeds) removes the name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d11/d3d11_types.h"
#include "platform/base/win_types.h"

namespace brindle::platform::d3d11 {

struct SharedTextureHeader;

class SharedTextureSegment {
 public:
  ~SharedTextureSegment();
  SharedTextureSegment(const SharedTextureSegment&) = delete;
  SharedTextureSegment& operator=(const SharedTextureSegment&) = delete;

  // A new unnamed segment for `desc` with rows of `rowPitch` bytes (`rows` of them); key 0 free.
  static std::shared_ptr<SharedTextureSegment> Create(const D3D11_TEXTURE2D_DESC& desc, UINT rowPitch,
                                                      std::size_t rows);
  // The live segment of that shared-memory name, or null.
  static std::shared_ptr<SharedTextureSegment> Open(const std::string& shmName);
  // Gives the segment the name; false when the name is taken or the link fails.
  bool Publish(const std::string& shmName);

  const D3D11_TEXTURE2D_DESC& desc() const;
  UINT rowPitch() const;
  std::uint8_t* pixels() const { return pixels_; }

  // The keyed mutex, held by this holder (one per texture object) or by none.
  HRESULT AcquireSync(std::uint64_t key, DWORD milliseconds);
  HRESULT ReleaseSync(std::uint64_t key);

 private:
  SharedTextureSegment(int descriptor, void* mapping, std::size_t size);
  // Maps the descriptor (closed on failure) into a new holder.
  static std::shared_ptr<SharedTextureSegment> Map(int descriptor, std::size_t size);
  int descriptor_;
  void* mapping_;
  std::size_t size_;
  SharedTextureHeader* header_;
  std::uint8_t* pixels_;
  std::uint64_t holderToken_;
};

// The shared-memory name of a "Local\" (this Windows session) or "Global\" object name inside
// this machine model; empty for a name that cannot be one.
std::string SharedTextureShmName(LPCWSTR name);

}  // namespace brindle::platform::d3d11
