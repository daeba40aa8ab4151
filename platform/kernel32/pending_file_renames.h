// Moves and deletions at the next restart (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT), kept as
// Windows keeps them: the REG_MULTI_SZ "PendingFileRenameOperations" of HKLM
// "SYSTEM\CurrentControlSet\Control\Session Manager", pairs of "\??\<source>" and "\??\<target>"
// ("!\??\<target>" to replace an existing file, "" to delete the source). Nothing here restarts:
// a test plays the restart by carrying the list out.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace brindle::platform {

inline constexpr char16_t kSessionManagerKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char16_t kPendingFileRenameValue[] = u"PendingFileRenameOperations";

// Appends one pair for the full path of `existing` (and of `target`, null to delete). Needs an
// elevated process, as the value lies in HKLM (else ERROR_ACCESS_DENIED).
BOOL ScheduleMoveAtRestart(LPCWSTR existing, LPCWSTR target, DWORD flags);

// The value's strings in order, empty strings kept (each pair is two entries).
std::vector<std::u16string> ReadPendingFileRenames();
// Replaces the value; an empty list deletes it. A Win32 error code.
DWORD WritePendingFileRenames(const std::vector<std::u16string>& entries);

}  // namespace brindle::platform
