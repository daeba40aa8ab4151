/*
 * Implements loopback capture on top of an AudioBackend. Initialize checks the request and opens
 * one stream, GetService hands out capture clients that share it, and Start and Stop switch it on
 * and off. Packets are pulled by peeking at the stream, lending its data to the caller and
 * dropping the packet on release. The client and its capture clients reach the stream through a
 * SharedStream, whose lock serialises their calls.
 */
#include "platform/mmdevapi/audio_client.h"

#include <mutex>
#include <vector>
#include <utility>

#include "platform/base/win_errors.h"
#include "platform/combase/com_object.h"

namespace brindle::platform {
namespace {

// These flags are accepted, but only LOOPBACK is looked at further; the others change nothing
// here. A flag outside this set makes Initialize fail.
constexpr DWORD kKnownStreamFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                    AUDCLNT_STREAMFLAGS_NOPERSIST | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                                    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;

// The one format the stream delivers: what the mixer converts to when AUTOCONVERTPCM asks.
bool IsOfferedFormat(const WAVEFORMATEX& format) {
  // The derived fields must agree with the rest: 2 channels of 2 bytes make 4 bytes a frame, and
  // 48,000 frames make 192,000 bytes a second. cbSize is not looked at.
  return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels == 2 && format.nSamplesPerSec == 48000 &&
         format.wBitsPerSample == 16 && format.nBlockAlign == 4 && format.nAvgBytesPerSec == 192000;
}

// The stream both objects of one Initialize share, under one lock.
struct SharedStream {
  std::mutex mutex;
  std::unique_ptr<LoopbackStream> stream;
};

// The held packet and the read position belong to each capture client, while the stream beneath is
// common to those of one audio client.
class CaptureClient final : public ComObject<IAudioCaptureClient> {
 public:
  explicit CaptureClient(std::shared_ptr<SharedStream> shared) : shared_(std::move(shared)) {}

  HRESULT GetNextPacketSize(UINT32* pNumFramesInNextPacket) override {
    if (pNumFramesInNextPacket == nullptr) return E_POINTER;
    *pNumFramesInNextPacket = 0;
    std::lock_guard lock(shared_->mutex);
    const BYTE* data = nullptr;
    // Peeking leaves the packet in place, so a following GetBuffer can still return it.
    const HRESULT peeked = shared_->stream->PeekPacket(data, *pNumFramesInNextPacket);
    if (FAILED(peeked)) *pNumFramesInNextPacket = 0;
    return peeked;
  }

  HRESULT GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags, UINT64* pu64DevicePosition,
                    UINT64* pu64QPCPosition) override {
    if (ppData == nullptr || pNumFramesToRead == nullptr || pdwFlags == nullptr) return E_POINTER;
    *ppData = nullptr;
    *pNumFramesToRead = 0;
    *pdwFlags = 0;
    std::lock_guard lock(shared_->mutex);
    // A nonzero heldFrames_ means the caller still has a packet, whose memory must stay untouched
    // until ReleaseBuffer.
    if (heldFrames_ != 0) return AUDCLNT_E_OUT_OF_ORDER;
    const BYTE* data = nullptr;
    UINT32 frames = 0;
    const HRESULT peeked = shared_->stream->PeekPacket(data, frames);
    if (FAILED(peeked)) return peeked;
    // This is a success code, so a caller testing only FAILED must also look at the frame count,
    // which stays 0 with a null data pointer.
    if (frames == 0) return AUDCLNT_S_BUFFER_EMPTY;
    // A hole still hands out a readable buffer, as Windows does; the flag says to ignore it.
    if (data == nullptr) {
      // Four bytes a frame: a hole of 480 frames gets 1,920 zero bytes. The buffer is a member so
      // that the pointer stays valid after the call returns.
      silence_.assign(static_cast<std::size_t>(frames) * 4, 0);
      data = silence_.data();
      *pdwFlags = AUDCLNT_BUFFERFLAGS_SILENT;
    }
    *ppData = const_cast<BYTE*>(data);
    *pNumFramesToRead = frames;
    // The position is that of the packet's first frame: two packets of 480 frames report 0 and
    // then 480. It counts frames released through this client. The QPC time is given as 0.
    if (pu64DevicePosition != nullptr) *pu64DevicePosition = framesRead_;
    if (pu64QPCPosition != nullptr) *pu64QPCPosition = 0;
    heldFrames_ = frames;
    return S_OK;
  }

  HRESULT ReleaseBuffer(UINT32 NumFramesRead) override {
    std::lock_guard lock(shared_->mutex);
    if (heldFrames_ == 0) return AUDCLNT_E_OUT_OF_ORDER;
    // The stream's packet is not dropped and the position does not move, so the next GetBuffer
    // returns the same packet.
    if (NumFramesRead == 0) {
      heldFrames_ = 0;
      return S_OK;
    }
    // The packet stays held after a wrong count, so the caller can still release it with the right
    // one.
    if (NumFramesRead != heldFrames_) return AUDCLNT_E_INVALID_SIZE;
    framesRead_ += heldFrames_;
    heldFrames_ = 0;
    return shared_->stream->DropPacket();
  }

 private:
  std::shared_ptr<SharedStream> shared_;
  UINT32 heldFrames_ = 0;
  UINT64 framesRead_ = 0;
  std::vector<BYTE> silence_;
};

// Goes from uninitialised to initialised once; shared_ being set marks the change. mutex_ guards
// shared_ and running_.
class LoopbackAudioClient final : public ComObject<IAudioClient> {
 public:
  LoopbackAudioClient(std::shared_ptr<AudioBackend> backend, AudioEndpoint endpoint)
      : backend_(std::move(backend)), endpoint_(std::move(endpoint)) {}

  HRESULT Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                     REFERENCE_TIME, const WAVEFORMATEX* pFormat, LPCGUID) override {
    std::lock_guard lock(mutex_);
    // Tested first, so a second call gets this result even with a null or unsupported format.
    if (shared_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (pFormat == nullptr) return E_POINTER;
    if (ShareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    if (ShareMode != AUDCLNT_SHAREMODE_SHARED || (StreamFlags & ~kKnownStreamFlags) != 0 ||
        (StreamFlags & AUDCLNT_STREAMFLAGS_LOOPBACK) == 0 || hnsBufferDuration < 0) {
      return E_INVALIDARG;
    }
    if (!IsOfferedFormat(*pFormat)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // The stream is opened into a local and stored only on success, so a failed Initialize leaves
    // the client as it was and can be tried again.
    auto shared = std::make_shared<SharedStream>();
    const HRESULT opened = backend_->OpenLoopback(endpoint_, shared->stream);
    if (FAILED(opened)) return opened;
    shared_ = std::move(shared);
    return S_OK;
  }

  HRESULT GetService(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    std::lock_guard lock(mutex_);
    if (!shared_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!IsEqualGUID(riid, IID_IAudioCaptureClient)) return E_NOINTERFACE;
    *ppv = new CaptureClient(shared_);
    return S_OK;
  }

  HRESULT Start() override { return SetRunning(true); }
  HRESULT Stop() override { return SetRunning(false); }

 private:
  HRESULT SetRunning(bool running) {
    std::lock_guard lock(mutex_);
    if (!shared_) return AUDCLNT_E_NOT_INITIALIZED;
    if (running_ == running) return running ? AUDCLNT_E_NOT_STOPPED : S_FALSE;
    // The order is mutex_ first, then the stream's lock. Capture clients take only the latter, so
    // the two cannot deadlock; new code must keep this order.
    std::lock_guard streamLock(shared_->mutex);
    const HRESULT changed = shared_->stream->SetRunning(running);
    // A stopped stream stays stopped even when its endpoint has gone.
    if (SUCCEEDED(changed) || !running) running_ = running;
    return changed;
  }

  std::shared_ptr<AudioBackend> backend_;
  AudioEndpoint endpoint_;
  std::mutex mutex_;
  std::shared_ptr<SharedStream> shared_;
  bool running_ = false;
};

}  // namespace

IAudioClient* CreateLoopbackAudioClient(std::shared_ptr<AudioBackend> backend, AudioEndpoint endpoint) {
  return new LoopbackAudioClient(std::move(backend), std::move(endpoint));
}

}  // namespace brindle::platform
