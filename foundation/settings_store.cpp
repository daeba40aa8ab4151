#include "foundation/settings_store.h"

#include <mutex>
#include <optional>

#include "foundation/file_system.h"
#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "foundation/known_folder.h"
#include "foundation/local_system.h"
#include "foundation/path.h"
#include "foundation/settings_file.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"

namespace brindle {
namespace {

// Serialises the store inside this process; the named mutex below does it between processes
// (the command line saving while the host runs), so that no read-modify-write loses another.
std::mutex& ProcessSettingsLock() {
  static std::mutex lock;
  return lock;
}
constexpr char16_t kMachineLockName[] = u"Global\\Brindle.Settings";
// A save waits this long for another process's save; one takes milliseconds.
constexpr DWORD kMachineLockTimeoutMs = 10000;

// Only SYSTEM, Administrators and the folder's owner (the account that runs the host) may
// enter the folder; files created in it inherit the same.
constexpr char16_t kSettingsFolderSddl[] = u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";

std::optional<std::u16string> MachineSettingsPath() {
  const auto folder = KnownFolderPath(FOLDERID_ProgramData);
  if (!folder) return std::nullopt;
  return JoinPath(JoinPath(*folder, u"Brindle"), u"settings.json");
}

// The per-user file of earlier versions; for LocalSystem that of the console session's user.
std::optional<std::u16string> UserSettingsPath() {
  std::optional<std::u16string> folder;
  if (IsLocalSystemProcess()) {
    const DWORD session = WTSGetActiveConsoleSessionId();
    HANDLE raw = nullptr;
    if (session == 0xFFFFFFFF || !WTSQueryUserToken(session, &raw)) return std::nullopt;
    const ScopedHandle token(raw);
    folder = KnownFolderPath(FOLDERID_LocalAppData, token.get());
  } else {
    folder = KnownFolderPath(FOLDERID_LocalAppData);
  }
  if (!folder) return std::nullopt;
  return JoinPath(JoinPath(*folder, u"Brindle"), u"settings.json");
}

std::string UserSettingsText() {
  const auto path = UserSettingsPath();
  return path ? ReadSettingsFile(*path).text : std::string();
}

JsonValue ObjectOrEmpty(JsonValue value) { return IsJsonObject(value) ? std::move(value) : MakeJsonObject(); }

// Holds the machine-wide settings mutex; an owner that died without releasing it leaves the
// file whole (the replace is atomic), so an abandoned mutex is taken like a free one.
class MachineSettingsLock {
 public:
  MachineSettingsLock() : mutex_(CreateMutexW(nullptr, FALSE, kMachineLockName)) {
    if (!mutex_) return;
    const DWORD result = WaitForSingleObject(mutex_.get(), kMachineLockTimeoutMs);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  ~MachineSettingsLock() {
    if (held_) ReleaseMutex(mutex_.get());
  }
  MachineSettingsLock(const MachineSettingsLock&) = delete;
  MachineSettingsLock& operator=(const MachineSettingsLock&) = delete;
  bool held() const { return held_; }

 private:
  ScopedHandle mutex_;
  bool held_ = false;
};

}  // namespace

JsonValue LoadSettings() {
  std::lock_guard guard(ProcessSettingsLock());
  std::string text;
  if (const auto path = MachineSettingsPath()) text = ReadSettingsFile(*path).text;
  if (text.empty()) text = UserSettingsText();
  return ObjectOrEmpty(ParseJson(text));
}

bool SaveSettings(const SettingsMutator& mutator, std::string* error) {
  auto fail = [&](const char* message) {
    if (error) *error = message;
    return false;
  };
  std::lock_guard guard(ProcessSettingsLock());
  const auto path = MachineSettingsPath();
  if (!path) return fail("Could not resolve settings directory");
  const std::u16string folder = ParentPath(*path);
  bool created = false;
  CreateDirectories(folder, &created);
  if (created || IsLocalSystemProcess()) ApplyProtectedDacl(folder, kSettingsFolderSddl);

  MachineSettingsLock machineLock;
  if (!machineLock.held()) return fail("Could not lock settings file");
  // A file that exists but cannot be read or parsed may hold keys of other owners: it is left
  // as it is rather than replaced by an object that lacks them.
  const SettingsFileText current = ReadSettingsFile(*path);
  JsonValue settings;
  switch (current.state) {
    case SettingsFileState::kUnusable:
      return fail("Could not read settings file");
    case SettingsFileState::kRead:
      settings = ParseJson(current.text);
      if (!settings) return fail("Settings file is not valid JSON");
      break;
    case SettingsFileState::kMissing:
    case SettingsFileState::kEmpty:
      settings = ParseJson(UserSettingsText());
      break;
  }
  settings = ObjectOrEmpty(std::move(settings));
  mutator(settings);
  const std::string text = SerializeJson(settings, true) + "\n";
  // A file over the read limit would read back as empty and could never be saved again.
  if (text.size() > kMaxSettingsFileBytes) return fail("Could not write settings file");
  return ReplaceSettingsFile(*path, text, error);
}

}  // namespace brindle
