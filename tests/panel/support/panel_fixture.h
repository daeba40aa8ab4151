// The panel tests' fixture: an Xvfb of the test's own at a chosen DPI (Xft.dpi through xrdb), a
// fresh machine root, the project's fonts.conf, and a test window whose WM_PAINT is the panel's
// painter, with the panel state set directly.
#pragma once

#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "panel/panel_state.h"
#include "platform/base/windef.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_server.h"

namespace brindle::test {

struct PanelScene {
  int dpi = 96;
  int textScale = 100;
  int widthDip = 520;
  int heightDip = 620;
  bool dark = false;
  bool highContrast = false;
  int screenHeight = 1200;
};

// A PNG read back: 0x00RRGGBB pixels.
class Screenshot {
 public:
  explicit Screenshot(const std::filesystem::path& png);
  ~Screenshot();
  bool valid() const { return surface_ != nullptr; }
  int width() const;
  int height() const;
  std::uint32_t Pixel(int x, int y) const;
  // Whether any pixel of the rectangle has exactly that colour / differs from it.
  bool Contains(const RECT& rect, std::uint32_t rgb) const;
  bool AllEqual(const RECT& rect, std::uint32_t rgb) const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

class PanelFixture : public ::testing::Test {
 protected:
  // Starts the display and the window for the scene; the state stays at its defaults until the
  // test sets it and calls Show.
  void Start(const PanelScene& scene);
  void TearDown() override;

  // A reachable host with a share link, one display, Direct Network off.
  static PanelStatus ReadyStatus();
  // Applies the state as the worker results would: view refreshed, animations settled, laid out.
  void Apply();
  // Paints at once (WM_PAINT through UpdateWindow) and takes a screenshot of the window with
  // ImageMagick's import.
  Screenshot Paint(const std::string& name);
  std::filesystem::path OutputPath(const std::string& name) const;
  HWND window() const { return window_; }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<ScopedVariable> displayVariable_;
  std::unique_ptr<ScopedVariable> fontsVariable_;
  std::unique_ptr<ScopedMachineRoot> machineRoot_;
  std::filesystem::path outputDir_;
  std::string display_;
  HWND window_ = nullptr;
};

// 0x00RRGGBB of a palette colour (COLORREF 0x00BBGGRR).
std::uint32_t Rgb(std::uint32_t colorref);

}  // namespace brindle::test
