// The test's view of a host on the fixed loopback port 17581, through curl, an independent
// HTTP client.
#pragma once

#include <string>

namespace brindle::test {

// The body of GET http://127.0.0.1:17581<path>; empty when nothing answered within 5 s.
std::string LocalHostGet(const std::string& path);
// The body of "/api/status" once it answers, polled every 100 ms up to `tries` times; empty
// when it never did.
std::string WaitForLocalStatus(int tries);

}  // namespace brindle::test
