// A root window full of colours and edges, and ffmpeg's X11 grab of it, as the oracle for frames
// that must show the screen pixel for pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle::test {

// The pattern's colour (0xRRGGBB) at (x, y) for `phase`: every channel changes along both axes,
// with hard edges between 8-pixel cells, so a shifted row, a swapped channel or a stale region
// shows. Another phase changes every pixel.
std::uint32_t TestPatternColour(int x, int y, int phase);

// Puts the pattern over the width x height top-left part of the root window of a 24-bit TrueColor
// server and waits until the server has drawn it; false when the server cannot be reached.
bool PaintTestPattern(const std::string& display, int width, int height, int phase);

// One `ffmpeg -f x11grab -draw_mouse 0` frame of the width x height region at (x, y): BGRA pixels
// by rows, read as little-endian words (0xAARRGGBB). Empty when ffmpeg fails or takes more than
// 10 s.
std::vector<std::uint32_t> GrabWithFfmpeg(const std::string& display, int x, int y, int width, int height);

}  // namespace brindle::test
