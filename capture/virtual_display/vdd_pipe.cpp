#include "capture/virtual_display/vdd_pipe.h"

#include "platform/kernel32/named_pipe_client.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kAttempts = 3;
constexpr DWORD kPipeWaitMs = 1500;
constexpr DWORD kRetryPauseMs = 200;

}  // namespace

bool SendVddPipeCommand(const std::u16string& command) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Identification only: anyone may serve this name while the driver is not running, and such a
    // server must not act with the host's rights.
    HANDLE pipe = WaitNamedPipeW(kVddPipeName, kPipeWaitMs)
                      ? CreateFileW(kVddPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) {
      Sleep(kRetryPauseMs);
      continue;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(char16_t));
    DWORD written = 0;
    const bool sent = WriteFile(pipe, command.c_str(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(pipe);
    if (sent) return true;
  }
  return false;
}

}  // namespace brindle
