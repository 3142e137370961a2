/*
 * Compares the scheme, host and path that SplitUrl returns with expected texts, and checks the
 * UrlError message for a URL that has no "://".
 */
#include "support/http_transport.h"

#include <gtest/gtest.h>

namespace brisolt {
namespace {

TEST(SplitUrl, GivesSchemeHostAndPath) {
  // A port stays with the host, blanks around the scheme are dropped, a query stays in the path
  // even with a slash in it, and a URL that ends at the host gets the path "/".
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* path;
  } cases[] = {
      {"https://gw.example:8443/Gateway/GatewayText.ashx", "https", "gw.example:8443", "/Gateway/GatewayText.ashx"},
      {" https ://h/p?q=1&r=/x", "https", "h", "/p?q=1&r=/x"},
      {"http://h/", "http", "h", "/"},
      {"https://h", "https", "h", "/"},
  };
  for (const Case& c : cases) {
    const SplitUrlResult parts = SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(SplitUrl, RefusesAUrlWithoutSchemeSeparator) {
  try {
    SplitUrl("gateway.example/Gateway");
    FAIL() << "no failure";
  } catch (const UrlError& error) {
    EXPECT_STREQ(error.what(), "URL not start with \"https://\"");
  }
}

}  // namespace
}  // namespace brisolt
