// Back end of TransmitFile: Linux descriptors and plain buffers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ws2_32_backend {

struct FileSend {
  const void* head = nullptr;
  std::size_t headLength = 0;
  int fileFd = -1;          // -1: no file
  std::uint64_t fileBytes = 0;  // from the file's current position; 0 = to its end
  const void* tail = nullptr;
  std::size_t tailLength = 0;
};

// 0, or the Winsock error; ERROR_HANDLE_EOF when the file ended early. `copy` (may be null)
// receives every byte that left, for the send seam's observers.
int SendFileUnit(int socketFd, const FileSend& unit, std::string* copy);

}  // namespace ws2_32_backend
