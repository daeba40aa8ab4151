// The machine policy that lets services send Ctrl+Alt+Del ("SoftwareSASGeneration" under
// HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System": bit 0 services, bit 1
// ease-of-access applications).
#pragma once

namespace brindle {

// Services may generate the sequence: the value is present and has bit 0. A missing value is
// left missing: only the administrator's installation writes it.
bool EnsureSoftwareSasPolicy();
// At installation (elevated): writes 1 (services) when the value is missing; a present value
// is never changed. True when services may generate the sequence afterwards.
bool EnsureSoftwareSasPolicyPresent();

}  // namespace brindle
