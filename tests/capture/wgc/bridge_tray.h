// The tray's end of the capture bridge in a process a test or benchmark started for it.
#pragma once

#include <filesystem>

namespace brindle::test {

// Serves the bridge of this Windows session until `stopFile` exists.
void ServeWgcBridgeUntil(const std::filesystem::path& stopFile);

}  // namespace brindle::test
