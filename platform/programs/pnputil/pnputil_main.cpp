// "pnputil.exe" of the machine model's System32: records the call ("/add-driver <INF>
// /install") and reports success. Binding the driver to a device is the device installation's
// (platform/setupapi/newdev.h); the caller decides from the devices, not from this exit code.
#include <cstdio>

#include "platform/programs/common/recorded_call.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("PnP Utility\nUsage: pnputil [/add-driver <filename.inf> [/install]]\n");
    return 87;  // ERROR_INVALID_PARAMETER
  }
  if (!brindle::platform::RecordProgramCall("pnputil.exe", argc, argv)) return 5;  // ERROR_ACCESS_DENIED
  std::printf("Microsoft PnP Utility\n\nAdding driver package:  %s\nDriver package added successfully.\n",
              argc > 2 ? argv[2] : "");
  return 0;
}
