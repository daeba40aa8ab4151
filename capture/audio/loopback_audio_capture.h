// Streams what the default speakers play: one thread records the default render endpoint in
// shared loopback mode as 48 kHz 16-bit stereo, cuts it into 20 ms frames, encodes each with the
// program's CELT encoder and hands the Opus packet with its 48 kHz timestamp to the sink. The
// thread survives device changes and errors by rebuilding the whole WASAPI chain every 500 ms;
// no error reaches the caller ("WASAPI: " lines on the standard error stream report them).
//
// Start and Stop come from the session's threads (not concurrently); the sink runs on the audio
// thread.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>

#include "capture/audio/audio_sink.h"
#include "capture/celt/celt_encoder.h"

namespace brindle {

class LoopbackAudioCapture {
 public:
  using EncoderFactory = CeltEncoder* (*)();

  explicit LoopbackAudioCapture(EncoderFactory makeEncoder = &CeltEncoderCreate) : makeEncoder_(makeEncoder) {}
  ~LoopbackAudioCapture() { Stop(); }
  LoopbackAudioCapture(const LoopbackAudioCapture&) = delete;
  LoopbackAudioCapture& operator=(const LoopbackAudioCapture&) = delete;

  // True when the thread runs (also when it ran already: the new sink is dropped); false when
  // the thread could not be made or could not make its encoder.
  bool Start(AudioSink sink);
  // Asks the thread to stop and joins it; returns within about 50 ms plus a WASAPI call.
  void Stop();
  bool running() const { return running_.load(std::memory_order_acquire); }

 private:
  struct StartSignal;

  void ThreadMain(std::stop_token stop, AudioSink sink, std::shared_ptr<StartSignal> started);

  EncoderFactory makeEncoder_;
  std::jthread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace brindle
