// The web client's clipboard through the whole system: Brindle.exe on Xvfb serves the web client
// on its Direct Network listener to headless Chromium (with the Async Clipboard API granted over
// DevTools, and once as plain HTTP without it), and xclip stands for the host's other
// applications. Text copied on the host reaches the page's clipboard (inline and, at 70,000
// bytes, fetched) and is not sent back; text and HTML copied in the page reach the host when the
// picture gets Ctrl+V, whose V arrives only once the host holds them, and text when the page gets
// the focus back; an image goes both ways; rich content is announced.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "tests/rtc/command_output.h"
#include "tests/support/focused_window.h"
#include "tests/support/private_network.h"
#include "tests/support/wait_until.h"
#include "tests/support/web_client_host.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace brindle {
namespace {

// The application with the keyboard focus on the host, which also watches who takes the
// clipboard: its connection gets the owner changes and the keys in the order the server made
// them, so a paste's Ctrl+V can be seen to come only after the host took the pasted content.
class PastingApplication {
 public:
  explicit PastingApplication(const std::string& displayName) : window_(displayName, 1920, 1080, KeyPressMask) {
    if (!window_.ok()) return;
    Display* display = window_.display();
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return;
    fixesEventBase_ = eventBase;
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~PastingApplication() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return thread_.joinable(); }
  // "ctrl+v", "taken by BrindleClipboard" (the host) or "taken by another client", in order.
  std::vector<std::string> Events() {
    std::lock_guard hold(mutex_);
    return events_;
  }

 private:
  std::string OwnerName(Window owner) {
    XClassHint hint{};
    std::string name = "another client";
    if (owner != None && XGetClassHint(window_.display(), owner, &hint) != 0) {
      if (hint.res_class != nullptr && std::string(hint.res_class) == "BrindleClipboard") name = "BrindleClipboard";
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    return "taken by " + name;
  }

  void Run() {
    Display* display = window_.display();
    while (!stop_) {
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      poll(&descriptor, 1, 100);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        std::string seen;
        if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
          seen = OwnerName(reinterpret_cast<XFixesSelectionNotifyEvent&>(event).owner);
        } else if (event.type == KeyPress && (event.xkey.state & ControlMask) &&
                   XLookupKeysym(&event.xkey, 0) == XK_v) {
          seen = "ctrl+v";
        }
        if (seen.empty()) continue;
        std::lock_guard hold(mutex_);
        events_.push_back(seen);
      }
    }
  }

  test::FocusedWindow window_;
  int fixesEventBase_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::thread thread_;
};

class WebClientClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "python3", "curl", "xclip", "convert", "nsenter"}) {
      const std::string probe = std::string("command -v ") + tool + " >/dev/null";
      if (std::system(probe.c_str()) != 0) GTEST_SKIP() << tool << " missing";
    }
    if (!test::EnterPrivateLoopbackNetwork()) GTEST_SKIP() << "no network namespace (not root)";
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started());
    application_.emplace(xvfb_->displayName());
    ASSERT_TRUE(application_->ok());
    host_.emplace(xvfb_->displayName(), "wcl");
    ASSERT_TRUE(host_->started()) << host_->error();
  }
  void TearDown() override {
    host_.reset();
    application_.reset();
    xvfb_.reset();
  }

  // What the browser's half saw in this mode ("secure" or "plain").
  JsonValue Exchange(const std::string& mode) {
    const std::string ownNamespace = "/proc/" + std::to_string(getpid()) + "/ns/net";
    return ParseJson(host_->RunBrowserScript(
        test::SourceDir() / "tests/e2e/web_clipboard/clipboard_both_ways.py",
        {profile_.path().string(), host_->ShareLink(), ownNamespace, xvfb_->displayName(), work_.path().string(),
         mode}));
  }

  // One Ctrl+V reached the host's application for each entry, each right after the event the
  // entry names (the host or another client taking the clipboard), or after anything ("").
  void ExpectPastesAfter(const std::vector<std::string>& takenBefore, const std::string& all) {
    const auto pastesSeen = [&] {
      const std::vector<std::string> events = application_->Events();
      return static_cast<std::size_t>(std::count(events.begin(), events.end(), "ctrl+v"));
    };
    test::WaitUntil([&] { return pastesSeen() >= takenBefore.size(); }, std::chrono::seconds(10));
    const std::vector<std::string> events = application_->Events();
    std::string order;
    for (const std::string& event : events) order += event + "; ";
    ASSERT_EQ(pastesSeen(), takenBefore.size()) << order << all;
    auto paste = events.begin();
    for (const std::string& before : takenBefore) {
      paste = std::find(paste, events.end(), "ctrl+v");
      ASSERT_NE(paste, events.begin()) << order;
      if (!before.empty()) {
        EXPECT_EQ(*(paste - 1), "taken by " + before) << order;
      }
      ++paste;
    }
  }

  std::optional<test::XvfbServer> xvfb_;
  std::optional<PastingApplication> application_;
  std::optional<test::WebClientHost> host_;
  test::ScopedTempDir profile_, work_;
};

TEST_F(WebClientClipboard, TextAndImagesBothWays) {
  const JsonValue seen = Exchange("secure");
  const std::string all = SerializeJson(seen, false);
  ASSERT_TRUE(ReadJsonBoolMember(seen, "ok", false)) << all;
  EXPECT_EQ(SerializeJson(GetJsonMember(seen, "units"), false), "[]") << all;

  // The host to the page, and nothing echoed back to the host.
  EXPECT_EQ(ReadJsonStringMember(seen, "short", ""), "from the host \xE2\x9C\x93") << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "ownerAfterFocus", "").find("MULTIPLE"), std::string::npos) << all;
  EXPECT_EQ(ReadJsonInt64Member(seen, "long", 0), 70000) << all;

  // The page to the host, by the paste keys and by the focus coming back.
  EXPECT_EQ(ReadJsonStringMember(seen, "pasted", ""), ReadJsonStringMember(seen, "pastedText", "x")) << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "focused", ""), ReadJsonStringMember(seen, "focusedText", "x")) << all;
  EXPECT_NE(ReadJsonStringMember(seen, "html", "").find("<b>bold</b> move"), std::string::npos) << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "htmlText", ""), "bold move") << all;

  // Images both ways, pixel for pixel.
  EXPECT_EQ(ReadJsonStringMember(seen, "imageToHost", ""), "0") << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "imageToPage", ""), "0") << all;
  EXPECT_TRUE(ReadJsonBoolMember(seen, "rich", false)) << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "pastedFile", ""), "pasted file body") << all;

  EXPECT_EQ(ReadJsonStringMember(seen, "ownerAfterRichPaste", "").find("MULTIPLE"), std::string::npos) << all;
  // Text, HTML and the image after the host took them; the host's own image pasted as it is; the
  // file after the host took it; then a text too large for the host, refused in its words, whose
  // keys still go.
  ExpectPastesAfter({"BrindleClipboard", "BrindleClipboard", "BrindleClipboard", "another client",
                     "BrindleClipboard", ""},
                    all);
  EXPECT_TRUE(ReadJsonBoolMember(seen, "refused", false)) << all;
  EXPECT_EQ(SerializeJson(GetJsonMember(seen, "errors"), false), R"(["Clipboard text exceeds 2 MB limit."])") << all;
}

// Without the Async Clipboard API (plain HTTP is no secure context) text still goes both ways,
// within the person's keys and clicks.
TEST_F(WebClientClipboard, TextBothWaysOverPlainHttp) {
  const JsonValue seen = Exchange("plain");
  const std::string all = SerializeJson(seen, false);
  ASSERT_TRUE(ReadJsonBoolMember(seen, "ok", false)) << all;
  EXPECT_FALSE(ReadJsonBoolMember(seen, "secure", true)) << all;
  EXPECT_TRUE(ReadJsonBoolMember(seen, "notice", false)) << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "arrived", ""), "plain from the host") << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "pasted", ""), ReadJsonStringMember(seen, "pastedText", "x")) << all;
  EXPECT_EQ(ReadJsonStringMember(seen, "typed", ""), ReadJsonStringMember(seen, "typedText", "x")) << all;
  ExpectPastesAfter({"BrindleClipboard", "BrindleClipboard"}, all);  // on the picture and in the typing field
  EXPECT_EQ(SerializeJson(GetJsonMember(seen, "errors"), false), "[]") << all;
}

}  // namespace
}  // namespace brindle
