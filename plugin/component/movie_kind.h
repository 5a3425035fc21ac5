// Classification of a source movie and the validation selector.
#pragma once

#include <cstdint>

#include "movara/types.h"

struct FlattenerGlobals;

typedef MfFourCC MovieKind;  // 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0

MovieKind classifyMovie(MfMovie movie);
int32_t countTrackSamples(MfTrack track);
// Handler of selector 0x8B.
int32_t validateMovie(FlattenerGlobals* storage, MfMovie movie, MfTrack onlyTrack, uint8_t* valid);
