// Brindle-setup.exe: the setup program people download. It carries the install tree as its
// payload resource, unpacks Brindle.exe from it into a protected temporary folder, and runs that
// in setup mode with its own arguments, so one file installs everything.
#include <string>

#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/process_utilities.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/windows.h"
#include "setup/payload/installer_payload.h"
#include "setup/update/private_work_folder.h"

using namespace brindle;

namespace {

// The unpacked folder goes on every way out.
class Unpacked {
 public:
  ~Unpacked() {
    if (!folder.empty()) DeleteTree(folder);
  }
  std::u16string folder;
};

std::u16string ProgramIn(const std::u16string& folder) {
  const std::u16string nested = JoinPath(JoinPath(folder, u"Brindle"), u"Brindle.exe");
  return IsRegularFile(nested) ? nested : JoinPath(folder, u"Brindle.exe");
}

// Elevated: the protected staging folder the install itself uses. Otherwise a fresh folder in
// the user's owner-only working folder, where nobody else can change the program before it runs.
bool Unpack(const std::u16string& self, Unpacked& unpacked, std::u16string* error) {
  if (IsProcessElevated()) return ExtractInstallerPayload(self, &unpacked.folder, error);
  std::string workError;
  const std::u16string work = PreparePrivateWorkFolder(u"BrindleSetup", workError);
  if (work.empty()) {
    *error = Utf8ToWide(workError);
    return false;
  }
  const std::u16string folder = JoinPath(work, u"run-" + Utf8ToWide(std::to_string(GetCurrentProcessId())));
  DeleteTree(folder);  // A leftover of an earlier run with this process id.
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    *error = u"Could not create the setup working folder.";
    return false;
  }
  unpacked.folder = folder;
  return ExtractInstallerPayloadInto(self, folder, error);
}

}  // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
  const std::u16string self = GetModulePath();
  Unpacked unpacked;
  std::u16string error;
  if (self.empty() || !Unpack(self, unpacked, &error)) {
    OutputDebugStringW((u"Brindle setup: " + error + u"\n").c_str());
    return 1;
  }
  const std::u16string program = ProgramIn(unpacked.folder);
  std::u16string commandLine = u"\"" + program + u"\" --setup --from-bootstrap --setup-exe \"" + self + u"\"";
  if (lpCmdLine != nullptr && *lpCmdLine != u'\0') commandLine += u" " + std::u16string(lpCmdLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      unpacked.folder.c_str(), &startup, &info)) {
    OutputDebugStringW(u"Brindle setup: the unpacked program could not be started\n");
    return 1;
  }
  CloseHandle(info.hThread);
  ScopedHandle process(info.hProcess);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}
