#include "process_probe.h"

#include <curl/curl.h>

namespace soak {

// libcurl's global start-up is not safe to race: once, before the session threads.
void PrepareNetwork() { curl_global_init(CURL_GLOBAL_DEFAULT); }

// /proc/<pid> shows memory, descriptors and threads to the sampler outside: nothing to add.
std::string ProcessFigures() { return {}; }

}  // namespace soak
