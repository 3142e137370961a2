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

// What identifies a file or directory as it was read.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
};

// What identifies the anchors a store was parsed from: the bundle file, and the directory of
// certificates named by their hashes. A certificate added to the directory or removed from it
// (update-ca-certificates replaces the links) changes the directory's modification time.
struct TrustStamp {
  FileStamp bundle;
  FileStamp directory;
};

// True when both stamps name the same bundle and directory in the same state.
bool SameTrust(const TrustStamp& a, const TrustStamp& b);

// One store lent to one exchange; it goes back to the idle stores when the lease ends. A store
// is never used by two connections at once: OpenSSL writes into a store while it looks up an
// issuer, and two threads in one store race.
class TrustStoreLease {
 public:
  TrustStoreLease() = default;
  TrustStoreLease(X509_STORE* store, const TrustStamp& stamp) : store_(store), stamp_(stamp) {}
  ~TrustStoreLease();
  TrustStoreLease(TrustStoreLease&& other) noexcept : store_(other.store_), stamp_(other.stamp_) {
    other.store_ = nullptr;
  }
  TrustStoreLease& operator=(TrustStoreLease&&) = delete;
  TrustStoreLease(const TrustStoreLease&) = delete;
  TrustStoreLease& operator=(const TrustStoreLease&) = delete;

  X509_STORE* get() const { return store_; }
  // The bundle file and directory as the lent store was parsed from them.
  const TrustStamp& stamp() const { return stamp_; }
  explicit operator bool() const { return store_ != nullptr; }

 private:
  X509_STORE* store_ = nullptr;
  TrustStamp stamp_;
};

// A store of the current bundle for one exchange. The bundle file and the directory are looked
// at on every call; an idle store parsed from another file, size or modification time of
// either is dropped, so a change of
// the system's trust reaches the next exchange as it did when libcurl parsed the bundle each
// time. Empty when the bundle or the directory cannot be loaded: the exchange then fails, as
// libcurl's own loading would make it fail. Only after libcurl's start-up.
TrustStoreLease LeaseTrustStore();

}  // namespace brisolt::platform
