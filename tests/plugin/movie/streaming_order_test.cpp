// Streaming order: which sample goes first, and that every sample gets
// exactly one offset from the running counter.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "foundation/fail.h"
#include "hand_track.h"
#include "movie/streaming_order.h"

namespace {

// Sizes 100, 107, 114 and so on. No two are equal, so a total shows which sample was left out.
std::vector<int32_t> sizesFor(int32_t n) {
    std::vector<int32_t> sizes;
    for (int32_t i = 0; i < n; ++i) sizes.push_back(100 + 7 * i);
    return sizes;
}

TEST(StreamingOrder, PanoramaFrames) {
    struct Case {
        const char* name;
        int32_t frames;
        float start, end, position;
        // Sample numbers, 1-based. Eight frames over 0..360 span 45 degrees each, so pan 180 falls
        // at 180 / 45 = 4, the fifth sample. From there the order takes one sample before and one
        // after in turn, and steps round the ring: before sample 1 comes sample 8.
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {"default pan in the middle", 8, 0, 360, 180, {5, 4, 6, 3, 7, 2, 8, 1}},
        {"one frame", 1, 0, 360, 180, {1}},
        {"default pan at the end of the range", 8, 0, 360, 360, {1, 8, 2, 7, 3, 6, 4, 5}},
        {"end not after start: the first frame", 6, 10, 10, 5, {1, 6, 2, 5, 3, 4}},
        {"odd count leaves the last for the end", 5, 0, 100, 50, {3, 2, 4, 1, 5}},
        {"default pan before the range: the first frame", 8, 0, 360, -10, {1, 8, 2, 7, 3, 6, 4, 5}},
        // The slice that holds the pan comes first, the first one too (the
        // one-ring formula started at the second).
        {"default pan in the first slice", 8, 0, 360, 10, {1, 8, 2, 7, 3, 6, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTrack t(sizesFor(c.frames));
        int64_t running = 1000;
        layoutPanoramaFrames(c.start, c.end, c.position, *t.track, &running);
        EXPECT_EQ(t.placementOrder(), c.order);
        int32_t total = 0;
        for (int32_t s : sizesFor(c.frames)) total += s;
        // The offsets must fill the range without gap or overlap. For eight frames the sizes add
        // up to 800 + 7 * 28 = 996, so the counter ends at 1996.
        t.expectContiguous(1000, 1000 + total);
        EXPECT_EQ(running, 1000 + total);
    }
}

TEST(StreamingOrder, FirstPlacementWins) {
    HandTrack t(sizesFor(4));
    // Any offset other than 0 marks the sample as placed, so placeSample leaves both the sample
    // and the counter alone.
    t.sample(3).outputOffset = 77;
    int64_t running = 500;
    placeSample(*t.track, 3, &running);
    EXPECT_EQ(running, 500);
    placeSample(*t.track, 0, &running);  // no such sample
    placeSample(*t.track, 9, &running);
    EXPECT_EQ(running, 500);
    layoutPanoramaFrames(0, 360, 0, *t.track, &running);
    EXPECT_EQ(t.sample(3).outputOffset, 77);
    // Sample 3's 114 bytes are missing from the sum, because its earlier offset stands and the
    // layout passes over it.
    EXPECT_EQ(running, 500 + 100 + 107 + 121);
}

TEST(StreamingOrder, PlacementPassesFourGiBAndStopsAtThe64BitRange) {
    HandTrack t({10, 10});
    // Ten bytes from here cross the 32-bit limit; a 32-bit counter would wrap round to 4.
    int64_t running = int64_t(UINT32_MAX) - 5;
    placeSample(*t.track, 1, &running);
    EXPECT_EQ(t.sample(1).outputOffset, int64_t(UINT32_MAX) - 5);
    EXPECT_EQ(running, int64_t(UINT32_MAX) + 5);
    // Offset 0 makes the sample unplaced again; otherwise the next call would skip it and not move
    // the counter.
    t.sample(1).outputOffset = 0;
    // The first ten bytes fit and leave the counter at INT64_MAX - 5; the next ten would pass the
    // limit by 5.
    running = INT64_MAX - 15;
    placeSample(*t.track, 1, &running);
    try {
        placeSample(*t.track, 2, &running);
        FAIL() << "no failure";
    } catch (const Status& failure) {
        EXPECT_EQ(failure.code, kMfFileTooLarge);
    }
    // The failure comes before anything is written: the sample stays unplaced and the counter
    // keeps its last good value.
    EXPECT_EQ(t.sample(2).outputOffset, 0);
    EXPECT_EQ(running, INT64_MAX - 5);
}

// The arguments are the view duration, rows, columns, then the 1-based row, column and view state.
// Columns run fastest, then rows, then states: row 3, column 12 has 2 * 12 + 11 = 35 cells before
// it, and state 2 starts after 3 * 12 = 36 cells, at 2160.
TEST(StreamingOrder, ObjectFrameTime) {
    EXPECT_EQ(objectFrameTime(60, 3, 12, 1, 1, 1), 0);
    EXPECT_EQ(objectFrameTime(60, 3, 12, 2, 1, 1), 720);
    EXPECT_EQ(objectFrameTime(60, 3, 12, 3, 12, 1), 60 * 35);
    EXPECT_EQ(objectFrameTime(60, 3, 12, 1, 1, 2), 2160);
    EXPECT_EQ(objectFrameTime(60, 3, 12, 1, 1, 0x10002), 2160);  // the state is a 16-bit value
}

// Rows count down from the top tilt and columns up from the minimum pan, both from 1. In the last
// case pan 150 over three columns of 120 gives 1.25, so column 2, and tilt 30 lies 15 below the
// top in rows of 45, so row 1.
TEST(StreamingOrder, StartCellForView) {
    struct Case {
        float pan, tilt, minPan, panRange, tiltTop, tiltRange;
        int32_t rows, columns, row, column;
    };
    const Case cases[] = {
        {0, 0, 0, 360, 45, 90, 3, 12, 2, 1},
        {360, -45, 0, 360, 45, 90, 3, 12, 3, 12},  // the far edges stay in the last cell
        {200, 10, 0, 0, 45, 0, 3, 12, 1, 1},       // no ranges: the first cell
        {400, 0, 0, 360, 45, 90, 3, 12, 2, 14},    // outside the bounds: outside the grid
        {150, 30, 0, 360, 45, 90, 2, 3, 1, 2},
    };
    for (const Case& c : cases) {
        int32_t row = 0, column = 0;
        startCellForView(c.pan, c.tilt, c.minPan, c.panRange, c.tiltTop, c.tiltRange, c.rows, c.columns, row, column);
        EXPECT_EQ(row, c.row) << c.pan << "," << c.tilt;
        EXPECT_EQ(column, c.column) << c.pan << "," << c.tilt;
    }
}

TEST(StreamingOrder, ObjectFrames) {
    // The four leading views, 9 columns (90 degrees) apart; the loop then adds the remaining
    // columns in rising order without repeating these.
    std::vector<int32_t> wide = {1, 10, 19, 28};
    for (int32_t c = 1; c <= 36; ++c)
        if ((c - 1) % 9 != 0) wide.push_back(c);
    // Two rows of four make 8 cells per view state, so the default state 2 owns samples 9 to 16
    // and goes before state 1.
    std::vector<int32_t> states;
    for (int32_t i = 9; i <= 16; ++i) states.push_back(i);
    for (int32_t i = 1; i <= 8; ++i) states.push_back(i);

    struct Case {
        const char* name;
        int32_t rows, columns, viewStates, defaultState;
        float minTilt, maxTilt, defaultTilt, minPan, maxPan, defaultPan;
        std::vector<int32_t> times;  // empty: every cell, one sample each
        std::vector<int32_t> order;
    };
    // In the 2 x 3 case pan 150 and tilt 30 choose row 1, column 2: that row goes 2, 3, 1, and the
    // next row starts at the same column with 5, 6, 4. In the last case the cells lie at 0, 60,
    // 120 and 180, so the sample at 90 belongs to none and follows the others.
    const Case cases[] = {
        {"36 columns lead with four views 9 apart", 1, 36, 1, 1, 0, 0, 0, 0, 360, 0, {}, wide},
        {"fewer than 4 columns wrap from the default column",
         2,
         3,
         1,
         1,
         -45,
         45,
         30,
         0,
         360,
         150,
         {},
         {2, 3, 1, 5, 6, 4}},
        {"default view state first, other states last", 2, 4, 2, 2, -45, 45, 45, 0, 360, 0, {}, states},
        {"tilt bounds given the other way round", 3, 1, 1, 1, 45, -45, -45, 0, 0, 0, {}, {3, 1, 2}},
        {"a sample off the grid goes last", 2, 2, 1, 1, -45, 45, 45, 0, 360, 0, {0, 60, 90, 120, 180}, {1, 2, 4, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t count = c.times.empty() ? c.rows * c.columns * c.viewStates : int32_t(c.times.size());
        HandTrack t(sizesFor(count), 60, c.times);
        // Cells are matched to samples by time, and the search by key finds nothing in a list that
        // was never sorted.
        t.sortByTime();
        int64_t running = 2000;
        layoutObjectFrames(*t.track, c.rows, c.columns, 60, c.viewStates, c.defaultState, c.minTilt, c.maxTilt,
                           c.defaultTilt, c.minPan, c.maxPan, c.defaultPan, &running);
        EXPECT_EQ(t.placementOrder(), c.order);
        int32_t total = 0;
        for (int32_t s : sizesFor(count)) total += s;
        t.expectContiguous(2000, 2000 + total);
    }
}

// Grids whose cells outnumber the samples by far (about 2.8e14 cells, or a
// billion in one view state) end after a walk bounded by the samples, every
// sample placed once, and poll the host all along; a poll that throws stops them.
TEST(StreamingOrder, ObjectGridsLargerThanTheSamplesEnd) {
    struct Case {
        const char* name;
        int32_t rows, columns, viewStates, viewDuration;
    } cases[] = {
        {"every cell at time 0", 65536, 65536, 65535, 0},
        {"one view state of 32767 x 32767 cells", 32767, 32767, 1, 60},
        {"cells past the samples' times", 1 << 30, 1 << 30, 1, 60},
        {"rows and view states without columns", INT32_MAX, 0, INT32_MAX, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eighteen samples against huge grids: most cells have no sample of their own, yet all
        // eighteen must still get an offset.
        HandTrack t(sizesFor(18), 60);
        t.sortByTime();
        int64_t running = 2000;
        int32_t polls = 0;
        layoutObjectFrames(*t.track, c.rows, c.columns, c.viewDuration, c.viewStates, 1, -45, 45, 0, 0, 360, 0,
                           &running, [&] { ++polls; });
        int32_t total = 0;
        for (int32_t s : sizesFor(18)) total += s;
        t.expectContiguous(2000, 2000 + total);
        // The bound depends on the 18 samples and not on the grid: one poll per 4096 cells walked,
        // with one more allowed at the start and one for rounding.
        EXPECT_LE(polls, 1 + int32_t(kObjectCellsPerSample * 18 + 64) / 4096 + 1);
    }
    // A long walk polls, and a throwing poll ends it.
    std::vector<int32_t> times(300000);
    // With a view duration of 0 every cell asks for time 0, which no sample has, so no cell places
    // anything. The large sample count raises the walk's limit far enough for a third poll.
    for (size_t i = 0; i < times.size(); ++i) times[i] = int32_t(i + 1) * 60;  // nothing at time 0
    HandTrack big(std::vector<int32_t>(times.size(), 1), 60, times);
    big.sortByTime();
    int64_t running = 2000;
    int32_t polls = 0;
    EXPECT_THROW(layoutObjectFrames(*big.track, 1, 1 << 30, 0, 1, 1, -45, 45, 0, 0, 360, 0, &running,
                                    [&] {
                                        if (++polls == 3) throw int32_t(kMfUserCanceled);
                                    }),
                 int32_t);
    // Exactly three: the exception leaves the layout at once, and the host is not polled again.
    EXPECT_EQ(polls, 3);
}

// The result is a 1-based position in the sorted list, not the order given: time 60 was listed
// third and is found at 2. Only an exact time matches, so 30 gives 0 and not a neighbour.
TEST(StreamingOrder, FindSampleIndexAtTime) {
    HandTrack t({5, 5, 5}, 60, {120, 0, 60});
    t.sortByTime();
    EXPECT_EQ(findSampleIndexAtTime(*t.track, 60), 2);
    EXPECT_EQ(findSampleIndexAtTime(*t.track, 120), 3);
    EXPECT_EQ(findSampleIndexAtTime(*t.track, 30), 0);
}

}  // namespace
