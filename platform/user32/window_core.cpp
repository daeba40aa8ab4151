// The Windows-facing side of the window core: classes, the table of this process's windows, the
// message queues of the threads that created them, and dispatch. The X side is window_x11.cpp.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/sysinfoapi.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_input_state.h"
#include "platform/user32/window_state.h"
#include "platform/user32/winuser_message_window.h"
#include "platform/user32/winuser_window.h"

namespace brindle::platform {
namespace {

// The posted messages of one thread, and the descriptor that wakes its GetMessageW.
class ThreadQueue {
 public:
  ThreadQueue() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadQueue() {
    if (wake_ >= 0) close(wake_);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  void Post(const MSG& message) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    Wake();
  }
  void PostQuit(int code) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      quitCode_ = code;
    }
    Wake();
  }
  // The next message, or WM_QUIT once the queue is empty and a quit was posted.
  bool TakeNext(MSG& message) {
    std::lock_guard lock(mutex_);
    if (!messages_.empty()) {
      message = messages_.front();
      messages_.pop_front();
      return true;
    }
    if (quit_) {
      quit_ = false;
      message = MSG{};
      message.message = WM_QUIT;
      message.wParam = static_cast<WPARAM>(quitCode_);
      return true;
    }
    return false;
  }
  int wakeDescriptor() const { return wake_; }
  void DrainWake() {
    std::uint64_t count = 0;
    while (read(wake_, &count, sizeof count) > 0) {
    }
  }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  const int wake_;
  std::mutex mutex_;
  std::deque<MSG> messages_;
  bool quit_ = false;
  int quitCode_ = 0;
};

struct WindowClass {
  WNDPROC procedure;
  HINSTANCE instance;
  std::u16string name;
};

struct WindowEntry {
  WNDPROC procedure;
  DWORD threadId;
  std::shared_ptr<ThreadQueue> queue;
};

class WindowTables {
 public:
  std::mutex mutex;
  std::map<std::u16string, WindowClass> classes;  // By folded name.
  std::map<XWindowId, WindowEntry> windows;
  ATOM nextAtom = 0xC000;  // Class atoms share the range of registered names, as on Windows.
};

LRESULT StaticWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

WindowTables& Tables() {
  // Never destroyed: window procedures may run while static destruction proceeds.
  static auto* tables = [] {
    auto* made = new WindowTables();
    // The system's "STATIC" class, which message-only owners (of the clipboard, for one) use
    // without registering it.
    made->classes.emplace(FoldCase(u"STATIC"), WindowClass{StaticWindowProcedure, nullptr, u"STATIC"});
    return made;
  }();
  return *tables;
}

std::shared_ptr<ThreadQueue>& CurrentThreadQueue() {
  thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  return queue;
}

// X resource ids have 29 bits; ids above them never name an X window.
constexpr XWindowId kFirstProcessOnlyWindowId = XWindowId{1} << 32;
XWindowId NewProcessOnlyWindowId() {
  static std::atomic<XWindowId> next{kFirstProcessOnlyWindowId};
  return next++;
}
bool IsProcessOnlyWindowId(XWindowId id) { return id >= kFirstProcessOnlyWindowId; }

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }
HWND HandleOf(XWindowId window) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)); }

std::optional<WindowEntry> FindOwnWindow(HWND window) {
  WindowTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  auto found = tables.windows.find(IdOf(window));
  if (found == tables.windows.end()) return std::nullopt;
  return found->second;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG posted{};
  posted.hwnd = window;
  posted.message = message;
  posted.wParam = wParam;
  posted.lParam = lParam;
  posted.time = static_cast<DWORD>(GetTickCount64());
  return posted;
}

bool PostToWindow(XWindowId window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto own = FindOwnWindow(HandleOf(window))) {
    own->queue->Post(MakeMessage(HandleOf(window), message, wParam, lParam));
    return true;
  }
  return SendXWindowMessage({window, message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)});
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr || lpWndClass->lpszClassName == nullptr ||
      lpWndClass->lpszClassName[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  const std::u16string name(lpWndClass->lpszClassName);
  if (!tables.classes.try_emplace(FoldCase(name), WindowClass{lpWndClass->lpfnWndProc, lpWndClass->hInstance, name})
           .second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return tables.nextAtom++;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  if (lpClassName == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  std::optional<WindowClass> windowClass;
  {
    WindowTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    auto found = tables.classes.find(FoldCase(lpClassName));
    if (found != tables.classes.end()) windowClass = found->second;
  }
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const std::u16string title = lpWindowName == nullptr ? std::u16string() : std::u16string(lpWindowName);
  XWindowId id = CreateXWindow(Utf16ToUtf8(windowClass->name), Utf16ToUtf8(title));
  // A message-only window needs no display: without one it is a window of this process only.
  if (id == 0 && hWndParent == HWND_MESSAGE) id = NewProcessOnlyWindowId();
  if (id == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    WindowTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    tables.windows[id] = WindowEntry{windowClass->procedure, GetCurrentThreadId(), CurrentThreadQueue()};
  }
  HWND window = HandleOf(id);
  InitWindowState(window, GetCurrentThreadId(), X, Y, nWidth, nHeight);
  CREATESTRUCTW create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                       static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  if (windowClass->procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND hWnd) {
  auto own = FindOwnWindow(hWnd);
  if (!own) {
    SetLastError(IsWindow(hWnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  own->procedure(hWnd, WM_DESTROY, 0, 0);
  {
    WindowTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    tables.windows.erase(IdOf(hWnd));
  }
  ForgetWindowState(hWnd);
  if (!IsProcessOnlyWindowId(IdOf(hWnd))) DestroyXWindow(IdOf(hWnd));
  return TRUE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  if (Msg == WM_CLOSE) DestroyWindow(hWnd);
  if (Msg == WM_PAINT) {
    // Validates the update region, so that an unpainted window stops asking.
    PAINTSTRUCT paint;
    BeginPaint(hWnd, &paint);
    EndPaint(hWnd, &paint);
  }
  return 0;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  const std::string title = lpWindowName == nullptr ? std::string() : Utf16ToUtf8(lpWindowName);
  const std::u16string className = lpClassName == nullptr ? std::u16string() : std::u16string(lpClassName);
  const std::vector<XWindowId> windows = TopLevelXWindows();
  // The stacking order runs bottom first; Windows answers from the top of the Z order.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto names = XWindowNamesOf(*it);
    if (!names) continue;
    if (lpClassName != nullptr && !EqualsIgnoringCase(Utf8ToUtf16(names->className), className)) continue;
    if (lpWindowName != nullptr && names->title != title) continue;
    if (lpClassName == nullptr && lpWindowName == nullptr && names->className.empty()) continue;
    return HandleOf(*it);
  }
  return nullptr;
}

BOOL IsWindow(HWND hWnd) {
  if (hWnd == nullptr) return FALSE;
  if (FindOwnWindow(hWnd)) return TRUE;
  return XWindowExists(IdOf(hWnd)) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  if (auto own = FindOwnWindow(hWnd)) {
    if (lpdwProcessId != nullptr) *lpdwProcessId = GetCurrentProcessId();
    return own->threadId;
  }
  const DWORD pid = hWnd == nullptr ? 0 : XWindowProcess(IdOf(hWnd));
  if (lpdwProcessId != nullptr) *lpdwProcessId = pid;
  if (pid == 0) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  // A Linux process's first thread has the process's own id.
  return pid;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (XWindowId window : TopLevelXWindows()) PostToWindow(window, Msg, wParam, lParam);
    return TRUE;
  }
  if (hWnd == nullptr || !PostToWindow(IdOf(hWnd), Msg, wParam, lParam)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr || hWnd != nullptr || wMsgFilterMin != 0 || wMsgFilterMax != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::shared_ptr<ThreadQueue> queue = CurrentThreadQueue();
  for (;;) {
    queue->DrainWake();
    if (queue->TakeNext(*lpMsg)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // Windows' order: posted messages, then WM_PAINT, then WM_TIMER.
    int waitMs = -1;
    if (TakePaintOrTimer(GetCurrentThreadId(), *lpMsg, waitMs)) return TRUE;
    WaitForThreadMessages(queue->wakeDescriptor(), waitMs, [](const PostedWindowMessage& message) {
      // Messages for a window destroyed meanwhile are dropped, as Windows drops them.
      if (auto own = FindOwnWindow(HandleOf(message.window))) {
        MSG posted = MakeMessage(HandleOf(message.window), message.message, static_cast<WPARAM>(message.wParam),
                                 static_cast<LPARAM>(message.lParam));
        if (RouteInputMessage(posted)) own->queue->Post(posted);
      }
    });
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

namespace brindle::platform {
namespace {
LRESULT StaticWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace
}  // namespace brindle::platform

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  auto own = FindOwnWindow(lpMsg->hwnd);
  if (!own) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return own->procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void PostQuitMessage(int nExitCode) { CurrentThreadQueue()->PostQuit(nExitCode); }

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto own = FindOwnWindow(hWnd);
  if (!own) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return own->procedure(hWnd, Msg, wParam, lParam);
}
