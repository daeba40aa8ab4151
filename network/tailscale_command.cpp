#include "network/tailscale_command.h"

#include <algorithm>
#include <optional>

#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/known_folder.h"
#include "foundation/scoped_handle.h"
#include "network/tailscale_status.h"
#include "platform/kernel32/namedpipeapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Tailscale answers in milliseconds when its daemon is up; a stuck daemon must not stall the
// host's maintenance thread for longer than this.
constexpr ULONGLONG kTailscaleTimeoutMs = 8000;
// "status --json" of a large tailnet stays far below this; more means something is wrong.
constexpr std::size_t kMaxTailscaleOutputBytes = 0x400000;
constexpr DWORD kReadChunkBytes = 8192;
constexpr DWORD kPollIntervalMs = 20;
constexpr DWORD kExitWaitMs = 1000;

std::optional<std::u16string> TailscaleProgramPath() {
  const auto programFiles = KnownFolderPath(FOLDERID_ProgramFiles);
  if (!programFiles) return std::nullopt;
  return JoinPath(JoinPath(*programFiles, u"Tailscale"), u"tailscale.exe");
}

bool Fail(int state, const char* text, int* stateOut, std::string* message) {
  if (stateOut) *stateOut = state;
  if (message) *message = text;
  return false;
}

}  // namespace

bool RunTailscale(const std::string& arguments, std::string* output, int* state, std::string* message) {
  std::string collected;
  if (output) output->clear();
  if (state) *state = kTailscaleReady;

  const auto program = TailscaleProgramPath();
  if (!program) return Fail(kTailscaleNeedsUser, "Cannot locate Program Files", state, message);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE rawRead = nullptr, rawWrite = nullptr;
  const bool piped = CreatePipe(&rawRead, &rawWrite, &inheritable, 0);
  const ScopedHandle readEnd(rawRead);
  ScopedHandle writeEnd(rawWrite);
  if (!piped || !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    return Fail(kTailscaleNeedsUser, "Cannot create Tailscale pipe", state, message);
  }
  ScopedHandle nul(ValidHandleOrNull(CreateFileW(u"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = nul.get();
  std::u16string commandLine = u"\"" + *program + u"\" " + Utf8ToWide(arguments);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return Fail(kTailscaleNeedsUser, "Install Tailscale for Windows", state, message);
  }
  const ScopedHandle process(info.hProcess);
  const ScopedHandle thread(info.hThread);
  // Only the child holds the write end now, so its exit ends the pipe.
  writeEnd.reset();
  nul.reset();

  const ULONGLONG start = GetTickCount64();
  bool exceeded = false;
  for (;;) {
    if (GetTickCount64() - start >= kTailscaleTimeoutMs || collected.size() > kMaxTailscaleOutputBytes) {
      exceeded = true;
      break;
    }
    DWORD waiting = 0;
    if (!PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &waiting, nullptr)) break;
    if (waiting > 0) {
      char chunk[kReadChunkBytes];
      DWORD got = 0;
      if (!ReadFile(readEnd.get(), chunk, std::min(waiting, kReadChunkBytes), &got, nullptr) || got == 0) break;
      collected.append(chunk, got);
      continue;
    }
    if (WaitForSingleObject(process.get(), kPollIntervalMs) == WAIT_OBJECT_0) {
      // Ended: take what it wrote last, then stop.
      if (!PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) break;
    }
  }
  if (exceeded) {
    TerminateProcess(process.get(), 1);
    return Fail(kTailscaleReconnecting, "Tailscale timed out", state, message);
  }
  // A child that outlives the read (a failed read, or a write end it passed on) is ended too:
  // no Tailscale process stays behind once the call gives up on it.
  if (WaitForSingleObject(process.get(), kExitWaitMs) != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
  DWORD exitCode = 1;
  if (!GetExitCodeProcess(process.get(), &exitCode)) exitCode = 1;
  if (exitCode != 0) return Fail(kTailscaleReconnecting, "Tailscale command failed", state, message);
  if (output) *output = std::move(collected);
  return true;
}

}  // namespace brindle
