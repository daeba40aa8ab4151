/*
 * Draws a computed pattern on the root window and fetches the screen back through ffmpeg, so a
 * frame can be compared with either the formula or the grab. TestPatternColour is a pure function,
 * which lets a caller recompute the expected pixels after PaintTestPattern has drawn them. Each
 * paint uses its own connection, and each grab its own process.
 */
#include "tests/capture/wgc/x_test_pattern.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brindle::test {

std::uint32_t TestPatternColour(int x, int y, int phase) {
  // At (8, 0) in phase 0 the cell bit is 1, giving red 24, green 8 and blue 0xe0 ^ 8, so 0x1808e8.
  // Phase 1 flips the bit and gives 0x405d18.
  const bool cell = ((x / 8 + y / 8 + phase) & 1) != 0;
  const std::uint32_t red = static_cast<std::uint32_t>(x * 3 + y + phase * 40) & 255;
  const std::uint32_t green = static_cast<std::uint32_t>((y * 5) ^ x ^ (phase * 0x55)) & 255;
  const std::uint32_t blue = (cell ? 0xe0u : 0x10u) ^ (static_cast<std::uint32_t>(x + y) & 0x1f);
  return red << 16 | green << 8 | blue;
}

bool PaintTestPattern(const std::string& displayName, int width, int height, int phase) {
  const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(displayName.c_str()), &XCloseDisplay);
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  if (DefaultDepth(display.get(), screen) != 24) return false;
  // XDestroyImage frees the pixels with free().
  char* pixels = static_cast<char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
  if (pixels == nullptr) return false;
  // A line length of 0 lets Xlib work it out from the width and the 32-bit padding; at 32 bits per
  // pixel that is width * 4, as allocated.
  XImage* image = XCreateImage(display.get(), DefaultVisual(display.get(), screen), 24, ZPixmap, 0, pixels,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) {
    // Without an XImage nothing else owns the buffer, so it is freed here.
    std::free(pixels);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) XPutPixel(image, x, y, TestPatternColour(x, y, phase));
  }
  const Window root = DefaultRootWindow(display.get());
  GC gc = XCreateGC(display.get(), root, 0, nullptr);
  XPutImage(display.get(), root, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display.get(), gc);
  // The connection closes on return, so the server must have handled the drawing first.
  XSync(display.get(), False);
  XDestroyImage(image);
  return true;
}

std::vector<std::uint32_t> GrabWithFfmpeg(const std::string& display, int x, int y, int width, int height) {
  // timeout(1) ends the ffmpeg it started should the grab hang.
  const std::string command = "timeout -k 2 10 ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -video_size " +
                              std::to_string(width) + "x" + std::to_string(height) + " -i " + display + "+" +
                              std::to_string(x) + "," + std::to_string(y) +
                              " -frames:v 1 -f rawvideo -pix_fmt bgra -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  std::vector<std::uint8_t> bytes(pixels.size() * 4);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), pipe);
  const int status = pclose(pipe);
  // A short read or a non-zero exit, including one from timeout, discards the whole frame, so no
  // caller compares a partial picture.
  if (got != bytes.size() || status != 0) return {};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Built byte by byte, so the result does not depend on the machine's byte order: bytes 10 20
    // 30 ff give 0xff302010.
    pixels[i] = static_cast<std::uint32_t>(bytes[i * 4]) | static_cast<std::uint32_t>(bytes[i * 4 + 1]) << 8 |
                static_cast<std::uint32_t>(bytes[i * 4 + 2]) << 16 | static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24;
  }
  return pixels;
}

}  // namespace brindle::test
