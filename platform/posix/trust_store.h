// The trust anchors of the secure exchanges on POSIX: the CA bundle and CA directory that
// libcurl would use by default, parsed once and shared by every connection. libcurl left alone
// parses the whole bundle (some 150 certificates, tens of milliseconds of CPU, much of it under
// OpenSSL's process-wide locks) for every new handle, which is every exchange.
#pragma once

#include <openssl/x509.h>

#include <memory>

namespace brisolt::platform {

struct TrustStoreRelease {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
// One reference to a store; the store lives while any connection or the cache holds one.
using TrustStoreRef = std::unique_ptr<X509_STORE, TrustStoreRelease>;

// The current store. The bundle file is looked at on every call and parsed anew when it is not
// the file last parsed (another file, size or modification time), so a change of the system's
// trust reaches the next exchange as it did when libcurl parsed it each time. Null when the
// bundle or the directory cannot be loaded: the exchange then fails, as libcurl's own loading
// would make it fail.
TrustStoreRef CurrentTrustStore();

}  // namespace brisolt::platform
