// The kind of a source movie, by the rules of panovex/movie_kind.h.
#pragma once

#include <cstdint>

#include "movara/types.h"
#include "panovex/movie_kind.h"

using panovex::MovieKind;  // 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0

// The framework's movie queries as the plug-in calls them.
const panovex::MovieQueries& movieQueries();

// The kind under the movie's current active segment.
MovieKind classifyMovie(MfMovie movie);
int32_t countTrackSamples(MfTrack track);
