// The validation selector.
#pragma once

#include <cstdint>

#include "movara/types.h"

struct FlattenerGlobals;

// Handler of selector 0x8B: valid is set when the whole movie is of a kind
// the plug-in exports.
int32_t validateMovie(FlattenerGlobals* storage, MfMovie movie, MfTrack onlyTrack, uint8_t* valid);
