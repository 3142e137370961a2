// The trust anchors on POSIX are parsed once and then reused by later exchanges; a change of
// the system's CA bundle still reaches the very next exchange. The test runs inside the private
// mount namespace of tests/run-tests.sh, where the bundle is this run's own file.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

// libcurl's default bundle file (CURLINFO_CAINFO) or directory (CURLINFO_CAPATH).
std::string DefaultLocation(CURLINFO which) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  char* path = nullptr;
  if (!handle || curl_easy_getinfo(handle.get(), which, &path) != CURLE_OK || path == nullptr) return {};
  return path;
}

std::string DefaultBundlePath() { return DefaultLocation(CURLINFO_CAINFO); }

// Rewrites the bundle in place for the test and puts the original text back at its end.
class BundleRewrite {
 public:
  explicit BundleRewrite(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    original_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    read_ = in.good() || in.eof();
  }
  ~BundleRewrite() {
    if (read_) Write(original_);
  }
  bool Write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
  }
  const std::string& original() const { return original_; }
  bool read() const { return read_ && !original_.empty(); }

 private:
  std::string path_;
  std::string original_;
  bool read_ = false;
};

using TrustChangeTest = GatewayExchangeTest;

TEST_F(TrustChangeTest, AChangedBundleReachesTheNextExchange) {
  const std::string path = DefaultBundlePath();
  ASSERT_FALSE(path.empty());
  BundleRewrite bundle(path);
  ASSERT_TRUE(bundle.read()) << path;
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");

  ASSERT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}") << "the test CA is not trusted to begin with";

  // Without the bundle's certificates nothing verifies, not even with a store parsed before.
  if (!bundle.Write("")) GTEST_SKIP() << "the bundle " << path << " cannot be written here";
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_EQ(gateway().Requests().size(), 1u) << "a request went to a server that was not verified";

  ASSERT_TRUE(bundle.Write(bundle.original()));
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  EXPECT_EQ(gateway().Requests().size(), 2u);
}

// A session verified under the old anchors is not resumed once the bundle changed, even when
// the change keeps every anchor: the cache is emptied and the next handshake is a full one.
TEST_F(TrustChangeTest, AChangedBundleEmptiesTheSessionCache) {
  const std::string path = DefaultBundlePath();
  ASSERT_FALSE(path.empty());
  BundleRewrite bundle(path);
  ASSERT_TRUE(bundle.read()) << path;
  for (int i = 0; i < 5; ++i) gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  const auto resumed = [] {
    std::vector<bool> seen;
    for (const RecordedConnection& connection : gateway().Connections()) seen.push_back(connection.resumed);
    return seen;
  };

  ASSERT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  ASSERT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  ASSERT_EQ(resumed(), (std::vector<bool>{false, true})) << ConnectionsText();

  // The same anchors and one more line: another bundle as far as the cache can tell.
  if (!bundle.Write(bundle.original() + "\n")) GTEST_SKIP() << "the bundle " << path << " cannot be written here";
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
  EXPECT_EQ(resumed(), (std::vector<bool>{false, true, false, true})) << ConnectionsText();

  // Without any anchor a cached session is no way around the verification.
  ASSERT_TRUE(bundle.Write(""));
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_EQ(gateway().Requests().size(), 4u) << "a request went to a server that was not verified";
}

// The run's bundle is the system's with the test CA appended: the same text without its last
// certificate no longer trusts the gateway.
std::string WithoutLastCertificate(const std::string& bundle) {
  const std::size_t last = bundle.rfind("-----BEGIN CERTIFICATE-----");
  return last == std::string::npos ? std::string() : bundle.substr(0, last);
}

// An exchange still in flight when the anchors change learnt its session under the old ones.
// It may finish as it began, but its session must not be kept: the exchange after the change
// would resume it and so skip the verification that the new anchors refuse.
TEST_F(TrustChangeTest, ASessionLearntUnderReplacedAnchorsIsNotKept) {
  const std::string path = DefaultBundlePath();
  ASSERT_FALSE(path.empty());
  BundleRewrite bundle(path);
  ASSERT_TRUE(bundle.read()) << path;
  const std::string withoutTestCa = WithoutLastCertificate(bundle.original());
  for (int i = 0; i < 3; ++i) gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");

  // The slow link gives the first exchange about two seconds between taking its anchors and
  // learning its session.
  gateway().SetDelay(Service::Gateway, 500);
  std::string inFlight;
  std::thread first([&inFlight] { inFlight = Post(Service::Gateway); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gateway().Connections().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gateway().SetDelay(Service::Gateway, 0);

  const bool rewritten = bundle.Write(withoutTestCa);
  // The exchange after the change meets the new anchors at once.
  const std::string meanwhile = rewritten ? Post(Service::Gateway) : std::string();
  first.join();
  if (!rewritten) GTEST_SKIP() << "the bundle " << path << " cannot be written here";
  ASSERT_EQ(gateway().Connections().size(), 2u) << ConnectionsText();
  EXPECT_EQ(meanwhile, "");
  EXPECT_EQ(inFlight, "{\"Code\":\"000\"}") << "the exchange in flight was verified before the change";

  EXPECT_EQ(Post(Service::Gateway), "") << "a session learnt under the replaced anchors was resumed";
  const auto connections = gateway().Connections();
  ASSERT_EQ(connections.size(), 3u) << ConnectionsText();
  EXPECT_FALSE(connections[2].resumed);
  EXPECT_EQ(gateway().Requests().size(), 1u) << "a request went to a server the new anchors do not verify";
}

// The name the directory lookup finds a certificate under: its subject's hash, ".0".
std::string HashedName(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)
                                                             : nullptr,
                                                          &X509_free);
  if (!certificate) return {};
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
  return name;
}

// A CA removed from the directory of hashed names reaches the next exchange too, full or
// resumed. The test CA is moved from the bundle into a directory of its own: an empty one
// mounted over the system's, in a mount namespace of this test process.
TEST_F(TrustChangeTest, ACaRemovedFromTheDirectoryReachesTheNextExchange) {
  const std::string bundlePath = DefaultBundlePath();
  const std::string directory = DefaultLocation(CURLINFO_CAPATH);
  if (directory.empty() || bundlePath.rfind(directory + "/", 0) != 0)
    GTEST_SKIP() << "libcurl's bundle " << bundlePath << " is not in its directory " << directory;
  std::ifstream in(bundlePath, std::ios::binary);
  const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string withoutTestCa = WithoutLastCertificate(original);
  const std::string testCa = original.substr(withoutTestCa.size());
  const std::string hashedName = HashedName(testCa);
  ASSERT_FALSE(hashedName.empty()) << "the bundle does not end with the test CA";

  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", directory.c_str(), "tmpfs", 0, "mode=0755") != 0)
    GTEST_SKIP() << "no mount namespace of this test's own here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{directory};
  const std::string hashedPath = directory + "/" + hashedName;
  ASSERT_TRUE(BundleRewrite(bundlePath).Write(withoutTestCa));
  ASSERT_TRUE(BundleRewrite(hashedPath).Write(testCa));
  for (int i = 0; i < 3; ++i) gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");

  ASSERT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}") << "the test CA is not found in the directory";
  ASSERT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");

  ASSERT_EQ(unlink(hashedPath.c_str()), 0);
  EXPECT_EQ(Post(Service::Gateway), "") << "the CA removed from the directory still verified the server";
  const auto connections = gateway().Connections();
  ASSERT_EQ(connections.size(), 3u) << ConnectionsText();
  EXPECT_TRUE(connections[1].resumed) << "the session of the first exchange was not resumed to begin with";
  EXPECT_FALSE(connections[2].resumed) << "a session verified under the removed CA was resumed";
  EXPECT_EQ(gateway().Requests().size(), 2u) << "a request went to a server that was not verified";
}

}  // namespace
}  // namespace brisolt::test
