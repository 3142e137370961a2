/*
 * Builds the component's settings in layers: defaults first, then the file in the store directory,
 * then the environment, each overriding the one before. The store directory must be settled first,
 * because the file is looked for inside it; a missing file simply leaves the defaults.
 */
#include "component_config.h"

#include <cstdlib>
#include <fstream>

#include "ascii_text.h"
#include "component_platform.h"

namespace tessaron {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

ComponentConfig LoadComponentConfig() {
  ComponentConfig config;
  config.faultsUrl = TESSARON_DEFAULT_FAULTS_URL;
  config.storeDirectory = Environment("TESSARON_STORE");
  if (config.storeDirectory.empty()) {
    std::string home = ComponentDirectory();
    config.storeDirectory = (home.empty() ? std::string(".") : home) + "/tessaron-store";
  }
  std::ifstream file(config.storeDirectory + "/tessaron.conf");
  std::string line;
  while (std::getline(file, line)) {
    line = sandbox::TrimBlanks(line);
    if (line.empty() || line[0] == '#') continue;
    // The first equals sign splits the line, so a value may contain more of them: "faults_url =
    // a?b=c" gives "a?b=c".
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = sandbox::TrimBlanks(line.substr(0, equals));
    std::string value = sandbox::TrimBlanks(line.substr(equals + 1));
    if (key == "ca_file") config.caFile = value;
    // A value that does not begin with a number reads as 0.
    if (key == "renew_days") config.renewDays = std::atoi(value.c_str());
    if (key == "faults_url") config.faultsUrl = value;
  }
  std::string caFile = Environment("TESSARON_CA_FILE");
  if (!caFile.empty()) config.caFile = caFile;
  std::string faults = Environment("TESSARON_FAULTS");
  if (!faults.empty()) config.faultsUrl = faults;
  // Tested after both sources, so "off" works from the file as well as from the environment.
  if (config.faultsUrl == "off") config.faultsUrl.clear();
  if (config.renewDays < 0) config.renewDays = 0;
  return config;
}

}  // namespace tessaron
