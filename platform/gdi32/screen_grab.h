// Between BitBlt and its X back end: one rectangle of an X display's root window read into
// 32-bit B, G, R, 0 rows.
#pragma once

#include <cstdint>
#include <string>

namespace brindle::platform {

// Through the calling thread's own connection, with MIT-SHM where the server has it (a segment
// kept per thread and display) and XGetImage otherwise. False when the server cannot be reached or
// refuses the rectangle (a part outside the screen).
bool GrabScreenRect(const std::string& displayName, int x, int y, int width, int height, std::uint8_t* target,
                    int targetStride);

}  // namespace brindle::platform
