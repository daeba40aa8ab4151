// Whether this process runs as LocalSystem (the Windows service and its host child), whose
// per-user things belong to the console session's user instead.
#pragma once

namespace brindle {

// The process token is a member of S-1-5-18.
bool IsLocalSystemProcess();

}  // namespace brindle
