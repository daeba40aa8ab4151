#include "host/http/http_connection.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brindle {

HttpConnection::HttpConnection(HttpStream& stream, const HttpTimeouts& timeouts)
    : stream_(stream), timeouts_(timeouts) {}

bool HttpConnection::SetReceiveTimeout(DWORD timeoutMs) {
  if (timeoutMs == receiveTimeoutMs_) return true;
  if (!stream_.SetReceiveTimeout(timeoutMs)) {
    receiveTimeoutMs_ = 0;
    return false;
  }
  receiveTimeoutMs_ = timeoutMs;
  return true;
}

void HttpConnection::SetRequestDeadline(DWORD timeoutMs) { deadlineMs_ = GetTickCount64() + timeoutMs; }

void HttpConnection::ClearRequestDeadline() {
  deadlineMs_ = 0;
  SetReceiveTimeout(timeouts_.socketMs);
}

bool HttpConnection::WaitForRequestStart() {
  if (!Unread().empty()) return true;
  if (awaitingFirstRequest_ != nullptr) {
    // Waiting here without taking a byte leaves the request's bytes where the server can see
    // them until the flag is cleared, so it never mistakes a connection in the middle of its
    // first request for one whose client has left.
    std::atomic<bool>* const awaiting = std::exchange(awaitingFirstRequest_, nullptr);
    if (stream_.WaitForBytes() <= 0) return false;
    awaiting->store(false);
    return FillRecvBuffer();
  }
  // GetTickCount64 is 0 only in the first millisecond after boot; 1 keeps "waiting" visible then.
  if (waitingSinceMs_ != nullptr) waitingSinceMs_->store(std::max<std::uint64_t>(GetTickCount64(), 1));
  const bool received = FillRecvBuffer();
  if (waitingSinceMs_ != nullptr) waitingSinceMs_->store(0);
  return received;
}

bool HttpConnection::FillRecvBuffer() {
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == sizeof(buffer_)) return true;  // full: the caller has unread bytes to take first
  if (deadlineMs_ != 0) {
    const std::uint64_t now = GetTickCount64();
    if (now >= deadlineMs_) return false;
    // The deadline is absolute: each receive may only wait for what is left of it.
    const std::uint64_t left = deadlineMs_ - now;
    if (!SetReceiveTimeout(static_cast<DWORD>(std::min<std::uint64_t>(left, timeouts_.socketMs)))) return false;
  }
  const int received = stream_.Receive(buffer_ + end_, static_cast<int>(sizeof(buffer_) - end_));
  if (received <= 0) return false;
  end_ += static_cast<std::size_t>(received);
  return true;
}

HttpLineResult HttpConnection::ReadHttpLine(std::size_t& budget, std::string* line) {
  line->clear();
  for (;;) {
    const std::string_view unread = Unread();
    const std::size_t allowed = budget - line->size();  // bytes this line may still take, LF included
    const std::size_t scan = std::min(unread.size(), allowed);
    const std::size_t lf = unread.substr(0, scan).find('\n');
    if (lf != std::string_view::npos) {
      line->append(unread.data(), lf);
      Consume(lf + 1);
      budget -= line->size() + 1;
      if (line->empty() || line->back() != '\r') return HttpLineResult::kBadEnding;
      line->pop_back();
      return HttpLineResult::kOk;
    }
    if (unread.size() >= allowed) return HttpLineResult::kTooLong;
    line->append(unread);
    Consume(unread.size());
    if (!FillRecvBuffer()) return HttpLineResult::kLost;
  }
}

bool HttpConnection::SendAll(const char* data, std::size_t length) {
  while (length > 0) {
    const int piece = static_cast<int>(std::min(length, kHttpSendPieceBytes));
    const int sent = stream_.Send(data, piece);
    if (sent < 1) return false;
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace brindle
