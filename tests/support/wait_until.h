// Small waits and shell steps of the whole-system tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace brindle::test {

// Polls `condition` every 100 ms until it holds or `limit` has passed; its last answer.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit);
// Runs a shell command with its output discarded; true when it exited with 0.
bool Succeeds(const std::string& command);

}  // namespace brindle::test
