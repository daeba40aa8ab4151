// An image of the root window in a shared-memory segment of one of the calling thread's
// connections (MIT-SHM), for the stand-ins that read the screen (desktop duplication, BitBlt).
// The segment is marked for removal as soon as both sides have attached, so that it goes away
// with the process whatever happens; the server's side is freed only while the connection that
// attached it still stands (see ThreadDisplayId).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/x11/x_connection.h"

namespace x11 {

class ShmImage {
 public:
  // Null when the server lacks MIT-SHM or refuses the segment.
  static std::unique_ptr<ShmImage> Create(Display* display, int width, int height);
  ~ShmImage();
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  // Reads the rectangle at (x, y) of the root window; false when the server refuses it (a part
  // outside the screen) or is gone.
  bool GrabRoot(int x, int y);
  // Whether this image can serve a grab of that size on that connection.
  bool Fits(Display* display, int width, int height) const;

  // B, G, R and a byte to ignore, rows of rowPitch() bytes.
  std::uint8_t* pixels() const;
  std::uint32_t rowPitch() const;

 private:
  struct Segment;
  explicit ShmImage(std::unique_ptr<Segment> segment);
  std::unique_ptr<Segment> segment_;
};

// Whether the server offers MIT-SHM (asked without XShmQueryVersion, which prints a complaint
// on every call where it is missing).
bool HasShm(Display* display);

}  // namespace x11
