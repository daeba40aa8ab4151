// A drawing client of a test's own: paints the root window of an X server in four known colours,
// one per quadrant, and moves a small black marker to and fro along the screen's top edge at about
// 30 Hz, so that a capture sees both still regions and moving content. The quadrants' middles are
// never touched by the marker (nor by the pointer, which Xvfb starts in the screen's middle).
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace brindle::test {

struct BoardQuadrant {
  double x, y;         // its middle, as fractions of the screen
  unsigned long rgb;   // 0xRRGGBB
};

class ColourBoard {
 public:
  static constexpr std::array<BoardQuadrant, 4> kQuadrants = {{{0.25, 0.25, 0xe02020},
                                                                {0.75, 0.25, 0x20c040},
                                                                {0.25, 0.75, 0x2040e0},
                                                                {0.75, 0.75, 0xf0e060}}};

  ColourBoard(const std::string& display, int width, int height);
  ~ColourBoard();  // stops the marker and closes the connection
  ColourBoard(const ColourBoard&) = delete;
  ColourBoard& operator=(const ColourBoard&) = delete;

  // The quadrants' middles as a JSON array of [x, y] fractions, for a page's script.
  static std::string MiddlesJson();
  // True when `seen` (0xRRGGBB) is the quadrant's colour within `tolerance` on every channel.
  static bool Shows(std::size_t quadrant, unsigned long seen, int tolerance);
  // One colour per quadrant, in order, each within `tolerance`.
  static bool ShowsAll(const std::vector<unsigned long>& seen, int tolerance);

  bool ok() const { return ok_; }
  // Marker positions drawn so far.
  int moves() const { return moves_.load(); }

 private:
  void MoveMarker(const std::string& display);

  const int width_;
  bool ok_ = false;
  std::atomic<bool> running_{true};
  std::atomic<int> moves_{0};
  std::thread marker_;
};

}  // namespace brindle::test
