// Fitting the reserve to a layout before its sample references are made:
// a lower bound of the output's own sample tables (one attempt suffices for
// a movie of many small chunks) and the padding that keeps the bulk of the
// laid-out bytes at their source's place within a page (the kernel then
// copies whole pages).
#pragma once

#include <cstdint>
#include <vector>

class TrackObject;

// Bytes the output's sample tables of these laid-out tracks take at least,
// from their placed samples in list order: the chunk offsets, the
// sample-to-chunk runs and, unless all sizes are equal, the sizes.
int64_t laidOutTableBytes(const std::vector<TrackObject*>& tracks);

// Bytes to add to the reserve so that the most laid-out bytes copied from
// data files keep (source offset - output offset) a multiple of the page;
// 0 when that is already so or when too few bytes would gain.
int32_t pagePhasePadding(const std::vector<TrackObject*>& tracks);

// Moves every placed sample of the tracks by delta bytes.
void shiftPlacedSamples(const std::vector<TrackObject*>& tracks, int64_t delta);
