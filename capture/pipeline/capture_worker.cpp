// One capture worker: attaches to the input desktop, then runs attempts (open the display's
// session, capture, encode, pace) until stopped, until the input desktop changes (result 1) or
// until 15 attempts in a row failed (result 3).
#include <algorithm>
#include <thread>

#include "capture/encode_limits/encode_size.h"
#include "capture/hresult_error.h"
#include "capture/pipeline/input_desktop_state.h"
#include "capture/pipeline/pipeline_state.h"
#include "capture/pipeline/worker_encoder.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// How a capture loop ended.
enum class LoopEnd { kStop, kSwitch, kRefresh, kFailed, kDesktopChanged };

// Turns one display into a paced stream of encoded frames on a thread attached to the input
// desktop. Each attempt takes a pending switch request or the current display, opens a session for
// it and hands session and encoder to a capture loop, which captures, encodes and waits until
// something ends it. How the loop ended decides between another attempt, a fresh worker and giving
// up. Failure counts and the current display live in the shared state, so they carry over between
// attempts, while switch requests pass through the control block under its mutex.
struct EncodeSize {
  int width = 0;
  int height = 0;
  bool operator==(const EncodeSize&) const = default;
};

// At least 1, because the result divides 1000000 to give the frame interval.
int CaptureFps(const SessionStats& stats) { return std::max(1, stats.captureFps.load()); }

// The frame rate is an input to the size, so a changed rate alone can give another size. The
// capture loop recomputes it in each round and ends when it no longer matches the session.
EncodeSize EncodeSizeFor(const CaptureWorkerContext& context, const DisplayInfo& display, int fps) {
  const RECT& r = display.desktopRect;
  const EncodeLevelLimits& limits = context.arguments.levelLimits;
  const std::int64_t size =
      ChooseEncodeSize(r.right - r.left, r.bottom - r.top, fps, limits, limits.clientMaxWidth, limits.clientMaxHeight);
  return {EncodeWidthOf(size), EncodeHeightOf(size)};
}

// Without an opener this returns null and leaves `error` empty; the callers then report their own
// general text.
std::unique_ptr<CaptureSource> OpenSession(const CaptureWorkerContext& context, const DisplayInfo& display,
                                           EncodeSize size, std::string* error) {
  const auto& open = context.environment.openSession;
  if (!open) return nullptr;
  return open(display, error, size.width, size.height);
}

void SetStatsError(SessionStats& stats, const std::string& text) {
  std::lock_guard lock(stats.mutex);
  stats.error = text;
}

void RecordBackend(SessionStats& stats, const CaptureSource& session) {
  std::lock_guard lock(stats.mutex);
  stats.capture = session.BackendName();
  stats.colorConvert = session.ConversionPathName();
}

// Clears the error text as well, so a message from an earlier failed attempt disappears once an
// encoder is open.
void RecordEncoderOpened(SessionStats& stats, const WorkerEncoder& encoder, const CaptureSource& session,
                         std::int32_t bitrate) {
  std::lock_guard lock(stats.mutex);
  stats.encoder = encoder.Name();
  stats.frameWidth = session.OutputWidth();
  stats.frameHeight = session.OutputHeight();
  stats.targetBitrate = bitrate;
  stats.error.clear();
}

// One open session's capture loop and the state it keeps between iterations.
class CaptureLoop {
 public:
  // Holds references only: context, session and encoder have to outlive the loop. RunAttempt
  // closes the last two after Run returns.
  CaptureLoop(CaptureWorkerContext& context, CaptureSource& session, WorkerEncoder& encoder)
      : context_(context), stats_(*context.arguments.stats), session_(session), encoder_(encoder) {}

  LoopEnd Run();
  const std::string& FailureMessage() const { return failureMessage_; }

 private:
  void ReportSessionState();
  // False when the attempt failed for want of an encoder.
  bool EncodeFrame(int fps, bool newFrame, PipelineClock::time_point captureTime);
  // False when stop or a switch request ended the wait.
  bool Pace(bool encoded, bool newFrame, int fps, std::int64_t intervalUs, int refresh, PipelineClock::time_point t0,
            PipelineClock::time_point captureTime);

  CaptureWorkerContext& context_;
  SessionStats& stats_;
  CaptureSource& session_;
  WorkerEncoder& encoder_;
  std::string failureMessage_;
  std::string backendName_;
  // Stays true after the first new frame, which lets later rounds encode the session's last
  // picture again when the screen is still.
  bool haveFrame_ = false;
  int idleCounter_ = 0;
  std::optional<double> previousTimestampUs_;
  int previousTimestampFps_ = 0;
  // The capture time of the last frame that encoded without error, not the time its encoding
  // ended.
  std::optional<PipelineClock::time_point> lastEncode_;
  std::optional<PipelineClock::time_point> due_;
  int previousFps_ = 0;
};

// Sends cursor callbacks on changes only. The last values sent are kept in the shared state, so
// reopening a session with the same cursor sends nothing, whereas the backend name is kept per
// loop.
void CaptureLoop::ReportSessionState() {
  CaptureSharedState& shared = context_.shared;
  const PipelineCallbacks& callbacks = context_.arguments.callbacks;
  if (backendName_ != session_.BackendName()) {
    backendName_ = session_.BackendName();
    RecordBackend(stats_, session_);
  }
  if (session_.CursorEmbedded() != shared.cursorEmbedded) {
    shared.cursorEmbedded = session_.CursorEmbedded();
    if (callbacks.sendCursorEmbedded) callbacks.sendCursorEmbedded(shared.cursorEmbedded);
  }
  if (shared.cursorName != session_.CursorName()) {
    shared.cursorName = session_.CursorName();
    if (callbacks.sendCursorShape) callbacks.sendCursorShape(shared.cursorName);
  }
}

// Each round checks for a switch, then the size, and only then captures, so no frame is spent on a
// display or size that is about to be dropped. Stop is checked at the end of a round.
LoopEnd CaptureLoop::Run() {
  backendName_ = session_.BackendName();
  RecordBackend(stats_, session_);
  const DisplayInfo& display = context_.shared.currentDisplay;
  for (;;) {
    const PipelineClock::time_point t0 = PipelineClock::now();
    if (SwitchPending(context_.control)) return LoopEnd::kSwitch;
    const int fps = CaptureFps(stats_);
    const EncodeSize size = EncodeSizeFor(context_, display, fps);
    // A session must report exactly the size it was opened with, otherwise the loop ends here
    // before its first capture.
    if (size != EncodeSize{session_.OutputWidth(), session_.OutputHeight()}) return LoopEnd::kRefresh;
    // Whole microseconds, rounded down: 60 fps gives 16666.
    const std::int64_t intervalUs = 1000000 / fps;
    const int refresh = display.refreshRate < 1 ? 60 : static_cast<int>(display.refreshRate);

    // The counter is 6 after a new frame and drops by one with each encoded repeat down to 0, so
    // the repeat interval can depend on how long the picture has been still.
    const int idleIntervalMs = IdleRepeatInterval(idleCounter_);
    std::optional<std::int64_t> sinceEncodeUs;
    if (lastEncode_) {
      sinceEncodeUs = std::chrono::duration_cast<std::chrono::microseconds>(t0 - *lastEncode_).count();
    }
    const int budgetMs = CaptureWaitBudgetMs({.haveFrame = haveFrame_,
                                              .keyframeRequested = stats_.keyframeRequested.load(),
                                              .sinceLastEncodeUs = sinceEncodeUs,
                                              .idleIntervalMs = idleIntervalMs,
                                              .frameIntervalUs = intervalUs});
    std::string error;
    const int result = session_.CaptureFrame(budgetMs, stats_.showCursor.load(), &error);
    const PipelineClock::time_point captureTime = PipelineClock::now();
    // Comes before the result is examined, so a backend or cursor change is reported even when
    // this capture ends the loop.
    ReportSessionState();

    bool newFrame = false;
    if (result == kCaptureDesktopChanged) return LoopEnd::kDesktopChanged;
    if (result == kCaptureError) {
      failureMessage_ = error;
      return LoopEnd::kFailed;
    }
    if (result == kCaptureRecreate) return LoopEnd::kRefresh;
    if (result == kCaptureNewFrame) {
      newFrame = true;
      haveFrame_ = true;
      idleCounter_ = 6;
    }

    bool encoded = false;
    const bool idlePassed = !lastEncode_ || captureTime - *lastEncode_ >= std::chrono::milliseconds(idleIntervalMs);
    // Until a first frame has arrived there is nothing to encode, so a keyframe request stays set
    // and is served with that frame.
    if (haveFrame_ && (newFrame || stats_.keyframeRequested.load() || idlePassed)) {
      if (!EncodeFrame(fps, newFrame, captureTime)) return LoopEnd::kFailed;
      encoded = true;
    }
    // Pace returns false for stop and for a switch alike; the stop token tells them apart, and
    // stop wins when both are present.
    if (!Pace(encoded, newFrame, fps, intervalUs, refresh, t0, captureTime)) {
      return context_.stop.stop_requested() ? LoopEnd::kStop : LoopEnd::kSwitch;
    }
    previousFps_ = fps;
    if (context_.stop.stop_requested()) return LoopEnd::kStop;
  }
}

bool CaptureLoop::EncodeFrame(int fps, bool newFrame, PipelineClock::time_point captureTime) {
  const std::int32_t bitrate = std::max(kMinPipelineBitrate, context_.control.bitrate.load());
  // Read and cleared in one step, so a request that arrives during this encode is kept for the
  // next frame. If opening the encoder fails below, the taken request is still met, because the
  // first frame of a new encoder is a keyframe.
  bool keyframe = stats_.keyframeRequested.exchange(false);
  // May close the encoder, so it has to precede the IsOpen check, which then opens one that suits
  // the current rate and frame kind.
  encoder_.CloseIfUnfit(fps, session_.CpuOutput());
  if (encoder_.IsOpen()) {
    encoder_.SetBitrate(bitrate);
    std::lock_guard lock(stats_.mutex);
    stats_.targetBitrate = bitrate;
  } else {
    std::string error;
    if (!encoder_.Open(session_, context_.shared.currentDisplay.vendorId, fps, bitrate, &error)) {
      SetStatsError(stats_, error);
      failureMessage_ = error;
      return false;
    }
    RecordEncoderOpened(stats_, encoder_, session_, bitrate);
    keyframe = true;
  }

  const double captureUs = std::chrono::duration<double, std::micro>(captureTime - context_.shared.startTime).count();
  const double timestampUs =
      SmoothTimestampUs(captureUs, previousTimestampUs_, newFrame, fps == previousTimestampFps_, fps);
  const std::uint32_t rtpTimestamp = RtpTimestampOf(timestampUs);
  // A frame counts as a repeat only if the picture is old and no keyframe is due; a keyframe of an
  // unchanged picture is encoded in full.
  const bool repeat = !newFrame && !keyframe;
  const PipelineClock::time_point encodeStart = PipelineClock::now();
  const PipelineCallbacks& callbacks = context_.arguments.callbacks;
  // Captures locals by reference, so it is valid only during the Encode call below. The sink runs
  // before the stats lock is taken and cannot hold up readers of the stats.
  const EncodedFrameCallback output = [&](const EncodedVideoFrame& frame) {
    // The unit's own stamp: a transform with frame lag hands out an earlier input's unit here.
    if (callbacks.videoSink) callbacks.videoSink(frame, static_cast<std::uint32_t>(frame.timestamp));
    std::lock_guard lock(stats_.mutex);
    stats_.targetBitrate = bitrate;
    ++stats_.framesEncoded;
    stats_.totalEncodeTime += std::chrono::duration<double>(PipelineClock::now() - encodeStart).count();
  };
  std::string error;
  // A failed encode does not end the attempt. The request is set again so that the next round
  // encodes even without a new frame, through a newly opened encoder if one can be had. The
  // failure count and the timestamps keep their old values.
  if (!encoder_.Encode(session_, rtpTimestamp, keyframe, repeat, output, &error)) {
    SetStatsError(stats_, error);
    encoder_.CloseAsFailed();
    stats_.keyframeRequested = true;
    return true;
  }
  lastEncode_ = captureTime;
  if (!newFrame && idleCounter_ > 0) --idleCounter_;
  previousTimestampUs_ = timestampUs;
  previousTimestampFps_ = fps;
  // Only an encoded frame proves the attempt works: a session that captures but can never encode
  // must still run out of attempts and tell the session.
  context_.shared.failureCount = 0;
  context_.shared.restartCount = 0;
  return true;
}

// After an encode, waits for the next due time, or not at all if that has passed. Without one, it
// waits only if the round took less than a frame interval, since the capture call may already have
// used up that time.
bool CaptureLoop::Pace(bool encoded, bool newFrame, int fps, std::int64_t intervalUs, int refresh,
                       PipelineClock::time_point t0, PipelineClock::time_point captureTime) {
  const PipelineClock::time_point now = PipelineClock::now();
  const std::chrono::microseconds interval(intervalUs);
  if (encoded) {
    const PipelineClock::time_point next = NextDueTime({.now = now,
                                                        .captureTime = captureTime,
                                                        .frameIntervalUs = intervalUs,
                                                        .fps = fps,
                                                        .refreshRate = refresh,
                                                        .newFrame = newFrame,
                                                        .previousFps = previousFps_,
                                                        .previousDue = due_});
    due_ = next;
    if (next > now) return WaitUntil(context_, next, true);
    return true;
  }
  // At 60 fps a round of 4000 µs waits min(16666, 16000) = 16000 µs; at 120 fps the wait is 8333
  // µs. A round of a full interval or more goes straight on.
  if (now - t0 < interval) {
    return WaitUntil(context_, now + std::min<std::chrono::microseconds>(interval, std::chrono::milliseconds(16)),
                     true);
  }
  return true;
}

// Takes a pending switch request, opens its display with an encoder and makes it current.
// Empty: go on with the capture loop on `session`; otherwise the attempt's outcome.
enum class SwitchOutcome { kCapture, kRetryAttempt, kRestartWorker };

// `number` identifies the request, so that a newer or abandoned one can be recognised after the
// slow opening, which runs without the control mutex.
SwitchOutcome OpenSwitchedDisplay(CaptureWorkerContext& context, const DisplayInfo& display, std::uint64_t number,
                                  std::unique_ptr<CaptureSource>& session, WorkerEncoder& encoder) {
  SessionStats& stats = *context.arguments.stats;
  PipelineControl& control = context.control;
  const int fps = CaptureFps(stats);
  const std::int32_t bitrate = std::max(kMinPipelineBitrate, control.bitrate.load());
  std::string sessionError;
  std::string encoderError;
  session = OpenSession(context, display, EncodeSizeFor(context, display, fps), &sessionError);
  if (session) encoder.Open(*session, display.vendorId, fps, bitrate, &encoderError);

  if (!session && GetInputDesktopState().differentDesktop) {
    // The desktop moved under us: the next worker opens the display from the new desktop.
    std::lock_guard lock(control.mutex);
    // Puts the request back only if it is still the latest one. With number 4, a counter of 5 or
    // an abandoned request of 4 leaves it dropped. Checking and storing under one lock keeps a
    // newer request from being overwritten.
    if (!control.pendingDisplay && control.requestCounter == number && control.abandonedRequest < number) {
      control.pendingDisplay = display;
    }
    return SwitchOutcome::kRestartWorker;
  }
  if (session && encoder.IsOpen()) {
    {
      std::lock_guard lock(control.mutex);
      // Checked under the same lock that publishes success, so a request cannot be abandoned
      // between the two. The current display is still the old one here, and the next attempt opens
      // that.
      if (control.abandonedRequest >= number) {
        encoder.Close();
        session.reset();
        return SwitchOutcome::kRetryAttempt;
      }
      context.shared.currentDisplay = display;
      context.shared.failureCount = 0;
      stats.keyframeRequested = true;
      control.takenRequest = number;
      control.lastSwitchOk = true;
    }
    RecordEncoderOpened(stats, encoder, *session, bitrate);
    if (context.arguments.callbacks.displayRectChanged)
      context.arguments.callbacks.displayRectChanged(display.desktopRect);
    control.wakeup.notify_all();
    return SwitchOutcome::kCapture;
  }
  encoder.Close();
  session.reset();
  // The encoder is tried only when the session opened, so at most one of the two steps has failed
  // and its text is used.
  std::string message = !sessionError.empty() ? sessionError : encoderError;
  SetStatsError(stats, message.empty() ? "Failed to open target display" : message);
  {
    std::lock_guard lock(control.mutex);
    // A failed request is marked as taken too, so it is answered rather than left open. The
    // current display and the failure count stay as they were, and the next attempt returns to the
    // old display.
    control.takenRequest = number;
    control.lastSwitchOk = false;
  }
  control.wakeup.notify_all();
  return SwitchOutcome::kRetryAttempt;
}

// One attempt; empty while the worker goes on with another attempt.
std::optional<int> RunAttempt(CaptureWorkerContext& context) {
  SessionStats& stats = *context.arguments.stats;
  CaptureSharedState& shared = context.shared;
  std::optional<DisplayInfo> request;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(context.control.mutex);
    if (context.control.pendingDisplay) {
      request = std::move(context.control.pendingDisplay);
      // Moving from an optional leaves it engaged, so without the reset the same request would
      // still appear pending. The number is read under the same lock and therefore belongs to this
      // request.
      context.control.pendingDisplay.reset();
      number = context.control.requestCounter;
    }
  }

  WorkerEncoder encoder(context.environment.encoders.get(), context.arguments.isHevc, context.arguments.profile);
  std::unique_ptr<CaptureSource> session;
  bool failed = false;
  std::string message;
  LoopEnd end = LoopEnd::kFailed;
  if (request) {
    const SwitchOutcome outcome = OpenSwitchedDisplay(context, *request, number, session, encoder);
    if (outcome == SwitchOutcome::kRestartWorker) return kWorkerRestart;
    if (outcome == SwitchOutcome::kRetryAttempt) return std::nullopt;
  } else {
    const int fps = CaptureFps(stats);
    session = OpenSession(context, shared.currentDisplay, EncodeSizeFor(context, shared.currentDisplay, fps), &message);
    failed = session == nullptr;
  }
  if (session) {
    CaptureLoop loop(context, *session, encoder);
    end = loop.Run();
    failed = end == LoopEnd::kFailed;
    message = loop.FailureMessage();
  }
  // The encoder was opened on this session, so it is closed before the session goes.
  encoder.Close();
  session.reset();
  if (end == LoopEnd::kDesktopChanged) return kWorkerRestart;

  if (failed) {
    // A failure caused by a desktop change is not counted here; the worker ends and the supervisor
    // counts a restart instead.
    if (GetInputDesktopState().differentDesktop) return kWorkerRestart;
    ++shared.failureCount;
    SetStatsError(stats, message.empty() ? "Windows capture failed" : message);
  }
  if (context.stop.stop_requested()) return kWorkerStopped;
  if (SwitchPending(context.control)) {
    // A waiting switch starts with a clean count, so failures of the old display do not use up the
    // attempts of the new one.
    shared.failureCount = 0;
    return std::nullopt;
  }
  // Reached after a refresh, for example when the size no longer fits or the session must be
  // recreated. The display data is read again before the next attempt computes a size from it.
  if (!failed) {
    shared.failureCount = 0;
    RefreshPipelineDisplay(context);
    return std::nullopt;
  }
  if (shared.failureCount >= kMaxCaptureFailures) return kWorkerGaveUp;
  // A switch request cuts the delay short and makes refreshing the old display pointless.
  WaitUntil(context, PipelineClock::now() + kFailedAttemptDelay, true);
  if (!SwitchPending(context.control)) RefreshPipelineDisplay(context);
  return std::nullopt;
}

}  // namespace

int RunCaptureWorker(CaptureWorkerContext& context, DesktopSlot& desktopSlot, bool afterRestart) {
  InputDesktopStatus status = SwitchThreadToInputDesktop(&desktopSlot);
  // Retries only errors that may pass. Success, error 0, access denied and busy end the loop at
  // once; of these only busy makes the worker give up its attachment below, while the others go on
  // to capture.
  for (int retry = 0;
       retry < kAttachRetries && !status.onInputDesktop && status.error != 0 && status.error != ERROR_ACCESS_DENIED &&
       status.error != ERROR_BUSY && !context.stop.stop_requested();
       ++retry) {
    WaitUntil(context, PipelineClock::now() + kAttachRetryDelay, false);
    status = SwitchThreadToInputDesktop(&desktopSlot);
  }
  if (context.stop.stop_requested()) return kWorkerStopped;
  if (!status.onInputDesktop && status.error == ERROR_BUSY) {
    SetStatsError(*context.arguments.stats,
                  FormatHresultError(HresultFromWin32(ERROR_BUSY), "Switch to secure desktop"));
    return kWorkerAttachFailed;
  }

  // Keeps display and system awake until the matching call at the end. The state belongs to the
  // calling thread, so this same thread has to clear it.
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  // Above normal so that a busy desktop does not starve the capture cadence; refused without the
  // right to raise priorities, which changes nothing else.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  // Each successful RoInitialize, including one that finds the thread already initialized, needs
  // one RoUninitialize; a failed one must have none.
  const bool roInitialized = SUCCEEDED(RoInitialize(RO_INIT_MULTITHREADED));
  if (afterRestart && !SwitchPending(context.control)) RefreshPipelineDisplay(context);

  int result = kWorkerStopped;
  while (!context.stop.stop_requested()) {
    if (const std::optional<int> outcome = RunAttempt(context)) {
      result = *outcome;
      break;
    }
  }
  // By now RunAttempt has returned and its session and encoder are destroyed, so they do not
  // outlive the runtime's initialization on this thread.
  if (roInitialized) RoUninitialize();
  SetThreadExecutionState(ES_CONTINUOUS);
  return result;
}

}  // namespace brindle
