// brisolt-sandbox: a local brokerage for developing hosts of BrisoltLib on one machine. It serves,
// on loopback HTTPS, the gateway text service, the query service's identify-number request, the
// web certification authority's Corvane page and the mobile-ID verification page, with a
// throw-away CA it makes on first start.
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

#include "brokerage.h"
#include "crypto_text.h"
#include "file_text.h"
#include "request_log.h"
#include "sandbox_server.h"

namespace {

using namespace sandbox;

std::vector<std::string> ServerNames(const std::vector<ServiceHost>& hosts) {
  std::vector<std::string> names;
  for (const auto& host : hosts) {
    if (host.loopback && host.name != "127.0.0.1") names.push_back(host.name);
  }
  return names;
}

void ReportHosts(const SandboxOptions& options, const std::vector<ServiceHost>& hosts) {
  for (const auto& host : hosts) {
    bool served = false;
    for (unsigned port : options.ports) served = served || (host.loopback && host.port == port);
    std::string where = host.name + ":" + std::to_string(host.port);
    LogNote((served ? "serving   " : "NOT served ") + host.service + " (" + host.environment +
            ") at https://" + where + (served ? "" : ": this build's library will not reach the sandbox there"));
  }
}

int Run(const SandboxOptions& options) {
  // SIGINT and SIGTERM are taken by sigwait below, on the main thread only: every thread
  // started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  MakePrivateDirectory(options.dataDirectory);
  auto hosts = BuildServiceHosts();
  CertificateAuthority ca = CertificateAuthority::Open(options.dataDirectory, ServerNames(hosts));
  CustomerTable customers = CustomerTable::LoadOrCreate(options.dataDirectory + "/customers.json");
  Brokerage brokerage(options, std::move(customers), std::move(ca));

  // A new token on every start, readable by this user only: whoever can read it may arm faults.
  std::string token = RandomHex(24);
  WriteFileText(options.dataDirectory + "/control-token", token + "\n", true);
  SandboxServer server(brokerage, token);
  std::string problem;
  if (!server.Bind(problem)) {
    std::fprintf(stderr, "brisolt-sandbox: %s\n", problem.c_str());
    return 1;
  }
  server.Start();

  ReportHosts(options, hosts);
  LogNote("data directory " + options.dataDirectory + ": CA " + brokerage.ca.caCertificatePath() +
          ", " + std::to_string(brokerage.customers.size()) + " customers, outbox " +
          options.dataDirectory + "/outbox.txt");
  std::string control = "https://localhost:" + std::to_string(options.controlPort);
  WriteFileText(options.dataDirectory + "/control-address", control + "\n");
  LogNote("control interface " + control + "/control/ (token in " + options.dataDirectory +
          "/control-token), dashboard " + control + "/sandbox/");
  if (!options.readyFile.empty()) {
    std::string ports;
    for (unsigned port : options.ports) ports += std::to_string(port) + "\n";
    WriteFileText(options.readyFile, ports);
  }
  LogNote("ready; stop with Ctrl-C or SIGTERM");

  int received = 0;
  sigwait(&stopSignals, &received);
  LogNote(std::string("signal ") + std::to_string(received) + ": stopping");
  server.Stop();
  LogNote("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  auto options = sandbox::ParseOptions(argc, argv, exitCode);
  if (!options) return exitCode;
  try {
    return Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brisolt-sandbox: %s\n", e.what());
    return 1;
  }
}
