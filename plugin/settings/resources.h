// The settings' resources that the component's resource map exports: the
// dialog, its item list and the string list of quality names.
#pragma once

#include <cstddef>

#include "movara/resource_map.h"

// Constant-initialised, so they can be read by any static initialiser.
extern const MfResourceEntry kDialogResources[];
extern const size_t kDialogResourceCount;
