// The model programs of System32 that only stand for a Windows tool (icacls.exe, pnputil.exe):
// each call is appended to "programs/<name>.log" of the machine model, one line per call with
// the arguments separated by tabs, so a test reads exactly what the caller asked for.
#pragma once

namespace brindle::platform {

// False when the record could not be written.
bool RecordProgramCall(const char* name, int argc, char** argv);

}  // namespace brindle::platform
