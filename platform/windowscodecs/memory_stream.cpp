// IStream over memory: the caller's fixed bytes (IWICStream) or a buffer of its own that grows
// (CreateStreamOnHGlobal).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/windowscodecs/wic_object.h"
#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {
namespace {

class MemoryStream final : public WicObject<IWICStream> {
 public:
  explicit MemoryStream(bool growable) : growable_(growable) {}

  HRESULT InitializeFromMemory(BYTE* pbBuffer, DWORD cbBufferSize) override {
    if (pbBuffer == nullptr) return E_INVALIDARG;
    if (fixed_ != nullptr || growable_) return WINCODEC_ERR_WRONGSTATE;
    fixed_ = pbBuffer;
    size_ = cbBufferSize;
    return S_OK;
  }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pv == nullptr) return E_POINTER;
    const ULONGLONG available = position_ < size_ ? size_ - position_ : 0;
    const auto count = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
    if (count > 0) std::memcpy(pv, Data() + position_, count);
    position_ += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return count == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pv == nullptr) return E_POINTER;
    const ULONGLONG end = position_ + cb;
    if (end > size_) {
      if (!growable_) return STG_E_ACCESSDENIED;
      owned_.resize(static_cast<std::size_t>(end));
      size_ = end;
    }
    if (cb > 0) std::memcpy(Data() + position_, pv, cb);
    position_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR) {
      base = static_cast<LONGLONG>(position_);
    } else if (dwOrigin == STREAM_SEEK_END) {
      base = static_cast<LONGLONG>(size_);
    } else if (dwOrigin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
    return S_OK;
  }
  HRESULT Stat(STATSTG* pstatstg, DWORD) override {
    if (pstatstg == nullptr) return E_POINTER;
    *pstatstg = STATSTG{};
    pstatstg->cbSize.QuadPart = size_;
    return S_OK;
  }

 private:
  BYTE* Data() { return growable_ ? owned_.data() : fixed_; }

  bool growable_;
  BYTE* fixed_ = nullptr;
  std::vector<BYTE> owned_;
  ULONGLONG size_ = 0;
  ULONGLONG position_ = 0;
};

}  // namespace

IWICStream* CreateMemoryStream(bool growable) { return new MemoryStream(growable); }

}  // namespace brindle::platform

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (ppstm == nullptr) return E_POINTER;
  *ppstm = nullptr;
  if (hGlobal != nullptr || !fDeleteOnRelease) return E_INVALIDARG;
  *ppstm = brindle::platform::CreateMemoryStream(true);
  return S_OK;
}
