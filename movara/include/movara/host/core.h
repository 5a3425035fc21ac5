// Host API: what a host program (and the tests) may call beside the operations.
#pragma once

#include <vector>

#include "movara/framework.h"

namespace movara {
// Names of the listed operations the framework does not implement; empty when complete.
MOVARA_API std::vector<const char*> missingOperations();
}  // namespace movara
