// The setup tests whose setup starts "this program" elevated: the setup worker starts its own
// program with "runas", which in a test is the test program itself. Linked into such a test
// (elevated_copy.cmake), the program started with "--setup" plays that elevated copy instead of
// running the tests: by default it runs the setup entry (RunSetup) as Brindle.exe would; the
// variable kElevatedCopyScript makes it "exit N" at once or "sleep MS" and then exit 0. It
// appends its command line, one line per start, to the Linux file kElevatedCopyLog when set.
#pragma once

namespace brindle::test {

inline constexpr char kElevatedCopyScript[] = "BRINDLE_TEST_ELEVATED_COPY";
inline constexpr char kElevatedCopyLog[] = "BRINDLE_TEST_ELEVATED_COPY_LOG";

}  // namespace brindle::test
