// The request head parser and both body readers over an in-memory stream that hands the input
// out in pieces of a size chosen by the first byte, so that refills land everywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/http/http_body_reader.h"
#include "host/http/http_connection.h"
#include "host/http/http_request_parser.h"

namespace {

class MemoryStream final : public brindle::HttpStream {
 public:
  MemoryStream(std::string_view bytes, std::size_t pieceBytes) : bytes_(bytes), pieceBytes_(pieceBytes) {}
  int Receive(char* buffer, int length) override {
    const std::size_t count = std::min({bytes_.size(), pieceBytes_, static_cast<std::size_t>(length)});
    std::copy_n(bytes_.data(), count, buffer);
    bytes_.remove_prefix(count);
    return static_cast<int>(count);
  }
  int WaitForBytes() override { return bytes_.empty() ? 0 : 1; }
  bool SetReceiveTimeout(DWORD) override { return true; }
  int Send(const char*, int length) override { return length; }
  bool SendFile(HANDLE, DWORD, std::string_view) override { return true; }  // no files behind the parser
  void ShutdownSend() override {}

 private:
  std::string_view bytes_;
  std::size_t pieceBytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceBytes = 1 + data[0] % 64 * (data[0] >= 128 ? 300 : 1);
  MemoryStream stream(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), pieceBytes);
  brindle::HttpTimeouts timeouts;
  brindle::HttpConnection connection(stream, timeouts);
  for (int request = 0; request < 16; ++request) {
    brindle::HttpRequest parsed;
    if (brindle::ParseHttpRequest(connection, parsed) != 200) break;
    brindle::HttpRequestBody body(connection, parsed);
    std::size_t received = 0;
    const bool read = body.Read([&](const char*, std::size_t length) {
      received += length;
      return received < (1u << 20);
    });
    if (!read) break;
  }
  return 0;
}
