// The receive side of one HTTP connection: a 16 KiB buffer over the stream, the request's
// absolute deadline, and line reading within a byte budget.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/http/http_limits.h"
#include "host/http/http_stream.h"

namespace brindle {

enum class HttpLineResult { kOk, kTooLong, kBadEnding, kLost };

class HttpConnection {
 public:
  HttpConnection(HttpStream& stream, const HttpTimeouts& timeouts);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  HttpStream& stream() { return stream_; }
  const HttpTimeouts& timeouts() const { return timeouts_; }

  // The next wait for a request is the connection's first: the flag is cleared once its first
  // byte is there, before that byte is taken, and left set when none comes.
  void PublishFirstRequestWait(std::atomic<bool>* awaitingFirstRequest) { awaitingFirstRequest_ = awaitingFirstRequest; }
  // From now on, a wait for the first byte of a request is published here: the tick it began,
  // 0 again once a byte came (null: not published).
  void PublishRequestWait(std::atomic<std::uint64_t>* waitingSinceMs) { waitingSinceMs_ = waitingSinceMs; }
  // Waits for the first byte of the next request unless unread bytes are there; false when the
  // stream ends or the receive time-out passes first.
  bool WaitForRequestStart();

  // Receives more bytes after the unread ones; false on end of stream, error, time-out or a
  // passed deadline.
  bool FillRecvBuffer();
  std::string_view Unread() const { return std::string_view(buffer_ + begin_, end_ - begin_); }
  void Consume(std::size_t count) { begin_ += count; }

  // The whole of what follows must arrive within timeoutMs from now, across any number of refills.
  void SetRequestDeadline(DWORD timeoutMs);
  // No deadline; each receive waits at most the socket time-out.
  void ClearRequestDeadline();
  // Sets the time-out of the next receives when not already set (one setsockopt per change).
  bool SetReceiveTimeout(DWORD timeoutMs);

  // One line up to LF, refilling as needed; the line is returned without CR LF and its bytes are
  // taken from `budget`. kTooLong when the line would exceed the budget, kBadEnding for an LF
  // without CR, kLost when the stream ends or the deadline passes.
  HttpLineResult ReadHttpLine(std::size_t& budget, std::string* line);

  // Sends everything in pieces of at most 64 KiB; false when any send fails.
  bool SendAll(const char* data, std::size_t length);

 private:
  HttpStream& stream_;
  const HttpTimeouts& timeouts_;
  char buffer_[kHttpReceiveBufferBytes];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t deadlineMs_ = 0;  // GetTickCount64 value; 0 = none
  DWORD receiveTimeoutMs_ = 0;    // what the stream was last set to; 0 = not known
  std::atomic<bool>* awaitingFirstRequest_ = nullptr;
  std::atomic<std::uint64_t>* waitingSinceMs_ = nullptr;
};

}  // namespace brindle
