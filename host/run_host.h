// The host server's main routine: builds the host state, serves until the stop flag is set and
// tears everything down. True after an orderly stop; false with an error text.
#pragma once

#include <atomic>
#include <string>

namespace brindle {

bool RunHost(std::atomic<bool>& stopFlag, std::string* error);

}  // namespace brindle
