// The host's progress callback, as the export selectors receive it.
#pragma once

#include <cstdint>

#include "movara/types.h"

// Movie, message (0 open, 1 update, 2 close), operation (1), 16.16 fraction,
// reference value; a nonzero result refuses.
typedef int16_t (*ProgressProc)(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon);
