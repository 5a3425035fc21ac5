#include "movie/streaming_order.h"

#include <cmath>
#include <cstdlib>

#include "foundation/dynamic_array.h"
#include "foundation/fail.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"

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
}

void placeRemainingSamples(TrackObject& track, int64_t* running) {
    for (int32_t i = 1; i <= track.sampleCount(); ++i) placeSample(track, i, running);
}

void layoutPanoramaFrames(float start, float end, float position, TrackObject& track, int64_t* running) {
    const int32_t count = track.sampleCount();
    int32_t n = 1;
    if (end > start) {
        n = truncateToInt32((position - start) / (end - start) * float(count));
        if (n < 1 || n > count) n = 1;
    }
    int32_t r = n + 1;
    if (r > count) r = 1;
    for (int32_t pass = 0; pass < count / 2; ++pass) {
        placeSample(track, r, running);
        placeSample(track, n, running);
        if (++r > count) r = 1;
        if (--n < 1) n = count;
    }
    placeRemainingSamples(track, running);
}

int32_t objectFrameTime(int32_t viewDuration, int32_t rows, int32_t columns, int32_t row, int32_t column,
                        int32_t viewState) {
    // 32-bit signed arithmetic that wraps instead of overflowing.
    const uint32_t state = uint32_t(int32_t(int16_t(viewState)));
    uint32_t cell = uint32_t(rows) * (state - 1u) + uint32_t(row) - 1u;
    cell = uint32_t(columns) * cell + uint32_t(column) - 1u;
    return int32_t(uint32_t(viewDuration) * cell);
}

int32_t findSampleIndexAtTime(TrackObject& track, int32_t time) {
    if (track.samples == nullptr) return 0;
    return track.samples->findKey(&time);
}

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

    void placeFrame(int32_t v, int32_t r, int32_t c) {
        if (--cellsLeft % kCellsPerPoll == 0 && poll) poll();
        const int32_t i = findSampleIndexAtTime(track, objectFrameTime(viewDuration, rows, columns, r, c, v));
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
