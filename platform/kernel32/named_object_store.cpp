#include "platform/kernel32/named_object_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/advapi32/process_account.h"
#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"

namespace brindle::platform {
namespace {

constexpr std::uint32_t kMagic = 0x424E4F32;  // "BNO2"
// "Local\" names live in the namespace of the caller's session.
std::string LocalNamespace() { return "Session" + std::to_string(CurrentProcessAccount().sessionId); }

// "Global\Name" lives in the machine's namespace, "Local\Name" and a bare name in the session's.
// The rest of the name becomes one file name: '/' and '%' are escaped, a backslash is refused.
bool NamespaceAndFile(const std::u16string& name, std::string& space, std::string& file) {
  std::u16string rest = name;
  space = LocalNamespace();
  if (rest.rfind(u"Global\\", 0) == 0) {
    space = "Global";
    rest = rest.substr(7);
  } else if (rest.rfind(u"Local\\", 0) == 0) {
    rest = rest.substr(6);
  }
  if (rest.empty() || rest.find(u'\\') != std::u16string::npos) return false;
  const std::string utf8 = Utf16ToUtf8(rest);
  file.clear();
  for (unsigned char c : utf8) {
    if (c == '/' || c == '%' || c < 0x20 || (file.empty() && c == '.')) {
      static const char* hex = "0123456789ABCDEF";
      file += '%';
      file += hex[c >> 4];
      file += hex[c & 15];
    } else {
      file += static_cast<char>(c);
    }
  }
  return true;
}

}  // namespace

NamedObjectHold::~NamedObjectHold() {
  if (state_ != nullptr) munmap(state_, sizeof(SharedObjectState));
  if (descriptor_ >= 0) close(descriptor_);  // Drops this holder's shared lock.
}

std::uint32_t CallerAccessClass() {
  const ProcessAccount account = CurrentProcessAccount();
  if (account.localSystem) return kAllowSystem;
  return account.elevated ? kAllowAdministrators : kAllowUsers;
}

NamedOpenResult OpenNamedObject(const std::u16string& name, NamedObjectKind kind, bool create, bool manualReset,
                                bool initialState, std::uint32_t allowed, std::unique_ptr<NamedObjectHold>& hold) {
  std::string space, file;
  if (!NamespaceAndFile(name, space, file)) return NamedOpenResult::kBadName;
  const std::string folder = MachineFolder("objects/" + space);
  MachineFileLock folderLock(folder + "/.lock");
  if (!folderLock.ok()) return NamedOpenResult::kFailed;

  const std::string path = folder + "/" + file;
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return NamedOpenResult::kFailed;
  auto newHold = std::unique_ptr<NamedObjectHold>(new NamedObjectHold);
  newHold->descriptor_ = descriptor;

  // An exclusive lock succeeds only when no process holds the object: then it is stale or new.
  const bool live = flock(descriptor, LOCK_EX | LOCK_NB) != 0;
  if (!live && !create) {
    unlink(path.c_str());
    return NamedOpenResult::kNotFound;
  }
  if (!live && ftruncate(descriptor, 0) != 0) return NamedOpenResult::kFailed;
  if (ftruncate(descriptor, sizeof(SharedObjectState)) != 0) return NamedOpenResult::kFailed;
  void* mapped = mmap(nullptr, sizeof(SharedObjectState), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return NamedOpenResult::kFailed;
  newHold->state_ = static_cast<SharedObjectState*>(mapped);
  SharedObjectState* state = newHold->state_;

  NamedOpenResult result;
  if (live) {
    if (state->magic != kMagic || state->kind != static_cast<std::uint32_t>(kind)) {
      return NamedOpenResult::kWrongKind;
    }
    if ((state->allowed & CallerAccessClass()) == 0) return NamedOpenResult::kAccessDenied;
    result = NamedOpenResult::kOpenedExisting;
  } else {
    // The file was truncated to zero and regrown, so every field starts at 0.
    new (state) SharedObjectState{};
    state->kind = static_cast<std::uint32_t>(kind);
    state->manualReset = manualReset ? 1 : 0;
    const ProcessAccount creator = CurrentProcessAccount();
    state->creatorLocalSystem = creator.localSystem ? 1 : 0;
    state->creatorElevated = creator.elevated ? 1 : 0;
    state->allowed = allowed;
    if (kind == NamedObjectKind::kEvent) {
      state->signaled.store(initialState ? 1 : 0);
    } else if (initialState) {
      state->owner.store(CurrentOwnerId());
      state->recursion.store(1);
    }
    state->magic = kMagic;
    result = NamedOpenResult::kCreated;
  }
  // From here on this process is one of the holders.
  if (flock(descriptor, LOCK_SH) != 0) return NamedOpenResult::kFailed;
  hold = std::move(newHold);
  return result;
}

namespace {

// Threads of this process that may own a mutex, so that an owner's end is seen as soon as it
// returns: /proc still lists a thread for a moment after a join has returned.
struct LiveThreads {
  std::mutex lock;
  std::unordered_set<std::uint32_t> ids;
};

LiveThreads& Live() {
  static LiveThreads* live = new LiveThreads;  // Threads may end during static teardown.
  return *live;
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

struct ThreadLiveness {
  ThreadLiveness() {
    std::lock_guard guard(Live().lock);
    Live().ids.insert(CurrentThreadId());
  }
  ~ThreadLiveness() {
    std::lock_guard guard(Live().lock);
    Live().ids.erase(CurrentThreadId());
  }
};

}  // namespace

std::uint64_t CurrentOwnerId() {
  thread_local ThreadLiveness liveness;
  return (static_cast<std::uint64_t>(getpid()) << 32) | CurrentThreadId();
}

bool OwnerIsAlive(std::uint64_t owner) {
  // A mutex is owned by a thread: it is abandoned when that thread ends, even if its process runs.
  const auto pid = static_cast<pid_t>(owner >> 32);
  const auto tid = static_cast<std::uint32_t>(owner & 0xFFFFFFFF);
  if (pid == getpid()) {
    std::lock_guard guard(Live().lock);
    return Live().ids.count(tid) != 0;
  }
  // Another process: its thread is alive while /proc lists it and it is no zombie.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace brindle::platform
