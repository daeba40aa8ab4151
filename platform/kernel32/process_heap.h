// The process heap's set-up, done by the program's start-up before wWinMain (and by tools that
// measure the program's memory in their own process).
#pragma once

namespace brindle::platform {

// Windows serves every thread from one process heap. glibc gives each thread an arena of its own
// (up to eight per core), where memory a finished connection thread freed stays out of reach of
// the others: a few arenas keep threads from queueing on one lock without that waste.
void ConfigureProcessHeap();

}  // namespace brindle::platform
