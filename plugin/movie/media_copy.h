// Media-data copying and progress reporting for the flattening.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/progress.h"
#include "movara/types.h"

class FileObject;
class MovieObject;
class TrackObject;

// Calls proc with an update message and count / total; throws its nonzero
// result. Returns 0, also when proc is null.
int16_t reportProgress(int32_t count, int32_t total, MfMovie movie, ProgressProc proc, int32_t refcon,
                       int16_t operation);

// Writes every sample of track at its outputOffset, reporting progress before
// each one. *running starts at total / 2 and grows by one per sample; the
// fraction reported rises from one half towards one.
void writeTrackMediaData(FileObject& file, TrackObject& track, MfMovie movie, ProgressProc proc, int32_t refcon,
                         int32_t total, int32_t* running);

// Makes dst reference the placed samples of src inside the output file.
void addSampleReferences(TrackObject& src, TrackObject& dst);

// A new destination track with its own media on the data reference, holding a
// copy of the whole source track.
std::unique_ptr<TrackObject> copyTrackIntoMovie(TrackObject& src, MovieObject& dstMovie, MfHandle dataRef,
                                                MfFourCC dataRefType);
