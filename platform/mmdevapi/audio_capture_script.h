// The tests' door into the audio stand-in: while a script is installed, it is the sound server
// of this process. Its one render endpoint plays the script's steps in order to whichever
// capture stream reads next; once they are used up, no packet is ready. Product code never
// installs one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform {

class AudioCaptureScript {
 public:
  using Clock = std::chrono::steady_clock;

  // Interleaved left/right samples; an odd count is rounded down to whole frames.
  void AddPacket(std::vector<std::int16_t> samples);
  // A packet flagged AUDCLNT_BUFFERFLAGS_SILENT.
  void AddSilentPacket(UINT32 frames);
  // The stream that reaches this step fails with `result` from then on (as a stream of an
  // unplugged device does); the next stream goes on with the steps after it.
  void AddFailure(HRESULT result);
  // Without an endpoint, GetDefaultAudioEndpoint gives E_NOTFOUND.
  void SetEndpointPresent(bool present);

  // When each capture stream was opened (IAudioClient::Initialize), oldest first.
  std::vector<Clock::time_point> StreamOpenTimes() const;
  bool StepsUsedUp() const;

  // For the stand-in.
  struct Step {
    std::vector<std::int16_t> samples;
    UINT32 frames = 0;
    bool silent = false;
    HRESULT failure = 0;
  };
  bool EndpointPresent() const;
  void RecordStreamOpened();
  // The next step without taking it; false when none is left.
  bool PeekStep(Step& step) const;
  void TakeStep();

 private:
  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  bool endpointPresent_ = true;
  std::vector<Clock::time_point> openTimes_;
};

// Installs `script` (null: the sound server again).
void InstallAudioCaptureScript(std::shared_ptr<AudioCaptureScript> script);

}  // namespace brindle::platform
