// Where pxflatten itself lies.
#pragma once

#include <string>

namespace pxhost {

// The folder of the running executable (/proc/self/exe without its last
// component), the base the plug-in, the framework and the viewer are found
// from; empty when it cannot be read.
std::string executableFolder();

}  // namespace pxhost
