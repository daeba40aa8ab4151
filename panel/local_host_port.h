// The loopback port of the local host as the panel and the tray reach it.
#pragma once

#include <cstdint>

namespace brindle {

// BRINDLE_PANEL_PORT when it holds a whole decimal number from 1024 to 65535 (at most 15
// characters), else 17581; read once per process.
std::uint16_t LocalHostPort();

}  // namespace brindle
