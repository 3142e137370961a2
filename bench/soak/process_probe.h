// What differs between the platforms for the soak driver: the network library's one-time
// start-up, and the process's own figures where only the process can see them (on Windows its
// handle count, private bytes and working set; the Linux side samples the Wine process's memory
// and descriptors from outside). On POSIX the outside sampler sees it all.
#pragma once

#include <string>

namespace soak {

// Before the threads start.
void PrepareNetwork();

// "name=value" pairs separated by spaces, or the empty text when the platform adds nothing.
std::string ProcessFigures();

}  // namespace soak
