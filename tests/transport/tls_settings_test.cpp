// What the POSIX exchange asks of TLS whatever the environment says. libcurl reads
// SSLKEYLOGFILE and OpenSSL its configuration once, when they start, so each case runs its
// exchange in a child process started with the variable set.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_exchange_test.h"

extern char** environ;

namespace brisolt::test {
namespace {

using TlsSettingsTest = GatewayExchangeTest;

constexpr char kChildVariable[] = "BRISOLT_TEST_KEY_LOG_CHILD";

// The child's half: one good exchange with SSLKEYLOGFILE set by the parent.
TEST_F(TlsSettingsTest, KeyLogChild) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by KeyLogFileStaysEmpty";
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  EXPECT_EQ(Post(Service::Gateway), "{\"Code\":\"000\"}");
}

// The child's half of the protocol floor: an OpenSSL configuration that allows TLS 1.0 and the
// legacy ciphers, and a server that speaks TLS 1.1 at most.
TEST_F(TlsSettingsTest, LegacyServerChild) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by NothingBelowTls12WhateverOpenSslIsTold";
  gateway().SetTlsVersions(Service::Gateway, "1.1");
  gateway().Answer(Service::Gateway, "{\"Code\":\"000\"}");
  EXPECT_EQ(Post(Service::Gateway), "");
  EXPECT_TRUE(gateway().Requests().empty()) << ConnectionsText();
}

int RunSelf(const std::string& filter, const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> environment(extraEnvironment);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), filterArgument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TlsSettingsTest, KeyLogFileStaysEmpty) {
  char directory[] = "/tmp/brisolt-keylog-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string keyLog = std::string(directory) + "/keys.log";
  ASSERT_EQ(RunSelf("TlsSettingsTest.KeyLogChild",
                    {"SSLKEYLOGFILE=" + keyLog, std::string(kChildVariable) + "=1"}),
            0);
  std::ifstream file(keyLog);
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_EQ(contents.str(), "") << "the session's secrets were written to the key log";
  std::remove(keyLog.c_str());
  rmdir(directory);
}

TEST_F(TlsSettingsTest, NothingBelowTls12WhateverOpenSslIsTold) {
  char directory[] = "/tmp/brisolt-openssl-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string config = std::string(directory) + "/openssl.cnf";
  std::ofstream(config) << "openssl_conf = openssl_init\n"
                           "[openssl_init]\nssl_conf = ssl_section\n"
                           "[ssl_section]\nsystem_default = system_default_section\n"
                           "[system_default_section]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
  EXPECT_EQ(RunSelf("TlsSettingsTest.LegacyServerChild", {"OPENSSL_CONF=" + config, std::string(kChildVariable) + "=1"}), 0);
  std::remove(config.c_str());
  rmdir(directory);
}

}  // namespace
}  // namespace brisolt::test
