// "icacls.exe" of the machine model's System32: records the call (a folder, "/grant
// *<SID>:(OI)(CI)M", "/Q") and reports success. The folder's access in the model is Linux's; no
// access list of a real volume is changed.
#include <cstdio>

#include "platform/programs/common/recorded_call.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("ICACLS name /grant[:r] Sid:perm[...]\n");
    return 87;  // ERROR_INVALID_PARAMETER
  }
  if (!brindle::platform::RecordProgramCall("icacls.exe", argc, argv)) return 5;  // ERROR_ACCESS_DENIED
  std::printf("processed file: %s\nSuccessfully processed 1 files; Failed processing 0 files\n", argv[1]);
  return 0;
}
