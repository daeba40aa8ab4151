// Writes the machine model's capture switches (platform/dxgi/capture_model.h) for a test: the
// fault script, hidden interfaces, compile failures. Use inside a ScopedMachineRoot.
#pragma once

#include <string>
#include <vector>

namespace brindle::test {

// Replaces the whole script; an empty list clears it.
void WriteCaptureModel(const std::vector<std::string>& lines);

}  // namespace brindle::test
