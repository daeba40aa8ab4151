// Window subclass chains, one per window, run on the window's thread.
#include "platform/comctl32/subclass.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

struct Subclass {
  SUBCLASSPROC procedure;
  UINT_PTR id;
  DWORD_PTR data;
};

struct Chain {
  WNDPROC original = nullptr;
  std::vector<Subclass> subclasses;  // the newest last
};

std::mutex chainsLock;
std::map<HWND, Chain>& Chains() {
  static auto* chains = new std::map<HWND, Chain>();
  return *chains;
}

// The position in the chain of the procedure now running for each window of this thread: a
// message sent from inside a subclass procedure starts the chain again, as on Windows.
struct Frame {
  HWND window;
  std::size_t next;  // index from the newest subclass: the one DefSubclassProc calls
};
thread_local std::vector<Frame> frames;

LRESULT CallFrom(HWND window, std::size_t index, UINT message, WPARAM wParam, LPARAM lParam) {
  Subclass subclass{};
  WNDPROC original = nullptr;
  bool haveSubclass = false;
  {
    std::lock_guard lock(chainsLock);
    auto found = Chains().find(window);
    if (found == Chains().end()) return 0;
    original = found->second.original;
    const auto& subclasses = found->second.subclasses;
    if (index < subclasses.size()) {
      subclass = subclasses[subclasses.size() - 1 - index];
      haveSubclass = true;
    }
  }
  if (!haveSubclass) return CallWindowProcW(original, window, message, wParam, lParam);
  frames.push_back({window, index + 1});
  const LRESULT result = subclass.procedure(window, message, wParam, lParam, subclass.id, subclass.data);
  frames.pop_back();
  return result;
}

LRESULT SubclassedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallFrom(window, 0, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    std::lock_guard lock(chainsLock);
    Chains().erase(window);
  }
  return result;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

BOOL SetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR dwRefData) {
  if (pfnSubclass == nullptr || GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == 0) return FALSE;
  bool first = false;
  {
    std::lock_guard lock(chainsLock);
    Chain& chain = Chains()[hWnd];
    auto found = std::find_if(chain.subclasses.begin(), chain.subclasses.end(), [&](const Subclass& s) {
      return s.procedure == pfnSubclass && s.id == uIdSubclass;
    });
    if (found != chain.subclasses.end()) {
      found->data = dwRefData;
      return TRUE;
    }
    chain.subclasses.push_back({pfnSubclass, uIdSubclass, dwRefData});
    first = chain.original == nullptr;
  }
  if (first) {
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedWindowProc)));
    std::lock_guard lock(chainsLock);
    Chains()[hWnd].original = previous;
  }
  return TRUE;
}

BOOL GetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR* pdwRefData) {
  std::lock_guard lock(chainsLock);
  auto chain = Chains().find(hWnd);
  if (chain == Chains().end()) return FALSE;
  for (const Subclass& subclass : chain->second.subclasses) {
    if (subclass.procedure == pfnSubclass && subclass.id == uIdSubclass) {
      if (pdwRefData != nullptr) *pdwRefData = subclass.data;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass) {
  WNDPROC restore = nullptr;
  {
    std::lock_guard lock(chainsLock);
    auto chain = Chains().find(hWnd);
    if (chain == Chains().end()) return FALSE;
    auto& subclasses = chain->second.subclasses;
    auto found = std::find_if(subclasses.begin(), subclasses.end(), [&](const Subclass& s) {
      return s.procedure == pfnSubclass && s.id == uIdSubclass;
    });
    if (found == subclasses.end()) return FALSE;
    subclasses.erase(found);
    // A chain that is running keeps its thunk until the message returns; an idle empty one
    // gives the window its own procedure back.
    const bool running = std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return f.window == hWnd; });
    if (subclasses.empty() && !running) {
      restore = chain->second.original;
      Chains().erase(chain);
    }
  }
  if (restore != nullptr) SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(restore));
  return TRUE;
}

LRESULT DefSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (frame->window == hWnd) return CallFrom(hWnd, frame->next, uMsg, wParam, lParam);
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
