#include "component_config.h"

#include <cstdlib>
#include <fstream>

#include "component_platform.h"

namespace tessaron {
namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

ComponentConfig LoadComponentConfig() {
  ComponentConfig config;
  config.storeDirectory = Environment("TESSARON_STORE");
  if (config.storeDirectory.empty()) {
    std::string home = ComponentDirectory();
    config.storeDirectory = (home.empty() ? std::string(".") : home) + "/tessaron-store";
  }
  std::ifstream file(config.storeDirectory + "/tessaron.conf");
  std::string line;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (key == "ca_file") config.caFile = value;
    if (key == "renew_days") config.renewDays = std::atoi(value.c_str());
  }
  std::string caFile = Environment("TESSARON_CA_FILE");
  if (!caFile.empty()) config.caFile = caFile;
  if (config.renewDays < 0) config.renewDays = 0;
  return config;
}

}  // namespace tessaron
