/*
 * Paints the four root-window quadrants, then starts a thread that slides a black square along the
 * top edge until destruction. The fills finish before that thread starts, and it opens its own X
 * connection. The static checks compare sampled colours with the same kQuadrants table that was
 * painted, in its order.
 */
#include "tests/support/colour_board.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/support/root_painter.h"

namespace brindle::test {
namespace {

constexpr unsigned kMarkerSize = 32;

}  // namespace

ColourBoard::ColourBoard(const std::string& display, int width, int height) : width_(width) {
  const unsigned halfWidth = static_cast<unsigned>(width / 2), halfHeight = static_cast<unsigned>(height / 2);
  ok_ = true;
  for (const BoardQuadrant& quadrant : kQuadrants) {
    const int left = quadrant.x < 0.5 ? 0 : width / 2, top = quadrant.y < 0.5 ? 0 : height / 2;
    // After one failed fill the rest are skipped, and no marker thread starts.
    ok_ = ok_ && FillRootRect(display, left, top, halfWidth, halfHeight, quadrant.rgb);
  }
  if (ok_) marker_ = std::thread([this, display] { MoveMarker(display); });
}

std::string ColourBoard::MiddlesJson() {
  std::string json = "[";
  for (const BoardQuadrant& quadrant : kQuadrants) {
    json += "[" + std::to_string(quadrant.x) + "," + std::to_string(quadrant.y) + "],";
  }
  // Replaces the last trailing comma, so the text ends in 0.750000]].
  json.back() = ']';
  return json;
}

bool ColourBoard::Shows(std::size_t quadrant, unsigned long seen, int tolerance) {
  const unsigned long wanted = kQuadrants[quadrant].rgb;
  // Each channel is judged alone: with tolerance 8, a wanted red of 224 accepts 216 to 232.
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((seen >> shift) & 255), b = static_cast<int>((wanted >> shift) & 255);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

bool ColourBoard::ShowsAll(const std::vector<unsigned long>& seen, int tolerance) {
  if (seen.size() != kQuadrants.size()) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!Shows(i, seen[i], tolerance)) return false;
  }
  return true;
}

ColourBoard::~ColourBoard() {
  // Must come before the join, which otherwise would wait forever on the marker's loop.
  running_ = false;
  if (marker_.joinable()) marker_.join();
}

// The marker runs in the top band, kMarkerSize high: far above the quadrants' middles.
void ColourBoard::MoveMarker(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  const int span = width_ - static_cast<int>(kMarkerSize);
  int x = 0, step = 16;
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    // Put back what the marker covered, then draw it one step on.
    XSetForeground(display, gc, kQuadrants[0].rgb);
    XFillRectangle(display, root, gc, x, 0, kMarkerSize, kMarkerSize);
    // At width 640 and x 304 the square crosses the midline at 320, so its right 16 columns get
    // the second quadrant's colour.
    if (x + static_cast<int>(kMarkerSize) > width_ / 2) {
      const int from = std::max(x, width_ / 2);
      XSetForeground(display, gc, kQuadrants[1].rgb);
      XFillRectangle(display, root, gc, from, 0, static_cast<unsigned>(x + static_cast<int>(kMarkerSize) - from), kMarkerSize);
    }
    if (x + step < 0 || x + step > span) step = -step;
    x += step;
    XSetForeground(display, gc, 0x000000);
    XFillRectangle(display, root, gc, x, 0, kMarkerSize, kMarkerSize);
    // Waits until the server has handled the drawing, so moves_ counts finished steps.
    XSync(display, False);
    ++moves_;
    // Counting from the previous deadline keeps drawing time from slowing the pace.
    next += std::chrono::milliseconds(33);
    std::this_thread::sleep_until(next);
  }
  XFreeGC(display, gc);
  XCloseDisplay(display);
}

}  // namespace brindle::test
