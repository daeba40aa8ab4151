/*
 * Plays a scripted list of audio packets and failures through the audio backend interfaces. A test
 * queues steps in AudioCaptureScript, and installing the script makes CurrentAudioBackend return a
 * ScriptBackend, whose streams take steps from the front of the shared queue. A step taken by one
 * stream is gone for the others, so a stream opened after a failure goes on with what follows it.
 * The script's mutex guards its queue, endpoint flag and open times, and a separate mutex guards
 * the installed backend.
 */
#include "platform/mmdevapi/audio_capture_script.h"

#include <utility>

#include "platform/base/win_errors.h"
#include "platform/mmdevapi/audio_backend.h"
#include "platform/mmdevapi/audioclient.h"
#include "platform/mmdevapi/mmdeviceapi.h"

namespace brindle::platform {

void AudioCaptureScript::AddPacket(std::vector<std::int16_t> samples) {
  Step step;
  // Five samples make 2 frames, and the resize then cuts the vector to 4 samples so that both
  // agree.
  step.frames = static_cast<UINT32>(samples.size() / 2);
  samples.resize(step.frames * 2);
  step.samples = std::move(samples);
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

void AudioCaptureScript::AddSilentPacket(UINT32 frames) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{.frames = frames, .silent = true});
}

void AudioCaptureScript::AddFailure(HRESULT result) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{.failure = result});
}

void AudioCaptureScript::SetEndpointPresent(bool present) {
  std::lock_guard lock(mutex_);
  endpointPresent_ = present;
}

std::vector<AudioCaptureScript::Clock::time_point> AudioCaptureScript::StreamOpenTimes() const {
  std::lock_guard lock(mutex_);
  return openTimes_;
}

bool AudioCaptureScript::StepsUsedUp() const {
  std::lock_guard lock(mutex_);
  return steps_.empty();
}

bool AudioCaptureScript::EndpointPresent() const {
  std::lock_guard lock(mutex_);
  return endpointPresent_;
}

void AudioCaptureScript::RecordStreamOpened() {
  std::lock_guard lock(mutex_);
  openTimes_.push_back(Clock::now());
}

bool AudioCaptureScript::PeekStep(Step& step) const {
  std::lock_guard lock(mutex_);
  if (steps_.empty()) return false;
  // Copies the step, so the caller holds no reference into the queue once the lock is released.
  step = steps_.front();
  return true;
}

void AudioCaptureScript::TakeStep() {
  std::lock_guard lock(mutex_);
  if (!steps_.empty()) steps_.pop_front();
}

namespace {

// Holds at most one packet, already taken off the script, and keeps its samples alive for the
// reader. It does not track running: packets can be read whether or not SetRunning was called.
class ScriptStream final : public LoopbackStream {
 public:
  explicit ScriptStream(std::shared_ptr<AudioCaptureScript> script) : script_(std::move(script)) {}

  HRESULT SetRunning(bool) override { return failure_ != 0 ? failure_ : S_OK; }

  HRESULT PeekPacket(const BYTE*& data, UINT32& frames) override {
    data = nullptr;
    frames = 0;
    if (failure_ != 0) return failure_;
    // Repeated peeks return the held packet; only DropPacket lets the next step in.
    if (!held_) {
      AudioCaptureScript::Step step;
      if (!script_->PeekStep(step)) return S_OK;
      script_->TakeStep();
      // The failure is remembered, so each later call on this stream returns it too.
      if (step.failure != 0) {
        failure_ = step.failure;
        return failure_;
      }
      packet_ = std::move(step);
      held_ = true;
    }
    frames = packet_.frames;
    // For a silent packet data stays null while frames still gives its length, which is how the
    // reader tells a hole from an empty queue.
    if (!packet_.silent) data = reinterpret_cast<const BYTE*>(packet_.samples.data());
    return S_OK;
  }

  HRESULT DropPacket() override {
    held_ = false;
    return failure_ != 0 ? failure_ : S_OK;
  }

 private:
  std::shared_ptr<AudioCaptureScript> script_;
  AudioCaptureScript::Step packet_;
  bool held_ = false;
  HRESULT failure_ = 0;
};

class ScriptBackend final : public AudioBackend {
 public:
  explicit ScriptBackend(std::shared_ptr<AudioCaptureScript> script) : script_(std::move(script)) {}

  HRESULT DefaultRenderEndpoint(AudioEndpoint& endpoint) override {
    if (!script_->EndpointPresent()) return E_NOTFOUND;
    endpoint = AudioEndpoint{.sinkName = "script", .monitorSource = "script.monitor"};
    return S_OK;
  }

  HRESULT OpenLoopback(const AudioEndpoint&, std::unique_ptr<LoopbackStream>& stream) override {
    // Checked again because the endpoint may have been removed since it was looked up. A refused
    // open is not recorded in the open times.
    if (!script_->EndpointPresent()) return AUDCLNT_E_DEVICE_INVALIDATED;
    script_->RecordStreamOpened();
    stream = std::make_unique<ScriptStream>(script_);
    return S_OK;
  }

 private:
  std::shared_ptr<AudioCaptureScript> script_;
};

std::mutex gBackendMutex;
std::shared_ptr<AudioBackend> gScriptBackend;

}  // namespace

void InstallAudioCaptureScript(std::shared_ptr<AudioCaptureScript> script) {
  // Callers that already fetched a backend keep it through their shared pointer; the change only
  // affects later calls to CurrentAudioBackend.
  std::lock_guard lock(gBackendMutex);
  gScriptBackend = script ? std::make_shared<ScriptBackend>(std::move(script)) : nullptr;
}

std::shared_ptr<AudioBackend> CurrentAudioBackend() {
  {
    std::lock_guard lock(gBackendMutex);
    if (gScriptBackend) return gScriptBackend;
  }
  // Made on the first call that finds no script, so a process that has one installed throughout
  // never creates the sound server backend.
  static const std::shared_ptr<AudioBackend> pulse = MakePulseAudioBackend();
  return pulse;
}

}  // namespace brindle::platform
