// Where the development component keeps its certificates and how it reaches the certification
// authority. The component, unlike the library, may read its surroundings:
//   TESSARON_STORE      the store directory (default: tessaron-store beside the component file)
//   TESSARON_CA_FILE    a CA file for the Corvane page's certificate (default: the system's)
//   TESSARON_FAULTS     where to ask the sandbox for scripted faults before each call
//                       (default: the sandbox, in a build pointed at it alone; "off" asks nowhere)
//   <store>/tessaron.conf, lines "key = value": ca_file, renew_days (default 30), faults_url
// The environment wins over the file.
#pragma once

#include <string>

namespace tessaron {

struct ComponentConfig {
  std::string storeDirectory;
  std::string caFile;
  int renewDays = 30;  // a certificate this close to its end is advised for renewal
  std::string faultsUrl;  // empty: ask for no faults
};

ComponentConfig LoadComponentConfig();

}  // namespace tessaron
