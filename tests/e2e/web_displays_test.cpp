// The web client's display switch between two real outputs: an Xorg server with the dummy driver
// shows a 1280 x 720 output painted red and, to its right, a 1024 x 768 one painted blue;
// Brindle.exe serves the web client on its Direct Network listener to headless Chromium in a
// network namespace of its own. The page lists both outputs, shows the primary one, and its
// display control moves the same session's picture to the other output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "tests/support/private_network.h"
#include "tests/support/web_client_host.h"
#include "tests/support/xorg_dummy_server.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest's names

namespace brindle {
namespace {

struct Painted {
  int x, y, width, height;
  unsigned long rgb;
};

// Windows of the test's own over each output, in one flat colour each, until destroyed.
class PaintedOutputs {
 public:
  PaintedOutputs(const std::string& displayName, const std::vector<Painted>& areas)
      : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    for (const Painted& area : areas) {
      attributes.background_pixel = area.rgb;
      const Window window = XCreateWindow(display_, DefaultRootWindow(display_), area.x, area.y, area.width,
                                          area.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                          CWOverrideRedirect | CWBackPixel, &attributes);
      XMapRaised(display_, window);
    }
    XSync(display_, False);
  }
  ~PaintedOutputs() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

bool Near(JsonRef rgb, int r, int g, int b) {
  if (GetJsonSize(rgb) != 3) return false;
  const int wanted[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(static_cast<int>(ReadJsonInt64(JsonRef(rgb->elements[i].get()), -1)) - wanted[i]) > 40) return false;
  }
  return true;
}

double Aspect(JsonRef picture) {
  return ReadJsonDoubleMember(picture, "width", 0) / std::max(1.0, ReadJsonDoubleMember(picture, "height", 0));
}

TEST(WebClientDisplays, TheDisplayControlMovesThePictureToTheOtherOutput) {
  for (const char* tool : {"chromium", "python3", "curl", "Xorg"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) GTEST_SKIP() << tool << " missing";
  }
  if (!test::EnterPrivateLoopbackNetwork()) GTEST_SKIP() << "no network namespace (not root)";
  test::XorgDummyServer xorg;
  ASSERT_TRUE(xorg.started());
  ASSERT_TRUE(xorg.ShowOutput("DUMMY0", {{1280, 720, 60}}, true));
  ASSERT_TRUE(xorg.ShowOutput("DUMMY1", {{1024, 768, 60}}, false));
  PaintedOutputs painted(xorg.displayName(), {{0, 0, 1280, 720, 0xFF0000}, {1280, 0, 1024, 768, 0x0000FF}});
  ASSERT_TRUE(painted.ok());

  test::WebClientHost host(xorg.displayName(), "wds");
  ASSERT_TRUE(host.started()) << host.error();
  const JsonValue status = ParseJson(host.LoopbackGet("/api/status"));
  ASSERT_EQ(GetJsonSize(GetJsonMember(status, "displays")), 2u) << SerializeJson(status, false);

  test::ScopedTempDir profile;
  const JsonValue result = ParseJson(host.RunBrowserScript(test::SourceDir() / "tests/e2e/web_displays/switch_display.py",
                                                           {profile.path().string(), host.ShareLink()}));
  const std::string seen = SerializeJson(result, false);
  ASSERT_TRUE(ReadJsonBoolMember(result, "ok", false)) << seen;
  EXPECT_EQ(GetJsonSize(GetJsonMember(result, "choices")), 2u) << seen;
  JsonRef before = GetJsonMember(result, "before"), after = GetJsonMember(result, "after");
  // The primary output first, in red at 16:9; then the other one, in blue at 4:3.
  EXPECT_TRUE(Near(GetJsonMember(before, "rgb"), 255, 0, 0)) << seen;
  EXPECT_NEAR(Aspect(before), 16.0 / 9.0, 0.05) << seen;
  ASSERT_TRUE(IsJsonObject(after)) << seen;
  EXPECT_NE(ReadJsonStringMember(after, "display", ""), ReadJsonStringMember(before, "display", "")) << seen;
  EXPECT_TRUE(Near(GetJsonMember(after, "rgb"), 0, 0, 255)) << seen;
  EXPECT_NEAR(Aspect(after), 4.0 / 3.0, 0.05) << seen;
  EXPECT_EQ(ReadJsonStringMember(result, "message", ""), "Display switched.") << seen;
  EXPECT_TRUE(ReadJsonBoolMember(result, "sameSession", false)) << seen;  // moved, not reopened
}

}  // namespace
}  // namespace brindle
