#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/system_modules.h"
#include "platform/kernel32/winnt_version.h"

namespace {

// The Secure Attention Sequence of sas.dll: what the system would do is recorded.
void SendSasRecorded(BOOL asUser) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string line =
      std::to_string(getpid()) + " " + std::to_string(asUser) + " " + std::to_string(now) + "\n";
  const int descriptor = open((brindle::platform::MachineFolder("sas") + "/calls").c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor < 0) return;
  (void)!write(descriptor, line.data(), line.size());
  close(descriptor);
}

bool AlwaysExported() { return true; }

struct SystemModule {
  const char16_t* name;
  const char* exportName;
  FARPROC exported;
  bool (*isExported)();  // a function a system version may lack
};

const SystemModule kModules[] = {
    {u"sas.dll", "SendSAS", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SendSasRecorded)), &AlwaysExported},
    {u"ntdll.dll", "RtlGetVersion", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RtlGetVersion)), &brindle::platform::HasConfiguredVersion},
};

// Module handles are the table's entries themselves.
const SystemModule* ModuleOf(HMODULE module) {
  for (const SystemModule& entry : kModules) {
    if (module == static_cast<const void*>(&entry)) return &entry;
  }
  return nullptr;
}

}  // namespace

namespace brindle::platform {

HMODULE LoadSystemModule(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string file(name);
  const auto slash = file.find_last_of(u"\\/");
  if (slash != std::u16string::npos) file = file.substr(slash + 1);
  for (const SystemModule& entry : kModules) {
    if (EqualsIgnoringCase(file, entry.name)) return const_cast<void*>(static_cast<const void*>(&entry));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

bool IsSystemModule(HMODULE module) { return ModuleOf(module) != nullptr; }

}  // namespace brindle::platform

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  const SystemModule* module = ModuleOf(hModule);
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (lpProcName == nullptr || std::strcmp(lpProcName, module->exportName) != 0 || !module->isExported()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return module->exported;
}
