// Desktop-like NV12 test pictures: flat colour regions (windows), a text-like stripe texture and
// a marker that moves with the frame index, with width x height luma bytes and then the
// interleaved chroma rows.
#pragma once

#include <cstdint>
#include <vector>

namespace brindle::test {

std::vector<std::uint8_t> DesktopNv12Frame(int width, int height, int index);
// The same with the middle band filled with noise that changes every frame, as video playing in a
// window does, so that rate control has to spend its whole budget.
std::vector<std::uint8_t> BusyNv12Frame(int width, int height, int index);

}  // namespace brindle::test
