// A test program that serves or calls the fixed host port 17581 moves into a network namespace
// of its own, with only its loopback device up, so that it never meets another test's host.
#pragma once

namespace brindle::test {

// unshare(CLONE_NEWNET) for the calling thread (and the threads and processes it starts later),
// then "lo" up. False when either step fails.
bool EnterPrivateLoopbackNetwork();

}  // namespace brindle::test
