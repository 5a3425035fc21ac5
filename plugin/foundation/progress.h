// The host's progress callback, as the export selectors receive it, and how a
// long piece of work inside one step tells how far it has got.
#pragma once

#include <cstdint>
#include <functional>

#include "movara/types.h"

// Movie, message (0 open, 1 update, 2 close), operation (1), 16.16 fraction,
// reference value; a nonzero result refuses.
typedef int16_t (*ProgressProc)(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon);

// The share of its work a step has done, 16.16 in [0, 1). It may throw the
// host's refusal. Empty when nobody asks; work only calls it when it is not.
using StepProgress = std::function<void(MfFixed share)>;
