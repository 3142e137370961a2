// brisolt-demo --faults: arms each of the sandbox's scripted faults in turn, makes the library
// call that meets it, and prints what a host sees: the result and GetErrorMsg. Each row also
// states what the documents promise (result, text, what stays in the session); a row that
// differs is marked and makes the walk end with status 1.
#pragma once

#include "demo_options.h"

namespace demo {

int RunFaultWalk(const DemoOptions& options);

}  // namespace demo
