/*
 * Builds a private desktop for one panel test, paints the real panel in it and reads the pixels
 * back. Start prepares the machine root, display and settings before it creates the window,
 * because the loaders and the window read them. The test then fills the shared Panel() state,
 * calls Apply to settle the view and Paint to get a Screenshot. TearDown takes everything down and
 * resets that state for the next test.
 */
#include "tests/panel/support/panel_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/paint/panel_paint.h"
#include "platform/advapi32/winreg.h"
#include "platform/base/machine_model.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/windows.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {
namespace {

constexpr char16_t kTestClass[] = u"BrindlePanelTest";

LRESULT TestPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PanelOnPaint();
    return 0;
  }
  if (message == WM_NCCALCSIZE && wParam) {
    // As the panel's window does: no caption, the frame on the left, right and bottom.
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    const UINT dpi = GetDpiForWindow(window);
    const int side = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CXFRAME, dpi);
    const int bottom = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
    // The top edge is left alone, so the client area begins at the very top of the window. Start
    // adds the same margins to the window size and must stay in step with this.
    params->rgrc[0].left += side;
    params->rgrc[0].right -= side;
    params->rgrc[0].bottom -= bottom;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterTestClass() {
  // A window class name can be registered once per process, while Start runs for each test. A
  // failed registration leaves the flag false, so the next call tries again.
  static bool registered = false;
  if (registered) return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TestPanelProc;
  windowClass.lpszClassName = kTestClass;
  registered = RegisterClassW(&windowClass) != 0;
}

}  // namespace

// Swaps the outer bytes and keeps the middle one: 0x00332211 becomes 0x00112233. Applying it twice
// gives the first value back.
std::uint32_t Rgb(std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// When the file can't be read, surface_ stays null: valid() is false, the sizes are 0 and each
// pixel reads as outside.
Screenshot::Screenshot(const std::filesystem::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Whatever the file's format, read it as 32-bit pixels.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(surface),
                                          cairo_image_surface_get_height(surface));
    cairo_t* cairo = cairo_create(surface_);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    // Pending drawing must reach memory before Pixel reads the bytes directly.
    cairo_surface_flush(surface_);
  }
  cairo_surface_destroy(surface);
}

Screenshot::~Screenshot() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

int Screenshot::width() const { return surface_ == nullptr ? 0 : cairo_image_surface_get_width(surface_); }
int Screenshot::height() const { return surface_ == nullptr ? 0 : cairo_image_surface_get_height(surface_); }

std::uint32_t Screenshot::Pixel(int x, int y) const {
  // The top byte marks a pixel outside the image. Real pixels have that byte cleared, so a
  // rectangle reaching past the edge can't pass AllEqual, and Contains finds no false match there.
  if (surface_ == nullptr || x < 0 || y < 0 || x >= width() || y >= height()) return 0xFF000000;
  // Rows are a stride apart, which may be more than width * 4 bytes.
  const auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  std::uint32_t value;
  std::memcpy(&value, row + x * 4, 4);
  return value & 0x00FFFFFF;
}

// Right and bottom are exclusive, as in any RECT. An empty rectangle contains no colour, yet
// AllEqual holds for it.
bool Screenshot::Contains(const RECT& r, std::uint32_t rgb) const {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (Pixel(x, y) == rgb) return true;
    }
  }
  return false;
}

bool Screenshot::AllEqual(const RECT& r, std::uint32_t rgb) const {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (Pixel(x, y) != rgb) return false;
    }
  }
  return true;
}

// Call this once at the start of a test. A failed ASSERT leaves only this function, not the test
// that called it.
void PanelFixture::Start(const PanelScene& scene) {
  machineRoot_ = std::make_unique<ScopedMachineRoot>();
  fontsVariable_ = std::make_unique<ScopedVariable>(
      "FONTCONFIG_FILE", (SourceDir() / "tests/panel/support/fonts.conf").string());
  XvfbOptions options;
  options.width = 1600;
  options.height = scene.screenHeight;
  xvfb_ = std::make_unique<XvfbServer>(options);
  ASSERT_TRUE(xvfb_->started());
  display_ = xvfb_->displayName();
  displayVariable_ = std::make_unique<ScopedVariable>("DISPLAY", display_);
  // The resource must be on the display before the window exists, since the DPI reported for the
  // window is checked against the scene below.
  ASSERT_EQ(std::system(("echo 'Xft.dpi: " + std::to_string(scene.dpi) + "' | xrdb -display " + display_ + " -merge")
                            .c_str()),
            0);
  // The user's settings as Windows keeps them, read by the theme and text-scale loaders.
  if (scene.dark) {
    // Dark mode is the value 0 of a setting about light apps. A light scene writes nothing and
    // relies on the fresh machine root having no such value.
    const DWORD light = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              u"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
              ERROR_SUCCESS);
  }
  if (scene.textScale != 100) {
    const DWORD scale = static_cast<DWORD>(scene.textScale);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Accessibility", u"TextScaleFactor", REG_DWORD,
                              &scale, sizeof scale),
              ERROR_SUCCESS);
  }
  if (scene.highContrast) {
    std::ofstream(platform::MachineFolder("user32") + "/appearance")
        << "high-contrast 1\ncolor 5 000000\ncolor 8 FFFFFF\ncolor 13 1AEBFF\ncolor 14 000000\n";
  }
  // The process id and test name keep the screenshots of different tests apart.
  outputDir_ = std::filesystem::temp_directory_path() /
               ("brindle_panel_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(outputDir_);

  PanelState& panel = Panel();
  panel = PanelState{};
  panel.status = DefaultPanelStatus();
  panel.status.language = "en";
  ResizePanelControls(0);
  SetDpi(scene.dpi);
  LoadTextScale();
  RegisterTestClass();
  const int frame = 2 * MulDiv(4, scene.dpi, 96);  // padded border and frame, each side
  // 9600 is 96 DPI times 100 percent, so one division applies both scales. A width of 520 at 144
  // DPI and 150 percent gives 1170 pixels, plus 12 of frame on each side: 1194. The height adds
  // the frame once, as there is none at the top.
  const int width = MulDiv(scene.widthDip, scene.dpi * scene.textScale, 9600) + 2 * frame;
  const int height = MulDiv(scene.heightDip, scene.dpi * scene.textScale, 9600) + frame;
  window_ = CreateWindowExW(0, kTestClass, u"Brindle", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window_, nullptr);
  panel.window = window_;
  // The scene's DPI served until the window existed; from here the window's own is used, and the
  // two must agree before anything is loaded for drawing.
  SetDpi(static_cast<int>(GetDpiForWindow(window_)));
  ASSERT_EQ(Dpi(), scene.dpi);
  EnsureD2DResources();
  LoadPanelTheme();
  InitPanelTypography();
  ResetPanelViewCache();
  ShowWindow(window_, SW_SHOW);
}

// Also works after a Start that stopped halfway: the window is checked and resetting an empty
// pointer does nothing. The window goes while its display still runs, and DISPLAY is restored
// before the server stops.
void PanelFixture::TearDown() {
  if (window_ != nullptr) {
    DiscardPanelRenderTarget();
    DestroyWindow(window_);
    window_ = nullptr;
  }
  Panel() = PanelState{};
  ResizePanelControls(0);
  ReleaseD2DResources();
  displayVariable_.reset();
  xvfb_.reset();
  fontsVariable_.reset();
  machineRoot_.reset();
  // A failed test keeps its folder, so its screenshots can be looked at.
  if (!outputDir_.empty() && !HasFailure()) std::filesystem::remove_all(outputDir_);
}

PanelStatus PanelFixture::ReadyStatus() {
  PanelStatus status = DefaultPanelStatus();
  status.language = "en";
  status.ok = true;
  status.name = u"studio-pc";
  status.url = u"https://studio-pc.tail0123.ts.net:7443/";
  status.displays = 1;
  status.deviceType = "desktop";
  return status;
}

void PanelFixture::Apply() {
  PanelState& panel = Panel();
  panel.firstStatusApplied = true;
  RefreshPanelView(true);
  // Each animated value is set straight to its end, so the next paint shows the final state and
  // not a frame in between. The header target is read after the view refresh and set before the
  // layout.
  panel.headerTarget = HeaderHeightTarget();
  panel.headerHeight = panel.headerTarget;
  panel.tabPos = panel.shareTab == 1 ? 1.0f : 0.0f;
  panel.togglePos = panel.status.direct.enabled ? 1.0f : 0.0f;
  LayoutPanel();
}

std::filesystem::path PanelFixture::OutputPath(const std::string& name) const { return outputDir_ / name; }

Screenshot PanelFixture::Paint(const std::string& name) {
  // UpdateWindow sends WM_PAINT only when some area is invalid, and it returns after the painting
  // is done, so the capture below sees the new content.
  InvalidateRect(window_, nullptr, FALSE);
  UpdateWindow(window_);
  const std::filesystem::path png = OutputPath(name + ".png");
  // The window handle's value serves as the X window id that import expects, written in decimal.
  const std::string window = std::to_string(reinterpret_cast<std::uintptr_t>(window_));
  CommandOutput("import -display " + display_ + " -window " + window + " png:" + png.string());
  return Screenshot(png);
}

}  // namespace brindle::test
