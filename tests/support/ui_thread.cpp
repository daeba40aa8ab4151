/*
 * Runs closures on a thread that owns a message loop. The constructor returns once that thread has
 * tried to create its helper window. Run then posts a task's address to this window, HelperProc
 * executes it, and a future tells the caller that it ended.
 */
#include "tests/support/ui_thread.h"

#include <chrono>
#include <future>

namespace brindle::test {
namespace {

constexpr UINT kRunTask = WM_APP + 0x3F00;
constexpr char16_t kHelperClass[] = u"BrindleTestUiThread";

LRESULT HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    auto* task = reinterpret_cast<std::packaged_task<void()>*>(lParam);
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

UiThread::UiThread() {
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    static const bool registered = [] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = HelperProc;
      windowClass.lpszClassName = kHelperClass;
      return RegisterClassW(&windowClass) != 0;
    }();
    if (registered) {
      helper_ = CreateWindowExW(0, kHelperClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ready.set_value();
    if (helper_.load() != nullptr) Loop();
  });
  started.wait();
}

UiThread::~UiThread() {
  // Windows lets only the creating thread destroy a window, and PostQuitMessage ends the loop of
  // the thread that calls it, so both run as a task.
  Run([this] {
    DestroyWindow(helper_.load());
    PostQuitMessage(0);
  });
  thread_.join();
}

// Must not be called on the thread itself: the wait would block the loop that has to run the task.
bool UiThread::Run(const std::function<void()>& work) {
  if (helper_.load() == nullptr) return false;
  auto task = std::make_shared<std::packaged_task<void()>>(work);
  std::future<void> done = task->get_future();
  if (!PostMessageW(helper_.load(), kRunTask, 0, reinterpret_cast<LPARAM>(task.get()))) return false;
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The task may still run later: it must outlive this call.
    new std::shared_ptr<std::packaged_task<void()>>(task);
    return false;
  }
  return true;
}

void UiThread::Loop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; either ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    const HWND dialog = dialog_.load();
    if (dialog != nullptr && IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace brindle::test
