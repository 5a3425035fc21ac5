// Track time: the edit list, the mapping between track and media time, and
// the edits' insertion, splitting, merging and scaling.
#pragma once

#include "movies/model/model.h"

namespace movara::movies {

int64_t mediaScaleOf(const Track& track);

// The track time at which each edit starts, and the track's duration last:
// derived once per change of the edits, so that finding the edit at a time
// is a binary search, not a walk from the first edit.
const std::vector<int64_t>& editStarts(const Track& track);
// Tells the derived starts that edits' durations changed in place.
inline void editsChanged(Track& track) { ++track.editsGeneration; }
// Track time (movie units) covered by mediaDuration media units at rate.
int64_t editDurationFor(const Track& track, int64_t mediaDuration, MfFixed rate);

// Index of the edit playing at track time t, or -1; start receives its start.
int editAt(const Track& track, int64_t t, int64_t* start);
// Media time at track time t, -1 in an empty edit or outside the track.
int64_t trackToMedia(const Track& track, int64_t t);
// Track time at which media time m shows inside edit k starting at start (rounded up).
int64_t mediaToTrack(const Track& track, const Edit& edit, int64_t start, int64_t m);

// True when b continues a (both empty, or the same rate and b's media right after a's).
bool contiguous(const Edit& a, const Edit& b);
// Merges b into a when it continues it; the track gives the time scales.
bool mergeEdits(const Track& track, Edit& a, const Edit& b);
// Cuts e after `first` movie units (0 < first < e.duration); returns the rest.
Edit splitEdit(const Track& track, Edit& e, int64_t first);

// Inserts an edit at track time `at` (-1 or the end: appended; past the end:
// after an empty edit filling the gap). Contiguous neighbours merge.
MfResult insertEdit(Track& track, int64_t at, Edit edit);
// Stretches or squeezes [start, start + oldDuration) to newDuration.
MfResult scaleSegment(Track& track, int64_t start, int64_t oldDuration, int64_t newDuration);

// Next interesting time of a track; see mf_next_sample_time.
void nextInterestingTime(const Track& track, uint16_t flags, int64_t time, int64_t* next, int64_t* duration);

}  // namespace movara::movies
