// The trust anchors of the secure exchanges on POSIX: the CA bundle and CA directory that
// libcurl would use by default, parsed into a store that is then lent to one connection at a
// time. libcurl left alone parses the whole bundle (some 150 certificates, milliseconds of CPU,
// much of it under OpenSSL's process-wide locks) for every new handle, which is every exchange,
// and exchanges on many threads then wait for each other.
#pragma once

#include <openssl/x509.h>

#include <sys/types.h>

#include <ctime>

namespace brisolt::platform {

// What identifies the bundle file as it was parsed.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
};

// True when both stamps name the same file in the same state.
bool SameBundle(const FileStamp& a, const FileStamp& b);

// One store lent to one exchange; it goes back to the idle stores when the lease ends. A store
// is never used by two connections at once: OpenSSL writes into a store while it looks up an
// issuer, and two threads in one store race.
class TrustStoreLease {
 public:
  TrustStoreLease() = default;
  TrustStoreLease(X509_STORE* store, const FileStamp& stamp) : store_(store), stamp_(stamp) {}
  ~TrustStoreLease();
  TrustStoreLease(TrustStoreLease&& other) noexcept : store_(other.store_), stamp_(other.stamp_) {
    other.store_ = nullptr;
  }
  TrustStoreLease& operator=(TrustStoreLease&&) = delete;
  TrustStoreLease(const TrustStoreLease&) = delete;
  TrustStoreLease& operator=(const TrustStoreLease&) = delete;

  X509_STORE* get() const { return store_; }
  // The bundle file as the lent store was parsed from it.
  const FileStamp& stamp() const { return stamp_; }
  explicit operator bool() const { return store_ != nullptr; }

 private:
  X509_STORE* store_ = nullptr;
  FileStamp stamp_;
};

// A store of the current bundle for one exchange. The bundle file is looked at on every call;
// an idle store parsed from another file, size or modification time is dropped, so a change of
// the system's trust reaches the next exchange as it did when libcurl parsed the bundle each
// time. Empty when the bundle or the directory cannot be loaded: the exchange then fails, as
// libcurl's own loading would make it fail. Only after libcurl's start-up.
TrustStoreLease LeaseTrustStore();

}  // namespace brisolt::platform
