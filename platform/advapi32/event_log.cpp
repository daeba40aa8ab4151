/*
 * Writes Windows event reports as JSON lines to a file in the machine model. RegisterEventSourceW
 * wraps the source name in a kernel object and returns its handle; ReportEventW looks the name up
 * through that handle and appends one line per event; DeregisterEventSource drops the handle. The
 * log file is opened and closed within each report, so the handle holds no file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/advapi32/winbase_eventlog.h"
#include "platform/base/kernel_object.h"
#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

class EventSource final : public KernelObject {
 public:
  explicit EventSource(std::string name) : KernelObject(ObjectType::kOther), name(std::move(name)) {}
  const std::string name;
};

// The type kOther alone does not prove that a handle is an event source, so the cast decides. The
// last error is set here, which lets callers simply return FALSE.
std::shared_ptr<EventSource> LookupSource(HANDLE handle) {
  auto source = std::dynamic_pointer_cast<EventSource>(LookupHandle(handle, ObjectType::kOther));
  if (!source) SetLastError(ERROR_INVALID_HANDLE);
  return source;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  // Only the local machine is supported; a null or an empty server name both mean that.
  if ((lpUNCServerName != nullptr && lpUNCServerName[0] != u'\0') || lpSourceName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return InsertHandle(std::make_shared<EventSource>(Utf16ToUtf8(lpSourceName)));
}

BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, void*, WORD wNumStrings, DWORD,
                  LPCWSTR* lpStrings, LPVOID) {
  auto source = LookupSource(hEventLog);
  if (!source) return FALSE;
  if (wNumStrings > 0 && lpStrings == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string line = "{\"source\":" + JsonText(source->name) + ",\"type\":" + std::to_string(wType) +
                     ",\"category\":" + std::to_string(wCategory) + ",\"id\":" + std::to_string(dwEventID) +
                     ",\"strings\":[";
  for (WORD i = 0; i < wNumStrings; ++i) {
    if (i > 0) line += ",";
    // A null entry is written as an empty string, so the strings after it keep their positions.
    line += JsonText(lpStrings[i] == nullptr ? std::string() : Utf16ToUtf8(lpStrings[i]));
  }
  line += "]}\n";
  const int descriptor =
      open((MachineFolder("eventlog") + "/Application.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The line goes out in one write on an O_APPEND descriptor, so it lands at the current end of
  // the file even when other processes log too. A short write counts as failure.
  const bool written = write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(descriptor);
  return written ? TRUE : FALSE;
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
  // Checking the kind first keeps this call from removing a handle that belongs to some other
  // object.
  if (!LookupSource(hEventLog)) return FALSE;
  RemoveHandle(hEventLog);
  return TRUE;
}
