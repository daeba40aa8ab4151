// Samples and memory buffers: MFCreateSample, MFCreateMemoryBuffer.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mfplat/attribute_store.h"
#include "platform/mfplat/mfapi.h"

namespace brindle::platform {
namespace {

// Provides the plain memory buffer and the sample that carries buffers, a time, a duration and
// attributes. The two exported functions create them, and the caller owns the first reference. A
// sample takes its own reference on what AddBuffer receives and keeps the buffers in the order
// added. Its mutex guards the list and the timing fields, while the buffer has no mutex. Whoever
// fills a buffer locks it, writes, then sets the current length, because the sample's length sums
// and joins go by that value.
class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  // As on Windows, a new buffer's bytes are unspecified: zeroing megabytes for every frame and
  // every output round was a measured share of the encoders' time.
  explicit MemoryBuffer(DWORD maxLength)
      : bytes_(std::make_unique_for_overwrite<BYTE[]>(maxLength == 0 ? 1 : maxLength)), max_(maxLength) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IMFMediaBuffer::kIid)) return E_NOINTERFACE;
    *out = static_cast<IMFMediaBuffer*>(this);
    AddRef();
    return S_OK;
  }
  // Hands out the storage pointer without reserving anything, so Unlock has nothing to undo. The
  // pointer stays valid as long as the buffer object lives.
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_POINTER;
    *data = bytes_.get();
    if (maxLength) *maxLength = max_;
    if (currentLength) *currentLength = current_;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = current_;
    return S_OK;
  }
  // Writing through the locked pointer does not move this value; the writer has to set it. A
  // length above the maximum is refused and the old one stays.
  HRESULT SetCurrentLength(DWORD length) override {
    if (length > max_) return E_INVALIDARG;
    current_ = length;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = max_;
    return S_OK;
  }

 private:
  // Holds at least one byte: a buffer of maximum length 0 still gives a non-null pointer, while
  // max_ stays 0.
  std::unique_ptr<BYTE[]> bytes_;
  DWORD max_;
  DWORD current_ = 0;
};

class Sample final : public AttributeStore<IMFSample> {
 public:
  // Gives back the one reference the sample holds for each entry of buffers_.
  ~Sample() override {
    for (IMFMediaBuffer* buffer : buffers_) buffer->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {IMFSample::kIid}); }

  HRESULT GetSampleTime(LONGLONG* time) override {
    if (time == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!hasTime_) return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = time_;
    return S_OK;
  }
  HRESULT SetSampleTime(LONGLONG time) override {
    std::lock_guard lock(mutex_);
    time_ = time;
    // Kept apart from the value because 0 is a valid time, so it cannot stand for "not set".
    hasTime_ = true;
    return S_OK;
  }
  HRESULT GetSampleDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!hasDuration_) return MF_E_NO_SAMPLE_TIMESTAMP;  // MF_E_NO_SAMPLE_DURATION shares the meaning
    *duration = duration_;
    return S_OK;
  }
  HRESULT SetSampleDuration(LONGLONG duration) override {
    std::lock_guard lock(mutex_);
    duration_ = duration;
    hasDuration_ = true;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<DWORD>(buffers_.size());
    return S_OK;
  }
  // The reference is taken under the lock, before a concurrent join could release the listed
  // buffer.
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    std::lock_guard lock(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    *buffer = buffers_[index];
    (*buffer)->AddRef();
    return S_OK;
  }
  // Joins by current lengths, not capacities: parts of 300 and 200 bytes become one buffer of 500.
  // An empty sample gives E_UNEXPECTED, and a single buffer is returned without a copy.
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return E_UNEXPECTED;
    if (buffers_.size() == 1) {
      *buffer = buffers_[0];
      (*buffer)->AddRef();
      return S_OK;
    }
    DWORD total = 0;
    for (IMFMediaBuffer* part : buffers_) {
      DWORD length = 0;
      part->GetCurrentLength(&length);
      total += length;
    }
    auto* joined = new MemoryBuffer(total);
    BYTE* target = nullptr;
    joined->Lock(&target, nullptr, nullptr);
    for (IMFMediaBuffer* part : buffers_) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (FAILED(part->Lock(&data, nullptr, &length))) continue;
      std::memcpy(target, data, length);
      target += length;
      part->Unlock();
    }
    joined->SetCurrentLength(total);
    // The sample now holds the one joined buffer, as on Windows.
    for (IMFMediaBuffer* part : buffers_) part->Release();
    buffers_.assign(1, joined);
    // The creation reference now belongs to buffers_; this second one is the caller's.
    joined->AddRef();
    *buffer = joined;
    return S_OK;
  }
  HRESULT AddBuffer(IMFMediaBuffer* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    buffer->AddRef();
    buffers_.push_back(buffer);
    return S_OK;
  }
  // Sums the bytes in use, so a buffer that was added but not yet given a length counts as 0.
  HRESULT GetTotalLength(DWORD* total) override {
    if (total == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *total = 0;
    for (IMFMediaBuffer* part : buffers_) {
      DWORD length = 0;
      part->GetCurrentLength(&length);
      *total += length;
    }
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<IMFMediaBuffer*> buffers_;
  LONGLONG time_ = 0, duration_ = 0;
  bool hasTime_ = false, hasDuration_ = false;
};

}  // namespace
}  // namespace brindle::platform

HRESULT MFCreateSample(IMFSample** ppIMFSample) {
  if (ppIMFSample == nullptr) return E_POINTER;
  *ppIMFSample = new brindle::platform::Sample();
  return S_OK;
}

HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = new brindle::platform::MemoryBuffer(cbMaxLength);
  return S_OK;
}
