// One HTTP reply as handlers fill it; WriteHttpResponse sends it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/scoped_handle.h"

namespace brindle {

// Takes one piece of a body; false aborts the transfer.
using HttpBodySink = std::function<bool(const char* bytes, std::size_t length)>;
// Writes a whole body into the sink; true on success.
using HttpContentProvider = std::function<bool(const HttpBodySink& sink)>;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // insertion order
  std::string body;
  std::uint64_t contentLength = 0;  // used only with a content provider
  HttpContentProvider contentProvider;
  // A file reply's open file: the writer hands contentLength bytes of it, from where it was
  // opened, to the system's file send; contentProvider reads the same bytes for other callers.
  std::shared_ptr<ScopedHandle> bodyFile;
  // The serving server's stopping flag: long replies stop when it is set.
  const std::atomic<bool>* cancelFlag = nullptr;
};

// Replaces the value of the first header with exactly this name, else appends it.
void SetResponseHeader(HttpResponse& response, std::string_view name, std::string_view value);
// Sets the body and "Content-Type"; drops any content provider and body file.
void SetResponseBody(HttpResponse& response, std::string body, std::string_view contentType);

}  // namespace brindle
