// Rectangles, visibility, painting and timers of this process's windows. The X window shows the
// client area (the window manager draws any frame), so a window's rectangle is its client area
// on the screen.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/win_errors.h"
#include "platform/d2d1/hwnd_presenter.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/sysinfoapi.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/paint_dc.h"
#include "platform/user32/window_activation_state.h"
#include "platform/user32/window_show_state.h"
#include "platform/user32/window_state.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_rect.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

constexpr int kDefaultPosition = 0x80000000;  // CW_USEDEFAULT
constexpr UINT kMinimumTimerMs = 10;           // USER_TIMER_MINIMUM

// dueMs is an absolute GetTickCount64 time, not a remaining delay.
struct Timer {
  UINT periodMs;
  ULONGLONG dueMs;
};

// What this process knows of one of its windows, guarded by stateLock. A top-level window's rect
// is in screen coordinates.
struct WindowState {
  DWORD threadId = 0;
  HWND parent = nullptr;  // a child's rect lies in its parent's client area
  RECT rect{};
  RECT inset{};  // what the non-client area takes from each side
  bool visible = false;
  bool iconic = false;
  bool updatePending = false;
  // In client coordinates, and meaningful only while updatePending is set.
  RECT update{};
  std::map<UINT_PTR, Timer> timers;
};

// Not recursive: release it before SendMessageW or a public function below that locks it, since a
// window procedure may call straight back into GetClientRect or InvalidateRect.
std::mutex stateLock;
std::map<HWND, WindowState>& States() {
  static auto* states = new std::map<HWND, WindowState>();  // never destroyed, like the window tables
  return *states;
}

// The caller holds stateLock, and the pointer must not be kept past its release, because the
// window's record may then be erased.
WindowState* Find(HWND window) {
  auto it = States().find(window);
  return it == States().end() ? nullptr : &it->second;
}

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }

// The screen position of the window's client area's top-left corner.
POINT ClientOriginLocked(const WindowState& state) {
  // Adds up the offsets of the whole parent chain: a child at left 10 without inset, in a parent
  // at left 100 with inset 4, has its client area at 10 + 104 = 114.
  POINT origin{state.rect.left + state.inset.left, state.rect.top + state.inset.top};
  for (const WindowState* parent = state.parent ? Find(state.parent) : nullptr; parent != nullptr;
       parent = parent->parent ? Find(parent->parent) : nullptr) {
    origin.x += parent->rect.left + parent->inset.left;
    origin.y += parent->rect.top + parent->inset.top;
  }
  return origin;
}

// Shown with every ancestor, as IsWindowVisible answers.
bool ShownLocked(const WindowState& state) {
  // A parent that is no longer in the table ends the walk and does not hide the window.
  for (const WindowState* window = &state; window != nullptr;
       window = window->parent ? Find(window->parent) : nullptr) {
    if (!window->visible) return false;
  }
  return true;
}

// Keeps one bounding box, not a region: {0,0,10,10} joined with {50,50,60,60} becomes {0,0,60,60}.
// Empty rectangles are ignored, so they never cause a WM_PAINT.
void Union(WindowState& state, const RECT& rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  if (!state.updatePending) {
    state.update = rect;
    state.updatePending = true;
    return;
  }
  state.update = {std::min(state.update.left, rect.left), std::min(state.update.top, rect.top),
                  std::max(state.update.right, rect.right), std::max(state.update.bottom, rect.bottom)};
}

// Starts at 0,0 and never has a negative size: a window 200 wide with insets of 8 on both sides
// gives 184, and insets larger than the window give 0.
RECT ClientOf(const WindowState& state) {
  return {0, 0, std::max<LONG>(0, state.rect.right - state.rect.left - state.inset.left - state.inset.right),
          std::max<LONG>(0, state.rect.bottom - state.rect.top - state.inset.top - state.inset.bottom)};
}

// Asks the window for its client area and places the X window on it.
void UpdateClientArea(HWND window) {
  RECT rect{};
  {
    std::lock_guard hold(stateLock);
    WindowState* state = Find(window);
    if (state == nullptr) return;
    // Copied out because the message below has to be sent without the lock.
    rect = state->rect;
  }
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = rect;
  // The window procedure shrinks rgrc[0] in place; one that leaves it alone gets insets of 0, so
  // its client area fills the window.
  SendMessageW(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
  const RECT& client = params.rgrc[0];
  RECT placed{};
  {
    std::lock_guard hold(stateLock);
    // Looked up again, as the window procedure may have destroyed the window meanwhile.
    WindowState* state = Find(window);
    if (state == nullptr) return;
    // The insets are the differences on each side: a window from 100 to 500 whose client area runs
    // from 104 to 496 gets 4 on the left and 4 on the right.
    state->inset = {client.left - rect.left, client.top - rect.top, rect.right - client.right, rect.bottom - client.bottom};
    placed = {rect.left + state->inset.left, rect.top + state->inset.top, 0, 0};
    // The size comes from ClientOf rather than the answered rectangle, so that it is clamped at 0
    // in the same way as GetClientRect reports it.
    const RECT area = ClientOf(*state);
    placed.right = placed.left + area.right;
    placed.bottom = placed.top + area.bottom;
  }
  PlaceXWindow(IdOf(window), placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top);
}

// One per thread, so reading it in GetFocus needs no lock.
thread_local HWND focusWindow = nullptr;

BOOL InvalidWindow() {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

}  // namespace

void InitWindowState(HWND window, DWORD threadId, HWND parent, int x, int y, int width, int height) {
  // A default x discards y as well, and a default width discards the height, so such a window
  // starts at 0,0 or with no size.
  if (x == kDefaultPosition) x = y = 0;
  if (width == kDefaultPosition) width = height = 0;
  {
    std::lock_guard hold(stateLock);
    WindowState& state = States()[window];
    // Starts from a blank record, so timers or a pending update left under the same handle do not
    // carry over.
    state = WindowState{};
    state.threadId = threadId;
    state.parent = parent;
    state.rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
  }
  // Comes after the record is stored, since it looks the window up; it sends WM_NCCALCSIZE, so the
  // window must already be able to receive messages.
  UpdateClientArea(window);
}

void ForgetWindowState(HWND window) {
  {
    std::lock_guard hold(stateLock);
    States().erase(window);
    if (focusWindow == window) focusWindow = nullptr;
  }
  // The image its paints went to the screen through (a shared-memory segment of its size).
  ForgetWindowPresenter(window);
}

// Fills in a message and returns true, or returns false with waitMs as the time until the thread's
// next timer, -1 when it has none. Ignore waitMs when the result is true, as the scan may have
// stopped early.
bool TakePaintOrTimer(DWORD threadId, MSG& message, int& waitMs) {
  std::lock_guard hold(stateLock);
  waitMs = -1;
  for (auto& [window, state] : States()) {
    // The update stays pending here: BeginPaint or ValidateRect clears it, so a window that does
    // neither is given WM_PAINT again at the next call. Hidden and minimised windows keep their
    // update until they are shown.
    if (state.threadId == threadId && state.updatePending && ShownLocked(state) && !state.iconic) {
      message = MSG{window, WM_PAINT, 0, 0, static_cast<DWORD>(GetTickCount64()), {}};
      return true;
    }
  }
  const ULONGLONG now = GetTickCount64();
  for (auto& [window, state] : States()) {
    if (state.threadId != threadId) continue;
    for (auto& [id, timer] : state.timers) {
      if (timer.dueMs <= now) {
        // One WM_TIMER per id however late it is; the next one comes a period later.
        timer.dueMs = now + timer.periodMs;
        message = MSG{window, WM_TIMER, id, 0, static_cast<DWORD>(now), {}};
        return true;
      }
      // At least 1, as due timers returned above. With now at 1000, timers due at 1030 and 1100
      // give a wait of 30.
      const int wait = static_cast<int>(timer.dueMs - now);
      waitMs = waitMs < 0 ? wait : std::min(waitMs, wait);
    }
  }
  return false;
}

// Invalidates the whole client area, whatever part was exposed.
void NoteWindowExposed(XWindowId window) { InvalidateRect(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)), nullptr, FALSE); }

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  // A null rectangle is reported with the same error as an unknown window.
  if (state == nullptr || lpRect == nullptr) return InvalidWindow();
  *lpRect = ClientOf(*state);
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  if (state == nullptr || lpRect == nullptr) return InvalidWindow();
  *lpRect = state->rect;
  if (state->parent != nullptr) {
    // A child's rectangle is kept in its parent's client area; Windows answers on the screen.
    const WindowState* parent = Find(state->parent);
    if (parent != nullptr) {
      // The parent's origin already includes its own ancestors and insets, so one offset is enough
      // at any depth.
      const POINT origin = ClientOriginLocked(*parent);
      OffsetRect(lpRect, origin.x, origin.y);
    }
  }
  return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  RECT client{};
  bool resized = false;
  {
    std::lock_guard hold(stateLock);
    WindowState* state = Find(hWnd);
    if (state == nullptr) return InvalidWindow();
    const RECT old = state->rect;
    const int x = (uFlags & SWP_NOMOVE) ? old.left : X;
    const int y = (uFlags & SWP_NOMOVE) ? old.top : Y;
    const int width = (uFlags & SWP_NOSIZE) ? old.right - old.left : std::max(0, cx);
    const int height = (uFlags & SWP_NOSIZE) ? old.bottom - old.top : std::max(0, cy);
    state->rect = {x, y, x + width, y + height};
    // Compares window sizes, so a plain move neither repaints the window nor sends WM_SIZE.
    resized = width != old.right - old.left || height != old.bottom - old.top;
  }
  // Has to run before the client area is read below, because the new size can change the insets.
  UpdateClientArea(hWnd);
  {
    std::lock_guard hold(stateLock);
    WindowState* state = Find(hWnd);
    // The WM_NCCALCSIZE just sent may have ended the window.
    if (state == nullptr) return InvalidWindow();
    client = ClientOf(*state);
    if (resized) Union(*state, client);
  }
  if (resized) {
    // WM_SIZE carries the client size, not the window size, with the width in the low word: 800 by
    // 600 is packed as 0x02580320.
    const auto width = static_cast<WORD>(client.right);
    const auto height = static_cast<WORD>(client.bottom);
    SendMessageW(hWnd, WM_SIZE, 0, static_cast<LPARAM>(width | (static_cast<DWORD>(height) << 16)));
  }
  return TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  // Commands other than hide and minimise all count as a normal show.
  const XShowState showState = nCmdShow == SW_HIDE       ? XShowState::Hidden
                               : nCmdShow == SW_MINIMIZE ? XShowState::Iconic
                                                         : XShowState::Normal;
  bool wasVisible = false;
  bool shown = false;
  bool topLevel = false;
  bool own = false;
  {
    std::lock_guard hold(stateLock);
    if (WindowState* state = Find(hWnd)) {
      own = true;
      wasVisible = state->visible;
      // A minimised window stays visible and is iconic besides, so IsWindowVisible can still
      // answer TRUE for it while painting is held back.
      state->visible = nCmdShow != SW_HIDE;
      state->iconic = nCmdShow == SW_MINIMIZE;
      shown = state->visible && !state->iconic;
      topLevel = state->parent == nullptr;
      if (shown && !wasVisible) Union(*state, ClientOf(*state));
    }
  }
  if (!own) {
    // Another process's window, shown through the X server, from which its owner learns of it.
    if (hWnd == nullptr || !XWindowExists(IdOf(hWnd))) return InvalidWindow();
    // Read before the state changes, since the return value tells whether the window was visible
    // earlier.
    wasVisible = XWindowViewable(IdOf(hWnd));
    SetXShowState(IdOf(hWnd), showState);
    return wasVisible ? TRUE : FALSE;
  }
  // Only a top-level window has an iconic state to pass on; a child is simply shown or not.
  if (topLevel) {
    SetXShowState(IdOf(hWnd), showState);
  } else {
    ShowXWindow(IdOf(hWnd), shown);
  }
  // Showing a top-level window activates it, except with the commands that say not to.
  const bool activates = nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA && nCmdShow != SW_MINIMIZE;
  if (shown && activates && (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) == 0) ActivateForFocus(hWnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
  {
    std::lock_guard hold(stateLock);
    // This process's windows are answered from the record, without asking the X server.
    if (WindowState* state = Find(hWnd)) return state->iconic ? TRUE : FALSE;
  }
  // Another process's window: its WM_STATE.
  return hWnd != nullptr && XWmState(IdOf(hWnd)) == XShowState::Iconic ? TRUE : FALSE;
}

// Copies a state reported by the X server into the record and sends nothing back, so a change made
// elsewhere does not echo. Child windows are skipped, as their visibility is set by ShowWindow
// alone.
void brindle::platform::NoteXWindowShowState(XWindowId window, XShowState showState) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)));
  if (state == nullptr || state->parent != nullptr) return;
  const bool wasShown = state->visible && !state->iconic;
  state->visible = showState != XShowState::Hidden;
  state->iconic = showState == XShowState::Iconic;
  // Restored by another client: painted again.
  if (state->visible && !state->iconic && !wasShown) Union(*state, ClientOf(*state));
}

BOOL IsWindowVisible(HWND hWnd) {
  {
    std::lock_guard hold(stateLock);
    // The record of every known ancestor counts, so a visible child of a hidden parent answers
    // FALSE.
    if (WindowState* state = Find(hWnd)) return ShownLocked(*state) ? TRUE : FALSE;
  }
  // Another process's window: what the X server shows.
  return hWnd != nullptr && XWindowViewable(static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(hWnd))) ? TRUE : FALSE;
}

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  // Fails without setting the last error, unlike most of its neighbours.
  if (state == nullptr || lpPoint == nullptr) return FALSE;
  const POINT origin = ClientOriginLocked(*state);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  if (state == nullptr) return InvalidWindow();
  const RECT client = ClientOf(*state);
  RECT rect = lpRect != nullptr ? *lpRect : client;
  // Clipped to the client area. A rectangle wholly outside turns inside out, as 120 to 150 in a
  // client 100 wide becomes 120 to 100, and Union then drops it while the call still succeeds.
  rect = {std::max(rect.left, client.left), std::max(rect.top, client.top), std::min(rect.right, client.right),
          std::min(rect.bottom, client.bottom)};
  Union(*state, rect);
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  bool paint = false;
  {
    std::lock_guard hold(stateLock);
    WindowState* state = Find(hWnd);
    if (state == nullptr) return InvalidWindow();
    // The same test as in TakePaintOrTimer, so a window that would get no queued WM_PAINT gets no
    // direct one either.
    paint = state->updatePending && ShownLocked(*state) && !state->iconic;
  }
  // Sent straight to the window procedure, ahead of anything queued, and after the lock is
  // released because BeginPaint takes it.
  if (paint) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HANDLE, UINT flags) {
  // Invalidating comes first, so that RDW_UPDATENOW paints the new area in the same call.
  if ((flags & RDW_INVALIDATE) && !InvalidateRect(hWnd, lprcUpdate, FALSE)) return FALSE;
  if (flags & RDW_UPDATENOW) return UpdateWindow(hWnd);
  return TRUE;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  {
    std::lock_guard hold(stateLock);
    WindowState* state = Find(hWnd);
    if (state == nullptr || lpPaint == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    *lpPaint = PAINTSTRUCT{};
    // Empty when nothing is pending, as when a program calls BeginPaint outside a WM_PAINT.
    lpPaint->rcPaint = state->updatePending ? state->update : RECT{};
    // Cleared at the start of painting rather than in EndPaint, so an area invalidated while the
    // window paints stays pending and brings another WM_PAINT.
    state->updatePending = false;
    state->update = {};
  }
  lpPaint->hdc = OpenPaintDc(hWnd);
  return lpPaint->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr || hWnd == nullptr) return FALSE;
  // Only the paint DC is given back here; the update state was settled in BeginPaint.
  if (lpPaint->hdc != nullptr) ClosePaintDc(hWnd, lpPaint->hdc);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT*) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  if (state == nullptr) return InvalidWindow();
  state->updatePending = false;
  state->update = {};
  return TRUE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  // Timers are delivered only as WM_TIMER messages, so a request with a callback is refused with
  // ERROR_INVALID_PARAMETER.
  if (state == nullptr || lpTimerFunc != nullptr) {
    SetLastError(state == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Raises short periods to the minimum: a request for 1 ms runs every 10 ms.
  const UINT period = std::max(uElapse, kMinimumTimerMs);
  // Setting an id that is already running replaces its period and starts the wait afresh.
  state->timers[nIDEvent] = Timer{period, GetTickCount64() + period};
  return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::lock_guard hold(stateLock);
  WindowState* state = Find(hWnd);
  if (state == nullptr) return InvalidWindow();
  // FALSE for an id that is not running, with the last error left as it was.
  return state->timers.erase(uIDEvent) > 0 ? TRUE : FALSE;
}

HWND GetFocus() { return focusWindow; }

HWND SetFocus(HWND hWnd) {
  {
    std::lock_guard hold(stateLock);
    if (hWnd != nullptr && Find(hWnd) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  const HWND previous = focusWindow;
  // Setting the focus to its present holder sends no messages and activates nothing.
  if (hWnd == previous) return previous;
  // Changed before any message goes out, so GetFocus called from the WM_KILLFOCUS handler already
  // answers the new window.
  focusWindow = hWnd;
  // The focus inside another top-level window activates it, as on Windows.
  if (hWnd != nullptr) ActivateForFocus(GetAncestor(hWnd, GA_ROOT));
  // The old window may have been destroyed since it took the focus.
  if (previous != nullptr && IsWindow(previous)) {
    SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  }
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; that nested SetFocus has then
  // sent its own messages, and this window must not be told it has the focus.
  if (hWnd != nullptr && focusWindow == hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

// One DPI serves the whole session: the primary monitor's, else the first monitor's, else 96 when
// there are no monitors.
UINT brindle::platform::SessionDpi() {
  const DisplayTopology topology = CurrentDisplayTopology();
  for (const TopologyOutput& monitor : topology.monitors) {
    if (monitor.primary) return monitor.dpi;
  }
  return topology.monitors.empty() ? 96 : topology.monitors.front().dpi;
}

UINT GetDpiForSystem() { return SessionDpi(); }

UINT GetDpiForWindow(HWND hwnd) {
  {
    std::lock_guard hold(stateLock);
    // Windows of other processes are not in the table, so they answer 0 as well.
    if (Find(hwnd) == nullptr) return 0;
  }
  return SessionDpi();
}

int GetSystemMetricsForDpi(int nIndex, UINT dpi) {
  // Windows 10's sizing frame and padded border are 4 pixels each at 96 DPI.
  switch (nIndex) {
    case SM_CXFRAME:
    case SM_CYFRAME:
    // Scales from 96 DPI with rounding to the nearest pixel: 4 at 96, 5 at 120 and 6 at 144. The
    // frame and the padded border are separate metrics, so a caller wanting the full sizing edge
    // adds both.
    case SM_CXPADDEDBORDER: return MulDiv(4, static_cast<int>(dpi), 96);
    default: return 0;
  }
}
