// brisolt-soak: a trading day compressed. N customer sessions on N threads loop the library's
// whole flow against the sandbox while faults are armed for their next calls (network faults,
// delays, status 500, gateway refusals, component errors) and the service port closes for
// everyone now and then. Every call's result and error text is held against docs/api.md for the
// fault it met; every signature is checked with OpenSSL over the bytes signed. One line of
// progress every ten seconds, one "probe" line with the process's own figures every few
// seconds, every undocumented outcome as an UNDOCUMENTED line, and the figures as JSON (--out).
// Exit status 0 only with no undocumented outcome and every signature verified.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "brisolt_api.h"
#include "library_loader.h"
#include "process_probe.h"
#include "soak_control.h"
#include "soak_options.h"
#include "soak_session.h"
#include "soak_tally.h"

namespace soak {
namespace {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Closes the service port for everyone at random times around the given spacing.
void CloseThePortNowAndThen(const SoakOptions& options, const SoakControl& control, RefusedWindows& windows,
                            Tally& tally, const std::atomic<bool>& stop, unsigned seed) {
  if (options.refusedEvery <= 0) return;
  std::mt19937 random(seed);
  const double seconds = 1.5;
  while (!stop.load()) {
    double wait = std::uniform_real_distribution<double>(0.5, 1.5)(random) * options.refusedEvery;
    for (auto until = Clock::now() + std::chrono::milliseconds(static_cast<long>(wait * 1000));
         Clock::now() < until && !stop.load();)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (stop.load()) break;
    // The window is known before the port closes, so that no call that meets the closed port
    // is judged without it; it lasts until the port has surely opened again.
    std::string problem;
    const Clock::time_point from = Clock::now();
    // Every session's thread and its component calls may hold a kept connection or two.
    windows.Add(from, from + std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 1500),
                2 * options.sessions + 4);
    if (control.Arm("\"kind\":\"refused\",\"seconds\":1.5", problem) == 0) {
      tally.Failure("refused: " + problem);
      continue;
    }
    tally.Refusal();
  }
}

int RunSoak(const SoakOptions& options) {
  demo::BrisoltApi api;
  std::string problem;
  std::string library = options.library.empty() ? demo::ProgramDirectory() + "/" + demo::LibraryFileName()
                                                : options.library;
  if (!demo::LoadBrisoltApi(library, api, problem)) {
    std::printf("soak: cannot load the library: %s\n", problem.c_str());
    return 2;
  }
  SoakControl control(options.sandboxData);
  if (!control.Ready(problem)) {
    std::printf("soak: %s\n", problem.c_str());
    return 2;
  }
  PrepareNetwork();
  // Start-up and the sessions before any thread: the calls that must run alone.
  if (api.Brisolt_Initialize("BrisoltSoak/1.0") != 0 || api.Brisolt_SetEnvironment(0) != 0) {
    std::printf("soak: the library did not start (is the signing component beside it?)\n");
    return 2;
  }
  unsigned seed = options.seed ? options.seed : static_cast<unsigned>(std::random_device{}());
  control.ClearAll();
  Tally tally;
  RefusedWindows refused;
  Shared shared{api, options, control, tally, refused};
  std::vector<std::unique_ptr<SoakSession>> sessions;
  for (int i = 0; i < options.sessions; ++i) {
    BrisoltHandle h = nullptr;
    std::string customer = CustomerId(options, i);
    if (api.Brisolt_CreateInstance(&h, customer.c_str()) != 0) {
      std::printf("soak: Brisolt_CreateInstance refused %s\n", customer.c_str());
      return 2;
    }
    sessions.push_back(std::make_unique<SoakSession>(shared, h, customer, seed + 1000u * static_cast<unsigned>(i + 1)));
  }
  std::printf("soak: %d sessions for %.1f minutes, faults at %.2f per call, port closed every ~%.0f s, seed %u, library %s\n",
              options.sessions, options.minutes, options.faultRate, options.refusedEvery, seed, library.c_str());
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (auto& session : sessions) threads.emplace_back([&session, &stop] { session->Run(stop); });
  std::thread closer(CloseThePortNowAndThen, std::cref(options), std::cref(control), std::ref(refused),
                     std::ref(tally), std::cref(stop), seed);

  const double total = options.minutes * 60;
  double nextProgress = 10, nextProbe = 0;
  while (Since(start) < total) {
    double now = Since(start);
    if (now >= nextProbe) {
      std::string figures = ProcessFigures();
      if (!figures.empty()) std::printf("probe t=%.1f %s\n", now, figures.c_str());
      nextProbe += options.probeEvery;
    }
    if (now >= nextProgress) {
      std::printf("soak: %6.0f s  %ld calls  %ld signatures verified  %ld undocumented\n", now, tally.calls(),
                  tally.signaturesVerified(), tally.failures());
      nextProgress += 10;
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  closer.join();
  const double seconds = Since(start);
  control.ClearAll();
  std::string figures = ProcessFigures();
  if (!figures.empty()) std::printf("probe t=%.1f %s\n", seconds, figures.c_str());

  if (!options.out.empty()) {
    std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
    out << tally.Json(seconds, options.sessions, options.faultRate) << "\n";
  }
  long failures = tally.failures(), unverified = tally.signaturesUnverified();
  std::printf("soak: %.0f s, %ld calls (%.0f per minute), %ld signatures verified, %ld unverifiable, %ld undocumented outcomes\n",
              seconds, tally.calls(), static_cast<double>(tally.calls()) * 60.0 / seconds, tally.signaturesVerified(), unverified, failures);
  return failures == 0 && unverified == 0 ? 0 : 1;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
  int exitCode = 0;
  auto options = soak::ParseSoakOptions(argc, argv, exitCode);
  if (!options) return exitCode;
  try {
    return soak::RunSoak(*options);
  } catch (const std::exception& e) {
    std::printf("soak: unexpected failure: %s\n", e.what());
    return 2;
  }
}
