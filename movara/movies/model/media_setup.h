// Making tracks and media, and the checks shared by the sample operations.
#pragma once

#include "movies/model/model.h"

namespace movara::movies {
// The time of a change, in seconds since 1904: SOURCE_DATE_EPOCH when set, else now.
uint64_t now1904();
// The creation time of a new movie, track or media: SOURCE_DATE_EPOCH when
// set, else the one the host asked for (setCreationTimeOfNewMovies), else now.
uint64_t creationTime1904();
// A new track at the end of the movie, with the next free ID.
Track& addTrack(Movie& movie);
// A new empty media of the track, replacing any it had.
Media& addMedia(Track& track, MfFourCC type, int32_t timeScale, DataRef ref, MfFourCC dataHandlerSubtype);
// The data reference a handle of the given type stands for; a null or empty
// handle is the movie's own file.
bool dataRefFromHandle(MfHandle dataRef, MfFourCC type, DataRef& out, MfFourCC& subtype);
// A sample description as stored: its size field the real length, and a
// data reference index of 0 made 1.
bool normalizeDescription(Bytes& description);
// The parts of appendSamples: the run's arguments checked, its description
// index found (the description normalized, added when new; none: the last
// chunk's), then the samples added.
MfResult checkSampleRun(int64_t size, int32_t durationPerSample, int32_t sampleCount);
MfResult describeSamples(Media& media, Bytes* description, uint32_t* index);
MfResult appendDescribedSamples(Media& media, uint64_t offset, int64_t size, int32_t durationPerSample, uint32_t index,
                                int32_t sampleCount, int16_t flags, int32_t* sampleTime);
// Adds samples referencing bytes of the media's data; sets *sampleTime.
MfResult appendSamples(Media& media, uint64_t offset, int64_t size, int32_t durationPerSample, Bytes* description,
                       int32_t sampleCount, int16_t flags, int32_t* sampleTime);
}  // namespace movara::movies
