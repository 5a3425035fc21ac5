// The validation selector.
#pragma once

#include <cstdint>

#include "movara/types.h"

struct InstanceState;

// Handler of the validation call (panovex::calls::Validate): valid is set when the whole movie is of a kind
// the plug-in exports.
int32_t validateMovie(InstanceState* storage, MfMovie movie, MfTrack onlyTrack, uint8_t* valid);

// Handler of the export check selector (panovex::calls::CheckExport): the
// code the export would give the movie in its preparation, 0 when it would
// go ahead, with *reason (a panovex::ExportRefusal) and *detail saying why.
// Nothing is written; the instance's preview settings count.
int32_t checkMovieExport(InstanceState* storage, MfMovie movie, int32_t* reason, int32_t* detail);
