// The byte stream under one HTTP connection: a TCP socket in the server, memory in tests and
// the fuzzer.
#pragma once

#include <string_view>

#include "platform/windows.h"

namespace brindle {

class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Bytes received (> 0), 0 at the end of the stream, < 0 on an error or time-out.
  virtual int Receive(char* buffer, int length) = 0;
  // Waits as Receive does until a byte can be received, without taking it: > 0 when one is
  // there, 0 at the end of the stream, < 0 on an error or time-out.
  virtual int WaitForBytes() = 0;
  // Milliseconds one Receive may wait; false when it cannot be set.
  virtual bool SetReceiveTimeout(DWORD timeoutMs) = 0;
  // Bytes sent (> 0), or <= 0 on failure.
  virtual int Send(const char* data, int length) = 0;
  // Sends `head`, then `count` bytes of the open file from its current position, as one unit
  // (the operating system's file send); false on failure.
  virtual bool SendFile(HANDLE file, DWORD count, std::string_view head) = 0;
  // Ends the sending direction (FIN), keeping the receiving one.
  virtual void ShutdownSend() = 0;
};

}  // namespace brindle
