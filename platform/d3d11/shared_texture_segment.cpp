/*
 * Keeps a texture's description, keyed mutex and pixels in one shared-memory file that several
 * processes map. Create fills in the header and Publish links the file under a name, after which
 * Open can map it elsewhere; both Create and Open go through Map, and each resulting object is a
 * separate holder with its own descriptor, flock and token. AcquireSync and ReleaseSync pass
 * ownership along through the key and holder fields, which are changed under the header's
 * process-shared mutex. The destructor gives back a key still held and removes the name if no
 * other holder is left.
 */
#include "platform/d3d11/shared_texture_segment.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/dxgi/dxgi.h"
#include "platform/d3d11/d3d11_shared.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/processthreadsapi.h"

namespace brindle::platform::d3d11 {

namespace {

constexpr const char* kShmFolder = "/dev/shm";
constexpr std::uint32_t kMagic = 0x58544b42;  // "BKTX"
// The pixels start at this offset in every mapping, so all processes sharing a segment must agree
// on it.
constexpr std::size_t kHeaderBytes = 4096;
// How often a waiting AcquireSync looks whether the holder still runs.
constexpr long kHolderCheckNs = 10'000'000;

}  // namespace

// This struct lies in shared memory and is read by every process that maps the segment, so its
// layout must be the same in all of them. It can hold no pointers, since each process may map it
// at another address.
struct SharedTextureHeader {
  std::uint32_t magic;
  std::uint32_t rowPitch;
  std::uint64_t totalBytes;
  D3D11_TEXTURE2D_DESC desc;
  char name[256];  // the published name, for the last holder to remove
  pthread_mutex_t lock;
  pthread_cond_t changed;
  std::uint64_t key;
  std::uint64_t holder;  // holder token, 0 when free
  std::int32_t holderPid;
  std::uint64_t holderStart;  // the holder process's start, ProcessStartTicks
};
static_assert(sizeof(SharedTextureHeader) <= kHeaderBytes);

namespace {

std::uint64_t NewHolderToken() {
  static std::atomic<std::uint32_t> counter{0};
  // The process id fills the high half and a counter the low half: process 1234 gets 0x4D200000001
  // first. As the id is not 0, neither is a token, which leaves 0 free to mean that nobody holds
  // the key.
  return (static_cast<std::uint64_t>(getpid()) << 32) | ++counter;
}

std::string FolderPath(const std::string& shmName) { return std::string(kShmFolder) + "/" + shmName; }

// Locks the header's robust mutex, repairing it when its owner died holding it.
void LockHeader(SharedTextureHeader* header) {
  // With EOWNERDEAD the caller does own the lock, but it must be marked consistent before the
  // unlock, or every later lock attempt would fail for good.
  if (pthread_mutex_lock(&header->lock) == EOWNERDEAD) pthread_mutex_consistent(&header->lock);
}

// When the process of that id started, in clock ticks since boot (field 22 of /proc/<pid>/stat),
// which tells it from a later process given the same id; 0 once it has ended, a zombie included:
// an ended process that nobody has collected yet holds nothing any more, as on Windows.
std::uint64_t ProcessStartTicks(pid_t pid) {
  const std::optional<ProcessStatus> status = ReadProcessStatus(pid);
  if (!status || status->state == 'Z' || status->state == 'X') return 0;
  return status->startTicks;
}

std::uint64_t OwnStartTicks() {
  static const std::uint64_t start = ProcessStartTicks(getpid());
  return start;
}

// Call this with the header locked. If process 500 took the key with start 9000, a start of 0 (it
// ended) or 9500 (the id was reused) both differ from 9000 and mean the holder is gone.
bool HolderGone(const SharedTextureHeader* header) {
  // This process is alive: its own hold needs no look at /proc.
  return header->holder != 0 && header->holderPid != getpid() &&
         ProcessStartTicks(header->holderPid) != header->holderStart;
}

timespec Later(const timespec& from, long nanoseconds) {
  timespec at = from;
  at.tv_nsec += nanoseconds;
  // Carries whole seconds so that tv_nsec stays below a billion, as the timed wait requires: 5 s
  // 995,000,000 ns plus 10,000,000 ns becomes 6 s 5,000,000 ns.
  while (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    ++at.tv_sec;
  }
  return at;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

SharedTextureSegment::SharedTextureSegment(int descriptor, void* mapping, std::size_t size)
    : descriptor_(descriptor),
      mapping_(mapping),
      size_(size),
      header_(static_cast<SharedTextureHeader*>(mapping)),
      pixels_(static_cast<std::uint8_t*>(mapping) + kHeaderBytes),
      holderToken_(NewHolderToken()) {}

SharedTextureSegment::~SharedTextureSegment() {
  std::string name;
  // The name is copied out now because the header is unmapped before the name is removed.
  if (header_->name[0] != '\0') name.assign(header_->name, strnlen(header_->name, sizeof(header_->name)));
  // A holder that dies holding the key leaves it to be taken as abandoned; one that closes
  // holding it gives it back under the key it held.
  LockHeader(header_);
  // Only this object's own hold is cleared. The key stays as it was, so the next AcquireSync for
  // that same key succeeds.
  if (header_->holder == holderToken_) {
    header_->holder = 0;
    pthread_cond_broadcast(&header_->changed);
  }
  pthread_mutex_unlock(&header_->lock);
  munmap(mapping_, size_);
  // The exclusive lock is granted only when no other open descriptor keeps its shared one. LOCK_NB
  // makes a holder that is not the last move on instead of waiting for the others.
  if (!name.empty() && flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
    struct stat named {};
    struct stat mine {};
    const std::string path = FolderPath(name);
    // Device and inode are compared so that a different file now standing under this name is not
    // removed.
    if (stat(path.c_str(), &named) == 0 && fstat(descriptor_, &mine) == 0 && named.st_ino == mine.st_ino &&
        named.st_dev == mine.st_dev) {
      unlink(path.c_str());
    }
  }
  close(descriptor_);
}

std::shared_ptr<SharedTextureSegment> SharedTextureSegment::Map(int descriptor, std::size_t size) {
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapping == MAP_FAILED) {
    close(descriptor);
    return nullptr;
  }
  return std::shared_ptr<SharedTextureSegment>(
      new SharedTextureSegment(descriptor, mapping, size));
}

std::shared_ptr<SharedTextureSegment> SharedTextureSegment::Create(const D3D11_TEXTURE2D_DESC& desc, UINT rowPitch,
                                                                   std::size_t rows) {
  // The cast comes before the multiplication so that it runs in size_t. A pitch of 256 with 100
  // rows gives 4096 + 25600 = 29696 bytes.
  const std::size_t size = kHeaderBytes + static_cast<std::size_t>(rowPitch) * rows;
  const int descriptor = open(kShmFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  // The extended file reads as zeros, so the name starts empty and the magic unset. The shared
  // flock is taken before the segment can have a name, so this holder already counts when others
  // open it.
  if (ftruncate(descriptor, static_cast<off_t>(size)) != 0 || flock(descriptor, LOCK_SH) != 0) {
    close(descriptor);
    return nullptr;
  }
  std::shared_ptr<SharedTextureSegment> segment = Map(descriptor, size);
  // Map has already closed the descriptor when it fails.
  if (!segment) return nullptr;
  SharedTextureHeader* header = segment->header_;
  header->rowPitch = rowPitch;
  header->totalBytes = size;
  header->desc = desc;
  pthread_mutexattr_t mutexAttributes;
  pthread_mutexattr_init(&mutexAttributes);
  pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
  // Robust, so that a process dying inside the lock is reported to the next locker, which
  // LockHeader handles, instead of blocking everyone.
  pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&header->lock, &mutexAttributes);
  pthread_mutexattr_destroy(&mutexAttributes);
  pthread_condattr_t conditionAttributes;
  pthread_condattr_init(&conditionAttributes);
  pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
  // This has to be the clock AcquireSync reads for its deadlines; it also keeps waits unaffected
  // by changes to the wall clock.
  pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
  pthread_cond_init(&header->changed, &conditionAttributes);
  pthread_condattr_destroy(&conditionAttributes);
  header->key = 0;
  header->holder = 0;
  std::atomic_thread_fence(std::memory_order_release);
  // The magic is written last, after the fence, because Open takes it as the sign of a complete
  // header.
  header->magic = kMagic;
  return segment;
}

bool SharedTextureSegment::Publish(const std::string& shmName) {
  // The name needs room for its final NUL, so 255 bytes is the longest accepted. A segment takes
  // one name only: a second Publish fails, even with the same name.
  if (shmName.empty() || shmName.size() >= sizeof(header_->name) || header_->name[0] != '\0') return false;
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
  // The name is recorded first so that whichever holder is last can remove it.
  std::memcpy(header_->name, shmName.c_str(), shmName.size() + 1);
  // The link is made through the descriptor's /proc entry because the file has no path yet;
  // AT_SYMLINK_FOLLOW makes it link the file and not the /proc symlink. An existing name makes
  // linkat fail, and the recorded name is then cleared.
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, FolderPath(shmName).c_str(), AT_SYMLINK_FOLLOW) != 0) {
    header_->name[0] = '\0';
    return false;
  }
  return true;
}

std::shared_ptr<SharedTextureSegment> SharedTextureSegment::Open(const std::string& shmName) {
  if (shmName.empty()) return nullptr;
  const int descriptor = open(FolderPath(shmName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  // The size is checked before mapping, since reading a header beyond the end of the file would
  // raise SIGBUS.
  if (flock(descriptor, LOCK_SH) != 0 || fstat(descriptor, &info) != 0 ||
      static_cast<std::size_t>(info.st_size) < kHeaderBytes) {
    close(descriptor);
    return nullptr;
  }
  std::shared_ptr<SharedTextureSegment> segment = Map(descriptor, static_cast<std::size_t>(info.st_size));
  if (!segment) return nullptr;
  const SharedTextureHeader* header = segment->header_;
  if (header->magic != kMagic || header->totalBytes != static_cast<std::uint64_t>(info.st_size)) return nullptr;
  return segment;
}

const D3D11_TEXTURE2D_DESC& SharedTextureSegment::desc() const { return header_->desc; }

UINT SharedTextureSegment::rowPitch() const { return header_->rowPitch; }

HRESULT SharedTextureSegment::AcquireSync(std::uint64_t key, DWORD milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The wait is split to keep the nanosecond part small: 2500 ms adds 500,000,000 ns here and 2 s
  // below. For INFINITE the result is not used.
  timespec end = Later(now, static_cast<long>(milliseconds % 1000) * 1'000'000);
  end.tv_sec += milliseconds / 1000;
  LockHeader(header_);
  // The mutex is not recursive: a second acquire by the same holder fails at once, whatever key it
  // asks for.
  if (header_->holder == holderToken_) {
    pthread_mutex_unlock(&header_->lock);
    return DXGI_ERROR_INVALID_CALL;
  }
  HRESULT result = S_OK;
  for (;;) {
    if (HolderGone(header_)) {
      // The holder ended inside its acquire-release pair: the key it held is handed on.
      header_->holder = 0;
      // Abandonment is reported only to a caller asking for the key the dead holder had. Otherwise
      // the hold is just cleared and this caller waits on for its own key.
      if (header_->key == key) result = DXGI_KEYED_WAIT_ABANDONED;
    }
    if (header_->holder == 0 && header_->key == key) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The state is tested before the time, so a timeout of 0 still takes a key that is free and
    // only then gives up.
    if (milliseconds != INFINITE && !Before(now, end)) {
      pthread_mutex_unlock(&header_->lock);
      return DXGI_KEYED_WAIT_TIMEOUT;
    }
    timespec wake = Later(now, kHolderCheckNs);
    // Sleeps 10 ms at most, and less when the deadline is nearer. A dead holder sends no
    // broadcast, so only this regular waking finds it.
    if (milliseconds != INFINITE && Before(end, wake)) wake = end;
    if (pthread_cond_timedwait(&header_->changed, &header_->lock, &wake) == EOWNERDEAD) {
      pthread_mutex_consistent(&header_->lock);
    }
  }
  header_->holder = holderToken_;
  header_->holderPid = static_cast<std::int32_t>(getpid());
  header_->holderStart = OwnStartTicks();
  pthread_mutex_unlock(&header_->lock);
  return result;
}

HRESULT SharedTextureSegment::ReleaseSync(std::uint64_t key) {
  LockHeader(header_);
  if (header_->holder != holderToken_) {
    pthread_mutex_unlock(&header_->lock);
    return DXGI_ERROR_INVALID_CALL;
  }
  header_->key = key;
  header_->holder = 0;
  // All waiters are woken because they may want different keys: after ReleaseSync(1), a waiter for
  // 0 goes back to sleep while one for 1 gets in.
  pthread_cond_broadcast(&header_->changed);
  pthread_mutex_unlock(&header_->lock);
  return S_OK;
}

// In session 1, "Tex" and "Local\Tex" both end in ".s1.Tex", while "Global\Tex" ends in ".g.Tex".
// The prefixes are matched with their exact case, and a backslash left after them makes the name
// invalid.
std::string SharedTextureShmName(LPCWSTR name) {
  if (name == nullptr) return {};
  std::u16string_view text(name);
  std::string scope;
  if (text.substr(0, 7) == u"Global\\") {
    scope = "g";
    text.remove_prefix(7);
  } else {
    if (text.substr(0, 6) == u"Local\\") text.remove_prefix(6);
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    scope = "s" + std::to_string(session);
  }
  if (text.empty() || text.find(u'\\') != std::u16string_view::npos) return {};
  // Names of different machine models must never meet in the one shared-memory folder.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : MachineRootPath()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "brindle.%016llx.%s.", static_cast<unsigned long long>(hash), scope.c_str());
  std::string shmName = prefix;
  for (const char c : Utf16ToUtf8(text)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '{' || c == '}' || c == '_';
    if (plain) {
      shmName += c;
    } else {
      char escaped[8];
      // "My Tex" becomes "My%20Tex". The percent sign is escaped too, so different texts cannot
      // meet in one name, and a slash becomes %2f, so the name stays inside the folder. The cast
      // keeps bytes above 127 at two digits.
      std::snprintf(escaped, sizeof(escaped), "%%%02x", static_cast<unsigned char>(c));
      shmName += escaped;
    }
  }
  return shmName;
}

}  // namespace brindle::platform::d3d11
