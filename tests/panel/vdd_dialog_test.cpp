// The virtual-display dialog in the running panel (RunPanel on a UI thread against the fake host,
// on an Xvfb of its own, clicked and typed into with xdotool): opened by "--show-vdd-guide", its
// status line following the installer's phases, closing refused while it installs, and the three
// ends of an installation. The installer is a scripted one that reports phases and waits on a
// gate, except where the real one fails at its download.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "panel/popups/vdd_dialog.h"
#include "panel/popups/vdd_install_worker.h"
#include "panel/window/panel_window.h"
#include "platform/base/machine_model.h"
#include "platform/kernel32/test_clock.h"
#include "platform/user32/ui_records.h"
#include "platform/windows.h"
#include "tests/panel/support/fake_host.h"
#include "tests/panel/support/running_panel_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {
namespace {

constexpr char kStatus[] =
    R"({"name":"studio-pc","url":"https://studio-pc.tail0123.ts.net:7443/","displays":[{"id":"1"}],)"
    R"("language":"en","direct":{"enabled":false,"port":7444,"addresses":[]}})";

// A scripted installer: it reports the phases it is told to, one at a time, and returns the
// result once the test opens its gate.
class ScriptedInstaller {
 public:
  VddInstallResult Run(HWND owner, const VddPhaseCallback& phase) {
    std::unique_lock lock(mutex_);
    owner_ = owner;
    started_ = true;
    changed_.notify_all();
    for (;;) {
      changed_.wait(lock, [this] { return !phases_.empty() || open_; });
      if (!phases_.empty()) {
        const std::string next = phases_.front();
        phases_.erase(phases_.begin());
        lock.unlock();
        phase(next);
        lock.lock();
        continue;
      }
      return result_;
    }
  }
  void Phase(const std::string& phase) {
    std::lock_guard lock(mutex_);
    phases_.push_back(phase);
    changed_.notify_all();
  }
  void Open(VddInstallResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    open_ = true;
    changed_.notify_all();
  }
  bool started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  HWND owner() {
    std::lock_guard lock(mutex_);
    return owner_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> phases_;
  VddInstallResult result_;
  bool open_ = false;
  bool started_ = false;
  HWND owner_ = nullptr;
};

std::string Records() {
  std::ifstream in(platform::MachineFolder("user32") + "/records");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> MessageBoxRecords() {
  std::vector<std::string> boxes;
  std::istringstream in(Records());
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MessageBoxW\t", 0) == 0) boxes.push_back(line);
  }
  return boxes;
}

class VddDialogTest : public RunningPanelFixture {
 protected:
  VddDialogTest() : RunningPanelFixture(kStatus) {}
  void TearDown() override {
    RunningPanelFixture::TearDown();
    SetVddInstallerForTesting(nullptr);
  }

  void UseScriptedInstaller() {
    SetVddInstallerForTesting(
        [this](HWND owner, const VddPhaseCallback& phase) { return installer_.Run(owner, phase); });
  }
  // The panel started for the driver guide, and the dialog it opens.
  HWND StartWithGuide() {
    panel_ = LaunchPanel(u" --show-vdd-guide");
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (dialog = FindWindowW(kVddDialogClass, nullptr)) != nullptr; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return dialog != nullptr && IsWindowVisible(dialog) != FALSE; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return dialog;
  }
  static void ClickButton(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    Xdotool("mousemove " + std::to_string((rect.left + rect.right) / 2) + " " +
            std::to_string((rect.top + rect.bottom) / 2) + " click 1");
  }
  // The dialog's status line: the text of its first child.
  static std::u16string StatusLine(HWND dialog) {
    char16_t text[256] = {};
    GetWindowTextW(GetWindow(dialog, GW_CHILD), text, 256);
    return text;
  }
  static bool ButtonsShown(HWND dialog) {
    for (int id : {301, 302}) {
      const HWND button = GetDlgItem(dialog, id);
      if (!IsWindowVisible(button) || !IsWindowEnabled(button)) return false;
    }
    return true;
  }

  HWND panel_ = nullptr;
  ScriptedInstaller installer_;
};

TEST_F(VddDialogTest, AnInstallShowsEachPhaseCannotBeClosedAndEndsWithTheDialog) {
  UseScriptedInstaller();
  const HWND dialog = StartWithGuide();
  ASSERT_NE(dialog, nullptr);
  // 372 x 148 DIP at 96 DPI, centred on the panel.
  RECT box{};
  RECT panel{};
  GetWindowRect(dialog, &box);
  GetWindowRect(panel_, &panel);
  EXPECT_EQ(box.right - box.left, 372);
  EXPECT_EQ(box.bottom - box.top, 148);
  EXPECT_LE(std::abs((box.left + box.right) - (panel.left + panel.right)), 1);
  EXPECT_LE(std::abs((box.top + box.bottom) - (panel.top + panel.bottom)), 1);
  EXPECT_TRUE(ButtonsShown(dialog));
  EXPECT_TRUE(StatusLine(dialog).empty());
  // The guide start runs no update check in place of the dialog.
  EXPECT_TRUE(Host().LogOf("/api/update/check").empty());

  ClickButton(dialog, 301);
  ASSERT_TRUE(WaitFor([this] { return installer_.started(); }, 3000));
  EXPECT_EQ(installer_.owner(), dialog) << "the approval prompt belongs to the dialog";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 301)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 302)));
  EXPECT_EQ(StatusLine(dialog), PanelString(55));

  const struct {
    const char* phase;
    int string;
  } phases[] = {{"verifying", 56}, {"downloading", 55}, {"installing", 57}};
  for (const auto& step : phases) {
    SCOPED_TRACE(step.phase);
    installer_.Phase(step.phase);
    EXPECT_TRUE(WaitFor([&] { return StatusLine(dialog) == PanelString(step.string); }, 3000));
  }

  // Escape, Alt+F4's WM_CLOSE and the Cancel button all wait for the result.
  Xdotool("key Escape");
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  SendMessageW(dialog, WM_COMMAND, 302, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(FindWindowW(kVddDialogClass, nullptr), dialog);

  const std::size_t statusRequests = Host().LogOf("/api/status").size();
  installer_.Open({.installed = true});
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kVddDialogClass, nullptr) == nullptr; }, 3000));
  EXPECT_TRUE(WaitFor([&] { return Host().LogOf("/api/status").size() > statusRequests; }, 3000));
  EXPECT_TRUE(MessageBoxRecords().empty());
}

TEST_F(VddDialogTest, ARefusedApprovalGivesTheDialogBackWithoutABox) {
  UseScriptedInstaller();
  const HWND dialog = StartWithGuide();
  ASSERT_NE(dialog, nullptr);
  ClickButton(dialog, 301);
  ASSERT_TRUE(WaitFor([this] { return installer_.started(); }, 3000));
  installer_.Open({.cancelled = true, .message = "Administrator approval was cancelled."});
  ASSERT_TRUE(WaitFor([&] { return ButtonsShown(dialog); }, 3000));
  EXPECT_TRUE(StatusLine(dialog).empty());
  EXPECT_TRUE(MessageBoxRecords().empty());
  // Idle again: Escape closes it.
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kVddDialogClass, nullptr) == nullptr; }, 3000));
}

TEST_F(VddDialogTest, AFailedInstallShowsItsErrorOverTheDialog) {
  // The real installer: the default update manifest lies under ".invalid", so the download fails.
  const HWND dialog = StartWithGuide();
  ASSERT_NE(dialog, nullptr);
  ClickButton(dialog, 301);
  ASSERT_TRUE(WaitFor([] { return !MessageBoxRecords().empty(); }, 20000));
  const std::vector<std::string> boxes = MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& box = boxes.front();
  EXPECT_NE(box.find("\t" + platform::WindowText(dialog) + "\t"), std::string::npos) << box;
  EXPECT_NE(box.find(WideToUtf8(PanelString(95))), std::string::npos) << box;
  const std::u16string shown = PanelString(96);
  const std::string before = WideToUtf8(shown.substr(0, shown.find(u"{error}")));
  EXPECT_NE(box.find(before), std::string::npos) << box;
  EXPECT_EQ(box.find("{error}"), std::string::npos) << box;
  EXPECT_TRUE(WaitFor([&] { return ButtonsShown(dialog); }, 3000));
  EXPECT_TRUE(StatusLine(dialog).empty());
  // Cancel closes the idle dialog; the panel stays.
  ClickButton(dialog, 302);
  EXPECT_TRUE(WaitFor([] { return FindWindowW(kVddDialogClass, nullptr) == nullptr; }, 3000));
  EXPECT_NE(FindWindowW(kPanelWindowClass, nullptr), nullptr);
}

}  // namespace
}  // namespace brindle::test
