// The audio stand-in over PulseAudio: the default sink is the default render endpoint, and
// loopback capture records the sink's monitor source. Every wait on the server is bounded, so a
// server that hangs turns into an error and never into a caller that hangs.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/win_errors.h"
#include "platform/mmdevapi/audio_backend.h"
#include "platform/mmdevapi/audioclient.h"
#include "platform/mmdevapi/mmdeviceapi.h"

namespace brindle::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the server may take to answer one request before the call gives up.
constexpr auto kServerReplyTimeout = std::chrono::milliseconds(1000);
// How often a waiting caller looks at the reply (the lock is released in between).
constexpr auto kReplyPollStep = std::chrono::milliseconds(1);
constexpr pa_sample_spec kCaptureSpec{PA_SAMPLE_S16LE, 48000, 2};
// 20 ms of 16-bit stereo at 48 kHz: the buffer a loopback client asks for.
constexpr std::uint32_t kFragmentBytes = 960 * 4;

// A threaded main loop with one connected context. Every member function except the
// constructor and Connect runs with the loop locked (the Locked scope).
class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  ~PulseConnection() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // False when the server cannot be reached in time. Never starts a server of its own.
  bool Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Brindle");
    if (context_ == nullptr) return false;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    Locked locked(*this);
    return WaitFor([this] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  class Locked {
   public:
    explicit Locked(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Waits, unlocking in between, until `done` holds or the reply time is over (false).
  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kServerReplyTimeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(kReplyPollStep);
      pa_threaded_mainloop_lock(loop_);
    }
    return true;
  }

  // Waits for an operation to finish (false: it did not in time, or it could not be made); the
  // operation is released either way.
  bool Finish(pa_operation* operation) {
    if (operation == nullptr) return false;
    const bool done = WaitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
  }

  bool Alive() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }
  pa_context* context() const { return context_; }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Reads the server's default sink name (empty when it has none).
bool QueryDefaultSink(PulseConnection& connection, std::string& sinkName) {
  sinkName.clear();
  auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
    if (info != nullptr && info->default_sink_name != nullptr) *static_cast<std::string*>(userdata) = info->default_sink_name;
  };
  return connection.Finish(pa_context_get_server_info(connection.context(), onInfo, &sinkName));
}

bool QueryMonitorSource(PulseConnection& connection, const std::string& sinkName, std::string& monitor) {
  monitor.clear();
  auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
      *static_cast<std::string*>(userdata) = info->monitor_source_name;
    }
  };
  return connection.Finish(pa_context_get_sink_info_by_name(connection.context(), sinkName.c_str(), onSink, &monitor));
}

// One record stream of a monitor source on a connection of its own. The stream is invalidated
// when it fails, when the connection is lost, or when another sink becomes the default.
class PulseLoopbackStream final : public LoopbackStream {
 public:
  explicit PulseLoopbackStream(AudioEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

  ~PulseLoopbackStream() override {
    if (stream_ == nullptr) return;
    PulseConnection::Locked locked(connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  HRESULT Open() {
    if (!connection_.Connect()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    PulseConnection::Locked locked(connection_);
    pa_context* context = connection_.context();
    pa_context_set_subscribe_callback(context, &PulseLoopbackStream::OnServerEvent, this);
    if (!connection_.Finish(pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
            nullptr, nullptr))) {
      return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    // The endpoint may have stopped being the default since the enumerator looked.
    std::string current;
    if (!QueryDefaultSink(connection_, current)) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    if (current != endpoint_.sinkName) return AUDCLNT_E_DEVICE_INVALIDATED;

    stream_ = pa_stream_new(context, "Loopback", &kCaptureSpec, nullptr);
    if (stream_ == nullptr) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = kFragmentBytes;
    // Corked until Start; bound to this source, so a vanished sink fails the stream instead of
    // silently recording another one.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, endpoint_.monitorSource.c_str(), &attributes, flags) < 0) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    const bool settled = connection_.WaitFor([this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    return S_OK;
  }

  HRESULT SetRunning(bool running) override {
    PulseConnection::Locked locked(connection_);
    if (!Usable()) return AUDCLNT_E_DEVICE_INVALIDATED;
    pa_operation* operation = pa_stream_cork(stream_, running ? 0 : 1, nullptr, nullptr);
    if (operation == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    pa_operation_unref(operation);
    return S_OK;
  }

  HRESULT PeekPacket(const BYTE*& data, UINT32& frames) override {
    data = nullptr;
    frames = 0;
    PulseConnection::Locked locked(connection_);
    if (!Usable()) return AUDCLNT_E_DEVICE_INVALIDATED;
    const void* bytes = nullptr;
    std::size_t length = 0;
    if (pa_stream_peek(stream_, &bytes, &length) < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
    frames = static_cast<UINT32>(length / 4);
    data = static_cast<const BYTE*>(bytes);
    peeked_ = length;
    return S_OK;
  }

  HRESULT DropPacket() override {
    PulseConnection::Locked locked(connection_);
    if (!Usable()) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (peeked_ == 0) return S_OK;
    peeked_ = 0;
    return pa_stream_drop(stream_) < 0 ? AUDCLNT_E_DEVICE_INVALIDATED : S_OK;
  }

 private:
  bool Usable() const {
    return !defaultChanged_.load() && connection_.Alive() && stream_ != nullptr &&
           pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  // Runs on the loop's thread: a change of the server (its default sink among others) or of a
  // sink asks again which sink is the default.
  static void OnServerEvent(pa_context* context, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
    auto* self = static_cast<PulseLoopbackStream*>(userdata);
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
      auto* stream = static_cast<PulseLoopbackStream*>(userdata);
      const char* name = info != nullptr ? info->default_sink_name : nullptr;
      if (name == nullptr || stream->endpoint_.sinkName != name) stream->defaultChanged_.store(true);
    };
    if (pa_operation* operation = pa_context_get_server_info(context, onInfo, self)) pa_operation_unref(operation);
  }

  AudioEndpoint endpoint_;
  PulseConnection connection_;  // Declared before the stream it carries, so it outlives it.
  pa_stream* stream_ = nullptr;
  std::size_t peeked_ = 0;
  std::atomic<bool> defaultChanged_{false};
};

class PulseBackend final : public AudioBackend {
 public:
  HRESULT DefaultRenderEndpoint(AudioEndpoint& endpoint) override {
    PulseConnection connection;
    if (!connection.Connect()) return E_NOTFOUND;
    PulseConnection::Locked locked(connection);
    AudioEndpoint found;
    if (!QueryDefaultSink(connection, found.sinkName) || found.sinkName.empty()) return E_NOTFOUND;
    if (!QueryMonitorSource(connection, found.sinkName, found.monitorSource) || found.monitorSource.empty()) {
      return E_NOTFOUND;
    }
    endpoint = std::move(found);
    return S_OK;
  }

  HRESULT OpenLoopback(const AudioEndpoint& endpoint, std::unique_ptr<LoopbackStream>& stream) override {
    auto opened = std::make_unique<PulseLoopbackStream>(endpoint);
    const HRESULT result = opened->Open();
    if (FAILED(result)) return result;
    stream = std::move(opened);
    return S_OK;
  }
};

}  // namespace

std::shared_ptr<AudioBackend> MakePulseAudioBackend() { return std::make_shared<PulseBackend>(); }

}  // namespace brindle::platform
