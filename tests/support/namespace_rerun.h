// A test that must run inside network namespaces (its own interfaces, routes and hosts file, as
// "ip netns exec" gives them) sets the namespaces up and runs this same test program again inside
// one of them, limited to the tests that do the work. Those tests skip themselves elsewhere.
#pragma once

#include <string>
#include <vector>

#include "tests/support/network_namespace.h"

namespace brindle::test {

// This program run again inside `ns` with --gtest_filter=`filter` and the "NAME=value"
// `variables` added; its exit code, or -1 when it did not start or ran past `timeoutMs` (it is
// then ended).
int RunThisProgramInside(const NetworkNamespace& ns, const std::string& filter,
                         const std::vector<std::string>& variables, int timeoutMs);
// The same for another test program (a copy of this one placed elsewhere, say).
int RunProgramInside(const NetworkNamespace& ns, const std::string& program, const std::string& filter,
                     const std::vector<std::string>& variables, int timeoutMs);
// True in a program started by RunThisProgramInside or RunProgramInside.
bool InsideNamespaceRun();
// A variable the outer run passed; empty when absent.
std::string RunVariable(const char* name);

}  // namespace brindle::test
