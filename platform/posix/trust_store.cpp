#include "platform/posix/trust_store.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace brisolt::platform {

namespace {

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

bool SameTrust(const TrustStamp& a, const TrustStamp& b) {
  return SameFile(a.bundle, b.bundle) && SameFile(a.directory, b.directory);
}

namespace {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (!path.empty() && stat(path.c_str(), &info) == 0) {
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
  }
  return stamp;
}

// libcurl's built-in defaults, as a handle that is given no CA options of its own uses them.
struct DefaultLocations {
  std::string bundle;
  std::string directory;
};

// False when libcurl could not be asked (no handle, memory): the next exchange asks again.
bool AskLibcurl(DefaultLocations& locations) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return false;
  char* text = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr) locations.bundle = text;
  text = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CAPATH, &text) == CURLE_OK && text != nullptr) locations.directory = text;
  return true;
}

// What libcurl's OpenSSL layer does with a fresh store: the bundle, the directory (looked up
// lazily), issuers from the trust store tried first, and intermediates of the trust store
// accepted as anchors.
X509_STORE* Load(const DefaultLocations& locations) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) return nullptr;
  if (!locations.bundle.empty() && X509_STORE_load_file(store.get(), locations.bundle.c_str()) != 1) return nullptr;
  if (!locations.directory.empty() && X509_STORE_load_path(store.get(), locations.directory.c_str()) != 1) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store.release();
}

struct IdleStore {
  X509_STORE* store;
  TrustStamp stamp;
};

// The parsed stores that no exchange holds. As many stay as exchanges ran at once, up to
// kMostIdle (a store of Debian's bundle takes about 0.8 MB); a store given back beyond that is
// freed, and more exchanges at once than that parse the bundle again.
class TrustStorePool {
 public:
  static constexpr std::size_t kMostIdle = 8;

  TrustStoreLease Lease() {
    DefaultLocations locations;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!asked_) {
        if (!AskLibcurl(locations_)) return {};
        asked_ = true;
      }
      locations = locations_;
    }
    const TrustStamp stamp{StampOf(locations.bundle), StampOf(locations.directory)};
    X509_STORE* found = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!idle_.empty() && found == nullptr) {
        const IdleStore last = idle_.back();
        idle_.pop_back();
        if (SameTrust(last.stamp, stamp)) {
          found = last.store;
        } else {
          X509_STORE_free(last.store);  // parsed from anchors that have changed since
        }
      }
    }
    if (found == nullptr) found = Load(locations);
    if (found == nullptr) return {};
    return TrustStoreLease(found, stamp);
  }

  void GiveBack(X509_STORE* store, const TrustStamp& stamp) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_ && idle_.size() < kMostIdle) {
        try {
          idle_.push_back(IdleStore{store, stamp});
          return;
        } catch (...) {
        }
      }
    }
    X509_STORE_free(store);
  }

  // Frees the idle stores; stores given back later are freed at once.
  void Close() noexcept {
    std::vector<IdleStore> idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      idle.swap(idle_);
    }
    for (const IdleStore& entry : idle) X509_STORE_free(entry.store);
  }

 private:
  std::mutex mutex_;
  bool asked_ = false;
  DefaultLocations locations_;
  std::vector<IdleStore> idle_;
  bool closed_ = false;
};

// Closes the pool when the library is unloaded or the process ends. It is made on the first
// lease, after libcurl's start-up has started OpenSSL, so it is undone before OpenSSL's own
// clean-up at exit.
struct PoolCloser {
  explicit PoolCloser(TrustStorePool& closing) : pool(closing) {}
  ~PoolCloser() { pool.Close(); }
  TrustStorePool& pool;
};

// The pool itself is never destroyed: an exchange on another thread may still give a store back
// while the process ends.
TrustStorePool& Pool() {
  alignas(TrustStorePool) static unsigned char storage[sizeof(TrustStorePool)];
  static TrustStorePool* pool = new (storage) TrustStorePool;
  static PoolCloser closer(*pool);
  return *pool;
}

}  // namespace

TrustStoreLease::~TrustStoreLease() {
  if (store_ != nullptr) Pool().GiveBack(store_, stamp_);
}

TrustStoreLease LeaseTrustStore() { return Pool().Lease(); }

}  // namespace brisolt::platform
