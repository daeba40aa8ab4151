// The certificate store secure requests are checked against: the system CA bundle plus every
// file of the machine model's "trusted-roots" folder. Built once and shared by every request
// (parsing the system bundle costs more than a whole handshake); built again when the folder's
// files or the machine root change.
#pragma once

struct x509_store_st;

namespace brindle::platform::winhttp {

// A new reference to the current store (free it with X509_STORE_free); null when none could be
// built.
x509_store_st* AcquireTrustedRoots();

}  // namespace brindle::platform::winhttp
