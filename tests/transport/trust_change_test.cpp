// The trust anchors on POSIX are parsed once and then reused by later exchanges; a change of
// the system's CA bundle still reaches the very next exchange. The test runs inside the private
// mount namespace of tests/run-tests.sh, where the bundle is this run's own file.
#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway_exchange_test.h"

namespace brisolt::test {
namespace {

std::string DefaultBundlePath() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  char* path = nullptr;
  if (!handle || curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
  return path;
}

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

}  // namespace
}  // namespace brisolt::test
