// The VR 1.0 object grid: the movie's 'NAVG' item whose 1-based number among
// the 'NAVG' items equals the video track's ID.
#pragma once

#include <cstdint>

#include "movara/types.h"

// The destination carries the source's 'NAVG' items in their old order; when
// the video track's ID changes from sourceId to outputId, the grid record
// moves to number outputId and the other items keep their order around it.
// Throws the framework's code on failure.
void renumberNavigationItems(MfMovie destination, int32_t sourceId, int32_t outputId);
