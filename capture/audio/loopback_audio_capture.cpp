#include "capture/audio/loopback_audio_capture.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "capture/audio/audio_frame_assembler.h"
#include "capture/audio/wasapi_check.h"
#include "capture/audio/wasapi_loopback_chain.h"
#include "foundation/scoped_handle.h"
#include "platform/combase/combaseapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kIdlePollMs = 3;          // well inside the 20 ms buffer
constexpr DWORD kRebuildStepMs = 50;      // how often a waiting rebuild looks at the stop token
constexpr int kRebuildSteps = 10;         // 500 ms between attempts
constexpr LONGLONG kFallbackQpcFrequency = 10000000;

// Reads packets until a read fails or a stop is requested, encoding whole frames as they fill.
void CaptureUntilFailure(const std::stop_token& stop, IAudioCaptureClient* capture, AudioFrameAssembler& frames,
                         CeltEncoder* encoder, const std::function<std::uint32_t()>& clock, const AudioSink& sink) {
  while (!stop.stop_requested()) {
    UINT32 packetFrames = 0;
    if (!CheckWasapi(capture->GetNextPacketSize(&packetFrames), "Read audio endpoint")) return;
    if (packetFrames == 0) {
      Sleep(kIdlePollMs);
      continue;
    }
    BYTE* data = nullptr;
    DWORD flags = 0;
    if (!CheckWasapi(capture->GetBuffer(&data, &packetFrames, &flags, nullptr, nullptr), "Read system audio")) return;
    if (packetFrames == 0) continue;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
      frames.AppendSilence(packetFrames);
    } else {
      frames.AppendSamples(reinterpret_cast<const std::int16_t*>(data), static_cast<std::size_t>(packetFrames) * 2);
    }
    capture->ReleaseBuffer(packetFrames);
    frames.EncodeFrames(encoder, clock, sink);
  }
}

// Waits out the pause before the next rebuild; true when a stop came meanwhile.
bool StopDuringRebuildPause(const std::stop_token& stop) {
  for (int step = 0; step < kRebuildSteps; ++step) {
    if (stop.stop_requested()) return true;
    Sleep(kRebuildStepMs);
  }
  return stop.stop_requested();
}

}  // namespace

// Start's answer from the thread: the first signal wins, later ones change nothing. Shared by
// both sides, since the thread may signal again after Start has returned.
struct LoopbackAudioCapture::StartSignal {
  std::mutex mutex;
  bool signalled = false;
  bool result = false;
  HANDLE event = nullptr;  // owned by Start, set once only by the first signal

  void Signal(bool value) {
    std::lock_guard lock(mutex);
    if (signalled) return;
    signalled = true;
    result = value;
    SetEvent(event);
  }
};

bool LoopbackAudioCapture::Start(AudioSink sink) {
  if (running()) return true;
  // A thread that ended on its own (encoder failure, early stop) is joined before it is replaced.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  auto started = std::make_shared<StartSignal>();
  started->event = event.get();
  try {
    thread_ = std::jthread([this, sink = std::move(sink), started](std::stop_token stop) mutable {
      ThreadMain(std::move(stop), std::move(sink), std::move(started));
    });
  } catch (const std::system_error&) {
    return false;
  }
  WaitForSingleObject(event.get(), INFINITE);
  std::lock_guard lock(started->mutex);
  return started->result;
}

void LoopbackAudioCapture::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  running_.store(false, std::memory_order_release);
}

void LoopbackAudioCapture::ThreadMain(std::stop_token stop, AudioSink sink, std::shared_ptr<StartSignal> started) {
  const bool comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CeltEncoder* encoder = makeEncoder_();
  if (encoder == nullptr) {
    std::fputs("WASAPI: Opus CELT encoder initialization failed\n", stderr);
    started->Signal(false);
    if (comInitialized) CoUninitialize();
    return;
  }

  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  const LONGLONG qpcFrequency = frequency.QuadPart < 1 ? kFallbackQpcFrequency : frequency.QuadPart;
  const std::function<std::uint32_t()> clock = [qpcFrequency] { return QpcTo48kHz(qpcFrequency); };
  AudioFrameAssembler frames;  // samples and stamp continuity survive every rebuild

  running_.store(true, std::memory_order_release);
  while (!stop.stop_requested()) {
    WasapiLoopbackChain chain;
    const bool built = chain.Build();
    // The start result only says that the thread runs; a chain that failed is retried.
    started->Signal(true);
    if (built) {
      frames.ClearSamples();
      CaptureUntilFailure(stop, chain.capture(), frames, encoder, clock, sink);
    }
    chain.Release();
    if (StopDuringRebuildPause(stop)) break;
  }

  started->Signal(false);
  CeltEncoderDestroy(encoder);
  running_.store(false, std::memory_order_release);
  if (comInitialized) CoUninitialize();
}

}  // namespace brindle
