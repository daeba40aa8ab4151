// The Windows-facing side of the window core: classes, the table of this process's windows, the
// message queues of the threads that created them, and dispatch. The X side is window_x11.cpp.
#include <algorithm>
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
#include "platform/user32/sent_messages.h"
#include "platform/user32/thread_queue.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_input_state.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/window_state.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_cursor.h"
#include "platform/user32/winuser_message_window.h"
#include "platform/user32/winuser_window_family.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_styles.h"
#include "platform/user32/winuser_window_tree.h"
#include "platform/user32/winuser_window.h"

namespace brindle::platform {
namespace {

// CreateWindowExW copies this out of the table, so a window keeps the procedure and cursor its
// class had at that moment. The map key is the folded name; `name` keeps the spelling given at
// registration.
struct WindowClass {
  WNDPROC procedure;
  HINSTANCE instance;
  std::u16string name;
  HCURSOR cursor = nullptr;
};

// Readers work on copies from FindOwnWindow, and changes go through WithOwnWindow; writing to a
// copy changes nothing in the table.
struct WindowEntry {
  WNDPROC procedure;
  DWORD threadId;
  // Shared, so that a copy of the entry keeps the queue alive while a message is being posted or
  // sent to it.
  std::shared_ptr<ThreadQueue> queue;
  std::u16string className;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // owned top-level windows
  // WS_VISIBLE is never kept here: it is stripped on every write, and GetWindowLongPtrW adds it
  // from the window's actual visibility.
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::u16string text;
  std::uint64_t order = 0;  // creation order, for the children's order
  // Set once by DestroyWindow and never cleared; the entry stays findable until WM_NCDESTROY has
  // been delivered.
  bool destroying = false;
  HCURSOR classCursor = nullptr;
};

// The mutex guards the maps and both counters. It is not recursive, and window procedures call
// back into functions that lock it, so it must not be held while a message is sent or a procedure
// runs.
class WindowTables {
 public:
  std::mutex mutex;
  std::map<std::u16string, WindowClass> classes;  // By folded name.
  std::map<XWindowId, WindowEntry> windows;
  std::uint64_t nextOrder = 1;
  ATOM nextAtom = 0xC000;  // Class atoms share the range of registered names, as on Windows.
};

WindowTables& Tables() {
  // Never destroyed: window procedures may run while static destruction proceeds.
  static auto* tables = new WindowTables();
  return *tables;
}

// X resource ids have 29 bits; ids above them never name an X window.
constexpr XWindowId kFirstProcessOnlyWindowId = XWindowId{1} << 32;
// Counts up from 2^32, so these ids can't collide with an X window id in the same map.
XWindowId NewProcessOnlyWindowId() {
  static std::atomic<XWindowId> next{kFirstProcessOnlyWindowId};
  return next++;
}
bool IsProcessOnlyWindowId(XWindowId id) { return id >= kFirstProcessOnlyWindowId; }

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }
HWND HandleOf(XWindowId window) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)); }

// Returns a copy, so callers can run the window's procedure or use its queue with the lock
// released. The copy may be stale by then: code that has sent a message must look the window up
// again to see changes.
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

// This process's windows whose parent (or owner) is the window, in creation order.
std::vector<HWND> WindowsRelatedTo(HWND window, HWND WindowEntry::*relation) {
  WindowTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  std::vector<std::pair<std::uint64_t, HWND>> found;
  for (const auto& [id, entry] : tables.windows) {
    // Windows already being destroyed are left out, so GetWindow and GetDlgItem don't find them
    // and DestroyWindow doesn't visit them twice.
    if (entry.*relation == window && !entry.destroying) found.emplace_back(entry.order, HandleOf(id));
  }
  // The pairs sort by creation number first. The map itself runs by window id, which need not
  // follow creation order.
  std::sort(found.begin(), found.end());
  std::vector<HWND> windows;
  for (const auto& [order, handle] : found) windows.push_back(handle);
  return windows;
}

// Runs `change` on the entry of this process's window under the tables' lock; false when gone.
template <typename Change>
bool WithOwnWindow(HWND window, Change change) {
  WindowTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  auto found = tables.windows.find(IdOf(window));
  if (found == tables.windows.end()) return false;
  change(found->second);
  return true;
}

// A window of this process gets the message straight into its thread's queue, without a trip
// through the X server. Any other id goes out as an X message, and the result is whether that
// could be sent.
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
  // Names that differ only in case are the same class. try_emplace leaves an existing entry alone,
  // so a second registration fails without disturbing the first.
  if (!tables.classes
           .try_emplace(FoldCase(name),
                        WindowClass{lpWndClass->lpfnWndProc, lpWndClass->hInstance, name, lpWndClass->hCursor})
           .second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Only a successful registration uses up an atom: the first gets 0xC000, the next 0xC001.
  return tables.nextAtom++;
}

// The steps depend on their order: the X window supplies the id, the table entry makes the handle
// reachable for SendMessageW, and only then can WM_NCCREATE and WM_CREATE be sent. Showing comes
// last, when the procedure has accepted the window.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  if (lpClassName == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  EnsureSystemClasses();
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
  const bool child = (dwStyle & WS_CHILD) != 0;
  // A child's parent must be a window of this process, since the parent links are followed through
  // this table. A null parent fails here too.
  if (child && !FindOwnWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A popup's owner is the top-level window of the handle given; a message-only window has none.
  const bool messageOnly = hWndParent == HWND_MESSAGE;
  // Given the handle of a button inside a dialog, for example, the owner becomes the dialog.
  HWND owner = child || messageOnly || hWndParent == nullptr ? nullptr : OwnRootWindow(hWndParent);
  const std::u16string title = lpWindowName == nullptr ? std::u16string() : std::u16string(lpWindowName);
  XWindowId id = CreateXWindow(Utf16ToUtf8(windowClass->name), Utf16ToUtf8(title),
                               {.parent = child ? IdOf(hWndParent) : 0,
                                .overrideRedirect = !child && (dwStyle & WS_POPUP) != 0 && owner != nullptr,
                                .topLevel = !child && !messageOnly});
  // A message-only window needs no display: without one it is a window of this process only.
  if (id == 0 && messageOnly) id = NewProcessOnlyWindowId();
  // Nothing has been entered in the table yet, so this failure needs no cleanup; the later ones go
  // through DestroyWindow.
  if (id == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    WindowTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    WindowEntry entry{windowClass->procedure, GetCurrentThreadId(), CurrentThreadQueue()};
    entry.className = windowClass->name;
    entry.instance = hInstance;
    entry.parent = child ? hWndParent : nullptr;
    entry.owner = owner;
    // A new window counts as hidden until the ShowWindow call at the end.
    entry.style = dwStyle & ~WS_VISIBLE;
    entry.exStyle = dwExStyle;
    // For a child the menu argument carries the control id that GetDlgItem searches for; for other
    // windows the id starts at zero.
    entry.id = child ? static_cast<LONG_PTR>(reinterpret_cast<UINT_PTR>(hMenu)) : 0;
    entry.text = title;
    entry.order = tables.nextOrder++;
    entry.classCursor = windowClass->cursor;
    tables.windows[id] = std::move(entry);
  }
  HWND window = HandleOf(id);
  // CREATESTRUCTW lists height before width and y before x, the reverse of this function's
  // parameters.
  CREATESTRUCTW create{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                       static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  // A procedure that answers FALSE refuses the window. DefWindowProcW answers TRUE, so a procedure
  // that handles this message itself must also return nonzero.
  if (SendMessageW(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
    DestroyWindow(window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Done before WM_CREATE, whose handler may already ask for the window's size or create children
  // in it.
  InitWindowState(window, GetCurrentThreadId(), child ? hWndParent : nullptr, X, Y, nWidth, nHeight);
  if (SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed the window, so the handle is checked again before
  // showing it.
  if ((dwStyle & WS_VISIBLE) && IsWindow(window)) ShowWindow(window, SW_SHOW);
  return window;
}

BOOL DestroyWindow(HWND hWnd) {
  auto own = FindOwnWindow(hWnd);
  if (!own) {
    // A window that exists but belongs to another process can't be destroyed from here, which is
    // reported differently from a handle that names nothing.
    SetLastError(IsWindow(hWnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A window's own WM_DESTROY handler may destroy it again.
  if (own->destroying) return TRUE;
  // Must precede the first message or recursive call. Handlers that call DestroyWindow on this
  // window again then return at the check above instead of starting a second teardown.
  WithOwnWindow(hWnd, [](WindowEntry& entry) { entry.destroying = true; });
  // Windows' order: owned popups go first, then WM_DESTROY to the window, then its children,
  // and WM_NCDESTROY last of all.
  for (HWND owned : WindowsRelatedTo(hWnd, &WindowEntry::owner)) DestroyWindow(owned);
  if (IsWindowVisible(hWnd)) ShowWindow(hWnd, SW_HIDE);
  SendMessageW(hWnd, WM_DESTROY, 0, 0);
  for (HWND child : WindowsRelatedTo(hWnd, &WindowEntry::parent)) DestroyWindow(child);
  if (!FindOwnWindow(hWnd)) return TRUE;
  // The entry has to be in the table still, because SendMessageW finds the procedure through it.
  // That is why the erase comes after this message.
  SendMessageW(hWnd, WM_NCDESTROY, 0, 0);
  NoteWindowDestroyed(hWnd);
  {
    WindowTables& tables = Tables();
    std::lock_guard lock(tables.mutex);
    tables.windows.erase(IdOf(hWnd));
  }
  ForgetWindowState(hWnd);
  // Ids made by NewProcessOnlyWindowId were never known to the X server, so there is nothing to
  // destroy there.
  if (!IsProcessOnlyWindowId(IdOf(hWnd))) DestroyXWindow(IdOf(hWnd));
  return TRUE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_ACTIVATE: {
      // Only while the window still holds the X focus: a late activation must not take it back.
      const HWND focus = GetFocus();
      const bool stillActive = FocusedXWindow() == IdOf(hWnd);
      // If the focus is already on this window or one of its descendants it stays put, so an edit
      // field that was given the focus during activation keeps it.
      if (LOWORD(wParam) != WA_INACTIVE && stillActive && !IsIconic(hWnd) && focus != hWnd && !IsChild(hWnd, focus)) {
        SetFocus(hWnd);
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT:
      // Validates the update region, so that an unpainted window stops asking.
      ValidateRect(hWnd, nullptr);
      return 0;
    case WM_SETTEXT: {
      const std::u16string text = lParam == 0 ? std::u16string() : std::u16string(reinterpret_cast<LPCWSTR>(lParam));
      bool topLevel = false;
      if (!WithOwnWindow(hWnd, [&](WindowEntry& entry) {
            entry.text = text;
            topLevel = entry.parent == nullptr;
          })) {
        return FALSE;
      }
      // The X title is set after the lock is released, from the text captured above. Children have
      // no title bar, so their text stays in the table only.
      if (topLevel) SetXWindowTitle(IdOf(hWnd), Utf16ToUtf8(text));
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      LRESULT length = 0;
      WithOwnWindow(hWnd, [&](WindowEntry& entry) { length = static_cast<LRESULT>(entry.text.size()); });
      return length;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      std::u16string text;
      WithOwnWindow(hWnd, [&](WindowEntry& entry) { text = entry.text; });
      // wParam counts the terminating null as well: for the text "Hello" and a buffer of 4, three
      // characters are copied, the null goes in the fourth place, and 3 is returned.
      const std::size_t count = std::min(text.size(), static_cast<std::size_t>(wParam) - 1);
      std::copy_n(text.begin(), count, buffer);
      buffer[count] = u'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_SETCURSOR: {
      // The parent decides first; in the client area the class cursor, elsewhere the arrow.
      const HWND parent = GetParent(hWnd);
      // The style check keeps the question from going to the owner, which GetParent on Windows
      // returns for an owned popup.
      if (parent != nullptr && (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) != 0 &&
          SendMessageW(parent, WM_SETCURSOR, wParam, lParam) != FALSE) {
        return TRUE;
      }
      HCURSOR cursor = nullptr;
      WithOwnWindow(hWnd, [&](WindowEntry& entry) { cursor = entry.classCursor; });
      // The low word holds the hit-test code. Some codes are negative, hence the cast to a signed
      // short before comparing.
      if (static_cast<short>(LOWORD(lParam)) != HTCLIENT || cursor == nullptr) cursor = LoadCursorW(nullptr, IDC_ARROW);
      SetCursor(cursor);
      // FALSE even though a cursor was set: when a parent's procedure ends up here, the child that
      // asked it goes on and sets its own cursor.
      return FALSE;
    }
    case WM_NCHITTEST: {
      // These macros keep the sign, which LOWORD and HIWORD would lose: a point left of or above
      // the screen origin has negative coordinates, so 0xFFFF means -1.
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT client{};
      if (!ScreenToClient(hWnd, &point) || !GetClientRect(hWnd, &client)) return HTNOWHERE;
      // The right and bottom edges lie outside: a client area 100 pixels wide covers x from 0 to
      // 99.
      if (point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom) {
        return HTCLIENT;
      }
      RECT window{};
      GetWindowRect(hWnd, &window);
      // Read from lParam again, because ScreenToClient has changed `point` in place.
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const bool inside = screen.x >= window.left && screen.x < window.right && screen.y >= window.top &&
                          screen.y < window.bottom;
      return inside ? HTBORDER : HTNOWHERE;
    }
    default:
      return 0;
  }
}

// A null argument matches anything. The class is compared without regard to case, the title
// exactly.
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
    // With neither criterion given, the topmost window that has a class name is the answer;
    // nameless ones are passed over.
    if (lpClassName == nullptr && lpWindowName == nullptr && names->className.empty()) continue;
    return HandleOf(*it);
  }
  return nullptr;
}

// True for windows of other processes as well, unlike IsOwnWindow. The table comes first, since
// ids private to this process exist nowhere else.
BOOL IsWindow(HWND hWnd) {
  if (hWnd == nullptr) return FALSE;
  if (FindOwnWindow(hWnd)) return TRUE;
  return XWindowExists(IdOf(hWnd)) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  // Threads are told apart only for this process's windows. For any other window the process id
  // serves as the thread id too.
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
  // A broadcast reports success even if some windows couldn't be reached.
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
  // Filtering by window or message range is refused. The answer is -1, which is nonzero, so a loop
  // that tests only for zero would not stop on it.
  if (lpMsg == nullptr || hWnd != nullptr || wMsgFilterMin != 0 || wMsgFilterMax != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::shared_ptr<ThreadQueue> queue = CurrentThreadQueue();
  for (;;) {
    // Clearing the wake signal comes before looking at the queue. A message posted after this
    // point signals again and ends the wait below; clearing after the checks could swallow that
    // signal and leave the message waiting.
    queue->DrainWake();
    // Messages sent from other threads are answered first, as Windows answers them.
    queue->RunSent();
    if (queue->TakeNext(*lpMsg)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // Windows' order: posted messages, then WM_PAINT, then WM_TIMER.
    int waitMs = -1;
    // The wait has no time limit at -1. The variable is passed along so that a pending timer can
    // shorten it.
    if (TakePaintOrTimer(GetCurrentThreadId(), *lpMsg, waitMs)) return TRUE;
    WaitForThreadMessages(queue->wakeDescriptor(), waitMs, [](const PostedWindowMessage& message) {
      // Messages for a window destroyed meanwhile are dropped, as Windows drops them.
      if (auto own = FindOwnWindow(HandleOf(message.window))) {
        MSG posted = MakeMessage(HandleOf(message.window), message.message, static_cast<WPARAM>(message.wParam),
                                 static_cast<LPARAM>(message.lParam));
        // The message is queued, not returned directly, so the next turn of the loop takes it in
        // order with the others. It goes to the queue of the window's own thread, and only if
        // RouteInputMessage agrees.
        if (RouteInputMessage(posted)) own->queue->Post(posted);
      }
    });
  }
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->message != WM_KEYDOWN) return FALSE;
  auto own = FindOwnWindow(lpMsg->hwnd);
  if (!own) return FALSE;
  // The X key code travels in the scan-code byte of lParam.
  const auto keycode = static_cast<unsigned>((lpMsg->lParam >> 16) & 0xFF);
  char16_t character = XKeyCharacter(keycode, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  // With Ctrl held, letters of either case become control characters: Ctrl+A gives 1 and Ctrl+C
  // gives 3. Backspace, Enter and Escape pass unchanged, and any other character is suppressed.
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0) {
    if (character >= u'a' && character <= u'z') character = static_cast<char16_t>(character - u'a' + 1);
    else if (character >= u'A' && character <= u'Z') character = static_cast<char16_t>(character - u'A' + 1);
    else if (character != 0x08 && character != 0x0D && character != 0x1B) character = 0;
  }
  if (character == 0) return FALSE;
  // Goes to the front of the queue, so that WM_CHAR follows its own WM_KEYDOWN before keys that
  // are already waiting.
  own->queue->PostFirst(MakeMessage(lpMsg->hwnd, WM_CHAR, character, lpMsg->lParam));
  return TRUE;
}

// The procedure is looked up at dispatch time, so a message posted before the window was
// subclassed still reaches the new procedure. Messages without a window are ignored without an
// error.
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

// Waits without a time limit when the window belongs to another thread. A result of 0 can be the
// procedure's own answer or a failure; only the last error tells an unknown handle apart.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (SendToWindow(hWnd, Msg, wParam, lParam, INFINITE, result) == SendOutcome::kAnswered) return result;
  // Only a handle that names no window of ours is an error; a window whose thread ended answers 0.
  if (!IsOwnWindow(hWnd)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

SendOutcome brindle::platform::SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            DWORD timeoutMs, LRESULT& result) {
  auto own = FindOwnWindow(window);
  // An unknown handle gives the same outcome as an ended thread; SendMessageW separates the two
  // with IsOwnWindow.
  if (!own) return SendOutcome::kThreadEnded;
  // On the window's own thread the procedure is called at once, ahead of everything queued.
  // Waiting for the queue here would block forever, as this is the thread that would have to empty
  // it.
  if (own->threadId == GetCurrentThreadId()) {
    result = own->procedure(window, message, wParam, lParam);
    return SendOutcome::kAnswered;
  }
  // Another thread's window: its own thread runs the procedure the window has then (it may have
  // been subclassed meanwhile); a window destroyed before that answers 0.
  return SendToThread(
      own->queue,
      [=]() -> LRESULT {
        // The values are captured by copy, as this may run after a sender with a timeout has given
        // up and returned.
        auto now = FindOwnWindow(window);
        return now ? now->procedure(window, message, wParam, lParam) : 0;
      },
      timeoutMs, result);
}

std::shared_ptr<ThreadQueue> brindle::platform::WindowThreadQueue(HWND window) {
  auto own = FindOwnWindow(window);
  return own ? own->queue : nullptr;
}

bool brindle::platform::IsOwnWindow(HWND window) { return window != nullptr && FindOwnWindow(window).has_value(); }

// Zero is both a legitimate value and the failure answer.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  auto own = FindOwnWindow(hWnd);
  if (!own) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(own->procedure);
    case GWLP_USERDATA: return own->userData;
    case GWLP_ID: return own->id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(own->instance);
    case GWL_STYLE: return static_cast<LONG_PTR>(own->style | (IsWindowVisible(hWnd) ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(own->exStyle);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  if (nIndex != GWLP_WNDPROC && nIndex != GWLP_USERDATA && nIndex != GWLP_ID && nIndex != GWL_STYLE &&
      nIndex != GWL_EXSTYLE) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (nIndex == GWLP_WNDPROC && dwNewLong == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Read before WithOwnWindow, not inside it: GetWindowLongPtrW locks the same mutex. For
  // GWL_STYLE the previous value therefore includes the current WS_VISIBLE bit.
  const LONG_PTR previous = GetWindowLongPtrW(hWnd, nIndex);
  const bool found = WithOwnWindow(hWnd, [&](WindowEntry& entry) {
    switch (nIndex) {
      case GWLP_WNDPROC: entry.procedure = reinterpret_cast<WNDPROC>(dwNewLong); break;
      case GWLP_USERDATA: entry.userData = dwNewLong; break;
      case GWLP_ID: entry.id = dwNewLong; break;
      // Writing the style can't show or hide a window; ShowWindow does that.
      case GWL_STYLE: entry.style = static_cast<DWORD>(dwNewLong) & ~WS_VISIBLE; break;
      default: entry.exStyle = static_cast<DWORD>(dwNewLong); break;
    }
  });
  if (!found) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return found ? previous : 0;
}

// Lets a subclassing procedure pass messages on to the one it replaced, without going through the
// table, which would lead back to the subclass.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc == nullptr ? 0 : lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// On false both outputs are left untouched.
bool brindle::platform::OwnWindowFamily(HWND window, HWND& parent, HWND& owner) {
  auto own = FindOwnWindow(window);
  if (!own) return false;
  parent = own->parent;
  owner = own->owner;
  return true;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  auto own = FindOwnWindow(hWnd);
  if (!own) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (uCmd == GW_OWNER) return own->owner;
  if (uCmd == GW_CHILD) {
    // Children count in creation order, so this is the oldest one still alive.
    const std::vector<HWND> children = WindowsRelatedTo(hWnd, &WindowEntry::parent);
    return children.empty() ? nullptr : children.front();
  }
  // The next sibling is the one created after this window. The last sibling, a window without a
  // parent and any other command all give null without setting an error.
  if (uCmd == GW_HWNDNEXT && own->parent != nullptr) {
    const std::vector<HWND> siblings = WindowsRelatedTo(own->parent, &WindowEntry::parent);
    auto at = std::find(siblings.begin(), siblings.end(), hWnd);
    return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
  }
  return nullptr;
}

// Follows parents only, never owners: for a button in a panel in a frame it gives the frame, even
// when another window owns that frame. A handle from outside this process comes back unchanged.
HWND brindle::platform::OwnRootWindow(HWND window) {
  auto own = FindOwnWindow(window);
  while (own && own->parent != nullptr) {
    window = own->parent;
    own = FindOwnWindow(window);
  }
  return window;
}

// Climbs from the window upwards, so grandchildren count too. A window is not its own child, and
// ownership doesn't count.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
  for (auto own = FindOwnWindow(hWnd); own && own->parent != nullptr; own = FindOwnWindow(own->parent)) {
    if (own->parent == hWndParent) return TRUE;
  }
  return FALSE;
}

// Searches direct children only; if several share an id, the one created first is found.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  for (HWND child : WindowsRelatedTo(hDlg, &WindowEntry::parent)) {
    if (GetWindowLongPtrW(child, GWLP_ID) == nIDDlgItem) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  auto own = FindOwnWindow(hWnd);
  return own && own->parent != nullptr ? static_cast<int>(own->id) : 0;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled = false;
  bool changed = false;
  if (!WithOwnWindow(hWnd, [&](WindowEntry& entry) {
        wasDisabled = (entry.style & WS_DISABLED) != 0;
        // The two flags are equal exactly when the state flips: disabled and asked to enable is
        // true and true, enabled and asked to disable is false and false.
        changed = wasDisabled == (bEnable != FALSE);
        if (bEnable) {
          entry.style &= ~WS_DISABLED;
        } else {
          entry.style |= WS_DISABLED;
        }
      })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!changed) return wasDisabled ? TRUE : FALSE;
  // A disabled window must not keep the keyboard focus. The style is already updated here, so
  // handlers that ask IsWindowEnabled see the new state.
  if (!bEnable && GetFocus() == hWnd) SetFocus(nullptr);
  SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  InvalidateRect(hWnd, nullptr, FALSE);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  auto own = FindOwnWindow(hWnd);
  return own && (own->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!FindOwnWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Sent as a message so that the window's procedure can react to or refuse the new text; the
  // storing is done in DefWindowProcW.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != FALSE ? TRUE : FALSE;
}

// Gives the name as it was registered, whatever letter case was used to create the window.
bool brindle::platform::OwnClassName(HWND window, std::u16string& name) {
  auto own = FindOwnWindow(window);
  if (!own) return false;
  name = own->className;
  return true;
}
