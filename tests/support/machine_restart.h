// A restart of the machine model, as far as files go: the moves and deletions that
// MoveFileExW(MOVEFILE_DELAY_UNTIL_REBOOT) recorded are carried out, in order, and the list
// cleared, as Windows does early in its start.
#pragma once

namespace brindle::test {

// Runs with the rights of the session manager; entries that fail are dropped, as at a real start.
void PlayMachineRestart();

}  // namespace brindle::test
