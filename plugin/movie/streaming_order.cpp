#include "movie/streaming_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "foundation/fail.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "platform/framework.h"

int32_t truncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return int32_t(value);
}

void placeSample(TrackObject& track, int32_t i, int64_t* running) {
    if (i == 0) return;
    SampleObject* s = track.sampleAt(i);
    if (s == nullptr || s->outputOffset != 0) return;
    int64_t end = 0;
    if (s->size < 0 || __builtin_add_overflow(*running, int64_t(s->size), &end)) fail(kMfFileTooLarge);
    s->outputOffset = *running;
    *running = end;
    track.samples.notePlaced(s);
}

void placeRemainingSamples(TrackObject& track, int64_t* running) {
    for (int32_t i = 1; i <= track.sampleCount(); ++i) placeSample(track, i, running);
}

void layoutPanoramaFrames(float start, float end, float position, TrackObject& track, int64_t* running) {
    placeInOrder(track, oneRowSliceOrder(start, end, position, track.sampleCount()), running);
}

std::vector<int32_t> panoramaTileOrder(const PanoramaLayout& layout, const TileGrid& grid, int32_t sampleCount) {
    const int64_t tiles = int64_t(grid.slices) * int64_t(grid.bands);
    if (tiles == int64_t(sampleCount) || (grid.bands > 1 && tiles < int64_t(sampleCount)))
        return viewerTileOrder(layout, grid);
    // A track whose samples are not the grid's tiles: one row over its samples.
    std::vector<int32_t> order = oneRowSliceOrder(layout.oneRow.start, layout.oneRow.end, layout.oneRow.position,
                                                  sampleCount, cylinderOf(layout).fullCircle);
    if (!grid.rotated)
        for (int32_t& i : order) i = sampleCount - 1 - i;
    return order;
}

void placeInOrder(TrackObject& track, const std::vector<int32_t>& order, int64_t* running) {
    for (int32_t i : order) placeSample(track, i + 1, running);
    placeRemainingSamples(track, running);
}

void placeWithHotSpots(TrackObject& image, const std::vector<int32_t>& imageOrder, const TileGrid& imageGrid,
                       TrackObject& hot, const std::vector<int32_t>& hotOrder, const TileGrid& hotGrid,
                       int64_t* running) {
    const int32_t pictures = image.sampleCount();
    std::vector<std::vector<int32_t>> covered(size_t(pictures > 0 ? pictures : 0));
    for (int32_t h : hotOrder) {
        const int32_t p = coveringTile(hotGrid, h, imageGrid);
        if (p >= 0 && p < pictures) covered[size_t(p)].push_back(h);
    }
    for (int32_t p : imageOrder) {
        placeSample(image, p + 1, running);
        if (p < 0 || p >= pictures) continue;
        for (int32_t h : covered[size_t(p)]) placeSample(hot, h + 1, running);
    }
    placeInOrder(hot, hotOrder, running);
    placeRemainingSamples(image, running);
}

int32_t objectFrameTime(int32_t viewDuration, int32_t rows, int32_t columns, int32_t row, int32_t column,
                        int32_t viewState) {
    // 32-bit signed arithmetic that wraps instead of overflowing.
    const uint32_t state = uint32_t(int32_t(int16_t(viewState)));
    uint32_t cell = uint32_t(rows) * (state - 1u) + uint32_t(row) - 1u;
    cell = uint32_t(columns) * cell + uint32_t(column) - 1u;
    return int32_t(uint32_t(viewDuration) * cell);
}

int32_t findSampleIndexAtTime(TrackObject& track, int32_t time) { return track.samples.find(time); }

void startCellForView(float defaultPan, float defaultTilt, float minPan, float panRange, float tiltTop, float tiltRange,
                      int32_t rows, int32_t columns, int32_t& row, int32_t& column) {
    int32_t c = 0;
    if (panRange != 0) {
        c = truncateToInt32((defaultPan - minPan) / panRange * float(columns));
        if (c == columns) c = columns - 1;
    }
    column = int32_t(uint32_t(c) + 1u);
    int32_t t = 0;
    if (tiltRange != 0) {
        t = truncateToInt32((tiltTop - defaultTilt) / tiltRange * float(rows));
        if (t == rows) t = rows - 1;
    }
    row = int32_t(uint32_t(t) + 1u);
}

namespace {

// The track's samples by the movie time they play at. A view's start time
// in the records is in the movie's time scale, and the sample it shows is the
// one playing then, whatever the media's own time scale: each sample plays
// from its track time (the media time taken through the edit list) for its
// duration in movie units, up to the next sample.
class PlayingSamples {
public:
    // Read from the track's list as asked: a table of its own would cost
    // 16 bytes a sample of a million-sample track.
    explicit PlayingSamples(TrackObject& track) : track_(track), n_(size_t(std::max(track.sampleCount(), 0))) {
        if (track.track != nullptr && track.media != nullptr) {
            movieScale_ = mf_get_movie_time_scale(mf_get_track_movie(track.track));
            mediaScale_ = mf_get_media_time_scale(track.media);
        }
    }
    // 1-based index of the sample playing at movie time `time`, 0 when none;
    // of several starting together, the first listed.
    int32_t sampleAt(int32_t time) {
        const size_t after = firstStartingAfter(time);
        if (after == 0) return 0;
        const int32_t start = startOf(after - 1);
        size_t first = after - 1;
        if (first > 0 && startOf(first - 1) == start) {
            size_t lo = 0, hi = first;  // the first of [0, first) starting at `start`
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (startOf(mid) < start)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            first = lo;
        }
        return int64_t(time) < endOf(first) ? int32_t(first) + 1 : 0;
    }

private:
    int32_t startOf(size_t k) const { return track_.sampleAt(int32_t(k) + 1)->trackTime; }
    // Where sample k (0-based) stops playing: after its duration in movie
    // units (at least one), or where the next sample starts, if later than it.
    // The list is sorted by track time.
    int64_t endOf(size_t k) const {
        const SampleObject* s = track_.sampleAt(int32_t(k) + 1);
        int64_t length = s->duration > 0 ? s->duration : 0;
        if (movieScale_ > 0 && mediaScale_ > 0 && movieScale_ != mediaScale_)
            length = (length * movieScale_ + mediaScale_ - 1) / mediaScale_;
        int64_t end = int64_t(s->trackTime) + std::max<int64_t>(length, 1);
        if (k + 1 < n_) {
            const int32_t next = startOf(k + 1);
            if (next > s->trackTime) end = std::min(end, int64_t(next));
        }
        return end;
    }
    // Views are mostly asked for in time order, a few samples apart: a short
    // walk on from the last answer finds the next, a binary search the rest.
    static constexpr size_t kWalk = 16;
    // The number of samples starting at or before time.
    size_t firstStartingAfter(int32_t time) {
        size_t a = hint_;
        if (a <= n_ && (a == 0 || startOf(a - 1) <= time)) {
            for (size_t steps = 0; a < n_ && startOf(a) <= time && steps < kWalk; ++steps) ++a;
            if (a == n_ || startOf(a) > time) return hint_ = a;
        }
        size_t lo = 0, hi = n_;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (startOf(mid) <= time)
                lo = mid + 1;
            else
                hi = mid;
        }
        return hint_ = lo;
    }

    TrackObject& track_;
    size_t n_;
    int64_t movieScale_ = 0, mediaScale_ = 0;
    size_t hint_ = 0;  // the last answer of firstStartingAfter
};

// Cells between two polls: a few milliseconds of lookups at most.
constexpr int64_t kCellsPerPoll = 4096;

// Counts the samples still to place, so that the passes stop as soon as every
// sample has its offset (the remaining passes could not change anything), and
// the cells left to visit, so that a grid far larger than the track's samples
// ends too. Each row counts as a visit of its own, so that rows without
// columns end it as well.
struct ObjectLayout {
    TrackObject& track;
    int32_t rows, columns, viewDuration;
    int64_t* running;
    const LayoutPoll& poll;
    int32_t unplaced = 0;
    int64_t cellsLeft = 0;
    PlayingSamples spans{track};

    void placeFrame(int32_t v, int32_t r, int32_t c) {
        if (--cellsLeft % kCellsPerPoll == 0 && poll) poll();
        const int32_t i = spans.sampleAt(objectFrameTime(viewDuration, rows, columns, r, c, v));
        SampleObject* s = i != 0 ? track.sampleAt(i) : nullptr;
        if (s == nullptr || s->outputOffset != 0) return;
        placeSample(track, i, running);
        --unplaced;
    }
    bool done() const { return unplaced <= 0 || cellsLeft <= 0; }

    void placeRow(int32_t v, int32_t r, int32_t k, int32_t step, int32_t col0) {
        if (--cellsLeft % kCellsPerPoll == 0 && poll) poll();
        if (k > 0) {
            int32_t c = col0;
            for (int32_t i = 0; i < k && !done(); ++i) {
                placeFrame(v, r, c);
                c = int32_t(uint32_t(c) + uint32_t(step));
                if (c > columns) c -= columns;
            }
        }
        for (int32_t c = 1; c <= columns && !done(); ++c) placeFrame(v, r, c);
    }
};

}  // namespace

void layoutObjectFrames(TrackObject& track, int32_t rows, int32_t columns, int32_t viewDuration, int32_t viewStateCount,
                        int32_t defaultViewState, float minTilt, float maxTilt, float defaultTilt, float minPan,
                        float maxPan, float defaultPan, int64_t* running, const LayoutPoll& poll) {
    const float tiltRange = std::fabs(maxTilt - minTilt);
    const float tiltTop = std::fabs(maxTilt > minTilt ? maxTilt : minTilt);
    int32_t row0 = 0, col0 = 0;
    startCellForView(defaultPan, defaultTilt, minPan, maxPan - minPan, tiltTop, tiltRange, rows, columns, row0, col0);
    const int32_t k = columns < 4 ? columns : 4;
    const int32_t step = k > 0 ? columns / k : 0;

    ObjectLayout layout{track, rows, columns, viewDuration, running, poll};
    for (int32_t i = 1; i <= track.sampleCount(); ++i)
        if (track.sampleAt(i)->outputOffset == 0) ++layout.unplaced;
    // Every row's lead views and then all its columns: enough for any grid
    // whose cells have a sample each.
    layout.cellsLeft = kObjectCellsPerSample * int64_t(track.sampleCount()) + 64;

    layout.placeRow(defaultViewState, row0, k, step, col0);
    for (int32_t r = 1; r <= rows && !layout.done(); ++r)
        if (r != row0) layout.placeRow(defaultViewState, r, k, step, col0);
    for (int32_t v = 1; v <= viewStateCount && !layout.done(); ++v) {
        if (v == defaultViewState) continue;
        for (int32_t r = 1; r <= rows && !layout.done(); ++r) layout.placeRow(v, r, k, step, col0);
    }
    placeRemainingSamples(track, running);
}
