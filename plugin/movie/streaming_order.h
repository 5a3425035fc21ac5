// Streaming order: gives the samples of the laid-out tracks their output
// offsets from one running counter. The first placement of a sample wins.
#pragma once

#include <cstdint>
#include <functional>

#include <vector>

#include "movie/view_geometry.h"

class TrackObject;

// Places sample i (1-based) at *running and advances *running by its size;
// nothing for a missing or already placed sample. Throws kMfFileTooLarge
// when the sample would end past the 64-bit offset range.
void placeSample(TrackObject& track, int32_t i, int64_t* running);
// Places every sample of track not yet placed, in sample order.
void placeRemainingSamples(TrackObject& track, int64_t* running);
// Panorama tiles: the tile holding position first, then its neighbours
// alternately to the left and to the right, wrapping around.
void layoutPanoramaFrames(float start, float end, float position, TrackObject& track, int64_t* running);

// The order of a panorama track's tiles (0-based sample indices) for a track
// of sampleCount samples cut as grid: the order a viewer needs when the grid
// has several bands and the track holds a sample for each of its tiles; else
// the one-row order over the samples ('hcyl' mirrored: its columns start at
// the maximum pan).
std::vector<int32_t> panoramaTileOrder(const PanoramaLayout& layout, const TileGrid& grid, int32_t sampleCount);
// Places the samples of `order` (0-based), then the rest in sample order.
void placeInOrder(TrackObject& track, const std::vector<int32_t>& order, int64_t* running);
// Picture tiles in their order, each followed by the hot-spot tiles whose
// centre it covers (in the hot-spot tiles' own order); then the rest of both.
void placeWithHotSpots(TrackObject& image, const std::vector<int32_t>& imageOrder, const TileGrid& imageGrid,
                       TrackObject& hot, const std::vector<int32_t>& hotOrder, const TileGrid& hotGrid,
                       int64_t* running);

int32_t objectFrameTime(int32_t viewDuration, int32_t rows, int32_t columns, int32_t row, int32_t column,
                        int32_t viewState);
// 1-based index of the sample starting at time, 0 when none; the track's list
// must be sorted by time (sortByTime, or sortByTimeFrom for a span).
int32_t findSampleIndexAtTime(TrackObject& track, int32_t time);
void startCellForView(float defaultPan, float defaultTilt, float minPan, float panRange, float tiltTop, float tiltRange,
                      int32_t rows, int32_t columns, int32_t& row, int32_t& column);
// Called every few milliseconds of a long layout; throws to stop it (the
// export was cancelled).
using LayoutPoll = std::function<void()>;
// Object views: the default row of the default view state first (led by up to
// four views spread around it), then its other rows, then the other states.
// The grid is walked for at most kObjectCellsPerSample cells per sample of the
// track (a real grid holds at least one sample per cell, so it is always
// walked whole); the samples a larger grid leaves follow in sample order.
constexpr int64_t kObjectCellsPerSample = 8;
void layoutObjectFrames(TrackObject& track, int32_t rows, int32_t columns, int32_t viewDuration, int32_t viewStateCount,
                        int32_t defaultViewState, float minTilt, float maxTilt, float defaultTilt, float minPan,
                        float maxPan, float defaultPan, int64_t* running, const LayoutPoll& poll = {});

// Truncates toward zero; values outside the 32-bit range (NaN included) give
// INT32_MIN, which no placement treats as a valid index or cell.
int32_t truncateToInt32(double value);
