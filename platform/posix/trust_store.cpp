#include "platform/posix/trust_store.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <utility>
#include <string>

namespace brisolt::platform {

namespace {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};

  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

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
TrustStoreRef Load(const DefaultLocations& locations) {
  TrustStoreRef store(X509_STORE_new());
  if (!store) return nullptr;
  if (!locations.bundle.empty() && X509_STORE_load_file(store.get(), locations.bundle.c_str()) != 1) return nullptr;
  if (!locations.directory.empty() && X509_STORE_load_path(store.get(), locations.directory.c_str()) != 1) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

class TrustStoreCache {
 public:
  TrustStoreRef Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!asked_) {
      DefaultLocations locations;
      if (!AskLibcurl(locations)) return nullptr;
      locations_ = std::move(locations);
      asked_ = true;
    }
    const FileStamp stamp = StampOf(locations_.bundle);
    if (!store_ || !(stamp == stamp_)) {
      // Parsed under the lock: exchanges that start meanwhile wait for the new store rather
      // than each parse the bundle themselves.
      store_ = Load(locations_);
      stamp_ = stamp;
    }
    if (!store_ || X509_STORE_up_ref(store_.get()) != 1) return nullptr;
    return TrustStoreRef(store_.get());
  }

 private:
  std::mutex mutex_;
  bool asked_ = false;
  DefaultLocations locations_;
  FileStamp stamp_;
  TrustStoreRef store_;
};

}  // namespace

TrustStoreRef CurrentTrustStore() {
  // Never destroyed: exchanges on other threads may still run while the process ends.
  static TrustStoreCache* cache = new TrustStoreCache();
  return cache->Current();
}

}  // namespace brisolt::platform
